// A web panel module without the web engine, for the loader's tests: its panel tells each request as the
// status text "request".
#include "webpanel/WebPanel.h"
#include "webpanel/WebPanelFactory.h"

#include <QObject>
#include <QString>

class FakeWebPanel : public WebPanel
{
public:
    explicit FakeWebPanel(WebPanelFactory::StatusText statusText)
        : m_statusText(std::move(statusText))
    { }

    void request() override { m_statusText(QStringLiteral("request")); }

private:
    WebPanelFactory::StatusText m_statusText;
};

class FakeWebPanelPlugin : public QObject, public WebPanelFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebPanelFactory_iid)
    Q_INTERFACES(WebPanelFactory)

public:
    WebPanel* createPanel(QWidget*, StatusText statusText) override
    {
        return new FakeWebPanel(std::move(statusText));
    }
};

#include "FakeWebPanelModule.moc"

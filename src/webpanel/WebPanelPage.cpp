#include "WebPanelPage.h"

#include "shell/DocumentOpener.h"

#include <QUrl>

namespace {

bool isWebAddress(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Stands in for a new window just long enough to learn where it was going.
class NewWindowCatcher : public QWebEnginePage
{
public:
    explicit NewWindowCatcher(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    { }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (isWebAddress(url))
            DocumentOpener::open(url.toString(), nullptr);
        deleteLater();
        return false;
    }
};

} // namespace

WebPanelPage::WebPanelPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{ }

bool WebPanelPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    return isWebAddress(url) || url.scheme() == QLatin1String("about")
        || url.scheme() == QLatin1String("data");
}

QWebEnginePage* WebPanelPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), this);
}

#pragma once

#include <QWebEnginePage>

// The panel's page: it opens no windows of its own and reaches no local files. A link that asks for a
// new window goes to the user's browser instead.
class WebPanelPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit WebPanelPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    // The page's console is its own business; the program logs nothing.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    { }
};

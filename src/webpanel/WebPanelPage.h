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
    // A page of the panel never raises a box: it could block the program's menus, appear while the program
    // is hidden in the tray, or, over plain http, be put there by anyone on the way to ask for a card's
    // number. The page's own calls of alert, confirm and prompt are answered inside the page (see the
    // script in the constructor); what still comes here is the engine's question before leaving a page,
    // which is answered "leave", so that every request of the panel goes through.
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return true; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    // The page's console is its own business; the program logs nothing.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    { }
};

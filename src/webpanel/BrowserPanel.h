#pragma once

#include "WebPanel.h"
#include "WebPanelFactory.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

// The web panel on the web engine. It reports a status text wherever a browser's status line would
// change: the address of each request the page makes, the link under the pointer, the end of a load.
class BrowserPanel : public QObject, public WebPanel
{
    Q_OBJECT

public:
    // place: the widget the view fills. The view comes on the next turn of the event loop; a request
    // made before is kept for it.
    BrowserPanel(QWidget* place, WebPanelFactory::StatusText statusText, QObject* parent = nullptr);
    ~BrowserPanel() override;

    // "http://" + the page host + the page's path: the one address of both kinds of request.
    static QString pageAddress();

    void request() override;

private:
    void makeView();
    void reportStatus(const QString& text);
    void pageVisibilityChanged(bool visible);
    void freezeIfHidden();

    QPointer<QWidget> m_place;
    WebPanelFactory::StatusText m_statusText;
    QWebEngineProfile* m_profile;
    QPointer<QWebEngineView> m_view;
    // Asked for before the view was there: the view loads the page as it comes.
    bool m_requested = false;
    // Runs out once the page has been out of sight and quiet long enough to be frozen.
    QTimer m_freezeDelay;
};

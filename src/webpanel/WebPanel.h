#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEngineView>

class QWebEngineProfile;
class QWidget;

// The maker's page beside the history list. It reports a status text wherever a browser's status line
// would change: the address of each request the page makes, the link under the pointer, the end of a load.
class WebPanel : public QObject
{
    Q_OBJECT

public:
    // place: the widget the view fills; it is made on the first request, once the window is up.
    explicit WebPanel(QWidget* place, QObject* parent = nullptr);
    ~WebPanel() override;

    // "http://" + the page host + the page's path: the one address of both kinds of request.
    static QString pageAddress();

    // Loads the page; a load under way is replaced. Nothing waits for it.
    void request();

    QWebEngineView* view() const { return m_view.data(); }

signals:
    void statusTextChanged(const QString& text);

private:
    void createView();

    QWidget* m_place;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<QWebEngineView> m_view;
    bool m_creating = false;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QDBusMessage;
class NoticeWindow;
class QDBusPendingCallWatcher;
class QWidget;
class TrayIcon;

// Tells the user something through the desktop's notification service. Where none answers within a
// second, a balloon of the tray icon stands in; where the icon is a panel's status item, which has no
// balloons, its tip and its status; where neither is seen, a critical notice has a small window of its
// own. Never modal, and no call waits for the service.
class Notifier : public QObject
{
    Q_OBJECT

public:
    // How long the service has to take a notification before the balloon stands in for it.
    static constexpr int answerDeadline = 1000;

    // mainWindow: the owner, and the parent of the notice window where the desktop needs one.
    Notifier(TrayIcon* tray, QWidget* mainWindow);
    ~Notifier() override;

    // critical: stays until the user clicks it. bodyLater: the body as it reads at the moment the balloon
    // stands in, a second later; none where the body does not age.
    void notify(const QString& summary, const QString& body, bool critical = false,
                std::function<QString()> bodyLater = {});
    // The same, waiting a moment for the service to take it: for the last word of a program that ends.
    void notifyBeforeEnd(const QString& summary, const QString& body);
    // Takes back what the tray and the notice window still tell in a service's stead: the card they
    // warned of has time on it again. A service's own notifications are the service's to keep.
    void withdrawStandIns();

signals:
    // The user clicked a notification; told once however many clicks came in one turn of the event loop.
    void activated();

private slots:
    void actionInvoked(uint id, const QString& action, const QDBusMessage& message);

private:
    void answered(QDBusPendingCallWatcher* call, bool late, const QString& summary, const QString& body,
                  bool critical);
    // What the tray can show of a notice no service took.
    void standIn(const QString& summary, const QString& body, bool critical);
    void showBalloon(const QString& summary, const QString& body, bool critical);
    // The critical notice no click has taken yet, at the icon again.
    void showUnclickedAgain();
    void balloonClicked();
    void activateOnce();

    TrayIcon* m_tray;
    // The unique bus name of the service that took our notifications, and their ids: only its clicks
    // on them count.
    QString m_owner;
    QSet<uint> m_ours;
    bool m_listening = false;
    bool m_activationQueued = false;

    struct Notice
    {
        QString summary;
        QString body;
    };
    // The last critical notice a balloon told, until the user clicks it: a click on the icon shows it
    // again, and so does the end of a balloon that came over it.
    std::optional<Notice> m_unclicked;
    bool m_criticalOnScreen = false;
    QTimer m_comeBack;
    QWidget* m_mainWindow;
    // Made when first needed, which most desktops never do. A child of the main window, where it is
    // one, goes with it.
    QPointer<NoticeWindow> m_window;
};

#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QDBusPendingCallWatcher;
class TrayIcon;

// Tells the user something through the desktop's notification service; where none answers, through a
// balloon of the tray icon; where there is neither, not at all. Never modal, and the call never waits.
class Notifier : public QObject
{
    Q_OBJECT

public:
    explicit Notifier(TrayIcon* tray, QObject* parent = nullptr);

    void notify(const QString& summary, const QString& body);
    // The same, waiting a moment for the service to take it: for the last word of a program that ends.
    void notifyBeforeEnd(const QString& summary, const QString& body);

signals:
    // The user clicked a notification.
    void activated();

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    void answered(QDBusPendingCallWatcher* call, const QString& summary, const QString& body);
    void showBalloon(const QString& summary, const QString& body);

    TrayIcon* m_tray;
    QSet<uint> m_ours;
    bool m_listening = false;
};

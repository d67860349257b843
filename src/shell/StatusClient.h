#pragma once

#include "core/AccountStatus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// `quellora --status`: asks the running program's status service on the session bus, or, where none holds
// its name, reads the card's file as a start would; prints a line for people or a JSON object for
// programs. It never opens a window or takes the instance lock, so it runs beside the program at any
// time. With follow it prints again at every change the service signals, and whenever the program ends
// or starts again, and takes up a session bus that comes back after its daemon ended, until its standard
// output is closed; nothing is asked in between.
class StatusClient : public QObject
{
    Q_OBJECT

public:
    StatusClient(bool json, bool follow, QObject* parent = nullptr);

    // The exit status: 0, or 1 with the cause on standard error.
    int run();

    // The service's properties as a status; nullopt where one is missing or of another type than the
    // interface's (something else answering under the name).
    static std::optional<AccountStatus> statusOf(const QVariantMap& properties);
    // Takes into status those of changed that the interface knows, with their types; the rest is left.
    static void apply(AccountStatus& status, const QVariantMap& changed);
    // Today's bytes, where the properties carry them.
    static void takeBytes(const QVariantMap& properties, AccountStatus& status);

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);
    void ownerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);
    void busClosed();

private:
    enum class Asked { Running, NotRunning, Failed };
    // Asks the service once, waiting at most a second; the cause on Failed.
    Asked askOnce(AccountStatus& status, QString& cause);
    // The answer taken as the status: the program's, or the card file's where none runs; Failed leaves both.
    Asked takeAnswer(QString& cause);
    void takeStoredStatus();
    // Listens on m_bus to the service's changes, its name's owners and the connection's end.
    void listen();
    // Connects again to a session bus that came back, and tells what it finds there.
    void reconnect();
    // Asks owner, found to be this user's, without waiting.
    void askLater(const QString& owner);
    void print();
    // Writes all of bytes to standard output; false once it is closed or broken.
    bool write(const QByteArray& bytes);
    void fail(const QString& cause);
    void watchOutput();
    // Reads the card's file again after midnight while the program does not run.
    void armMidnight();

    bool m_json;
    bool m_follow;
    bool m_running = false;
    bool m_outputClosed = false;
    QDBusConnection m_bus {QString()};
    QDBusServiceWatcher* m_watcher = nullptr;
    QTimer m_reconnect;
    QTimer m_midnight;
    int m_connections = 0;
    AccountStatus m_status;
    QByteArray m_printed;
    int m_exitStatus = 0;
};

#pragma once

#include "core/FileWatchSet.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <memory>

// The session bus the program's own parts (its status service, its status item, its notifications) talk
// over. Qt keeps its default session connection for the whole run, also one that failed: a bus that refused
// at start (a session that starts the program before its bus daemon listens) would stay off to the end.
// Such a bus is waited for here and, once it answers, connected under a name of its own, and every part
// that wanted it is told. A bus given up as silent at start is not asked again: it holds whoever asks.
class SessionBus : public QObject
{
    Q_OBJECT

public:
    // The one of the process, made once the application is there.
    static SessionBus& instance();

    // The connection to use: the one made later where the bus came late, else Qt's default.
    static QDBusConnection connection();

    // Watches for the bus at the address that refused at start, which Qt was told is none.
    void waitFor(const QByteArray& address);

    bool isWaiting() const { return !m_address.isEmpty(); }

signals:
    // The bus that refused at start answers now, and connection() is on it.
    void connected();

private:
    explicit SessionBus(QObject* parent)
        : QObject(parent)
    { }

    void tryNow();
    void tryAgainLater();

    QByteArray m_address;
    std::unique_ptr<FileWatchSet> m_folders;
    QTimer m_retry;
    int m_retryMilliseconds = 0;
    bool m_connected = false;
};

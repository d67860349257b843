#include "SessionBus.h"

#include "platform/SessionBusProbe.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>

namespace {

const QString connectionName = QStringLiteral("quellora-session");

// A daemon binds its socket before it listens: the folder changes at the bind, and the listen comes with
// no change to hear. After a change the bus is asked again soon, each time a little later, up to this.
constexpr int quickestRetry = 50;
// Where there is no folder to watch (an abstract socket, TCP), or between the quick tries and the next
// change, the bus is asked at most this rarely: it costs nothing to the idle second.
constexpr int slowestRetry = 60 * 1000;
// A daemon that has bound its socket listens within a moment; one that has not after this long is a file
// left over, and only the next change of the folder is worth a look.
constexpr int quickTriesFor = 10 * 1000;
// The bus that answers now answers at once; this bounds what a hung one costs the window.
constexpr int probeMilliseconds = 500;

// The folders of the address's socket paths, percent-decoded as the bus's clients read them.
QStringList socketFolders(const QByteArray& address)
{
    QStringList folders;
    for (const QByteArray& entry : address.split(';')) {
        if (!entry.startsWith("unix:"))
            continue;
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            if (!pair.startsWith("path="))
                continue;
            const QString path = QString::fromLocal8Bit(QByteArray::fromPercentEncoding(pair.mid(5)));
            const QString folder = QFileInfo(path).absolutePath();
            if (QFileInfo(folder).isDir() && !folders.contains(folder))
                folders.append(folder);
        }
    }
    return folders;
}

} // namespace

SessionBus& SessionBus::instance()
{
    // The application's child: its watch and timer end with the event loop's objects, not after them.
    static QPointer<SessionBus> bus;
    if (!bus)
        bus = new SessionBus(QCoreApplication::instance());
    return *bus;
}

QDBusConnection SessionBus::connection()
{
    if (instance().m_connected)
        return QDBusConnection(connectionName);
    return QDBusConnection::sessionBus();
}

void SessionBus::waitFor(const QByteArray& address)
{
    if (address.isEmpty() || m_connected)
        return;
    m_address = address;
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SessionBus::tryNow);
    const QStringList folders = socketFolders(address);
    if (!folders.isEmpty()) {
        // A folder watch costs no wake while nothing happens there.
        if (!m_folders) {
            m_folders = std::make_unique<FileWatchSet>();
            connect(m_folders.get(), &FileWatchSet::directoryChanged, this, [this] {
                m_retryMilliseconds = 0;
                m_retry.start(0);
            });
        }
        m_folders->addPaths(folders);
        return;
    }
    m_retryMilliseconds = 1000;
    m_retry.start(m_retryMilliseconds);
}

void SessionBus::tryNow()
{
    if (m_connected)
        return;
    if (SessionBusProbe::probe(m_address, probeMilliseconds) != SessionBusProbe::Outcome::Answered) {
        tryAgainLater();
        return;
    }
    const QDBusConnection bus
        = QDBusConnection::connectToBus(QString::fromLocal8Bit(m_address), connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        tryAgainLater();
        return;
    }
    m_connected = true;
    if (m_folders)
        m_folders->removePaths(m_folders->directories());
    m_retry.stop();
    // What the program starts from now on (the document opener's browser) finds the bus too.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    // The address as the environment gave it, byte for byte.
    std::fputs(tr("quellora: сеансовая шина D-Bus (%1) теперь доступна: уведомления и значок — через неё.\n")
                   .toLocal8Bit()
                   .replace("%1", m_address)
                   .constData(),
               stderr);
    m_address.clear();
    emit connected();
}

void SessionBus::tryAgainLater()
{
    const bool watched = m_folders && !m_folders->directories().isEmpty();
    if (watched) {
        // Quick tries after a change of the folder, then only the next change.
        m_retryMilliseconds = m_retryMilliseconds == 0 ? quickestRetry : m_retryMilliseconds * 2;
        if (m_retryMilliseconds > quickTriesFor)
            return;
    } else {
        m_retryMilliseconds = qMin(slowestRetry, qMax(1000, m_retryMilliseconds * 2));
    }
    m_retry.start(m_retryMilliseconds);
}

#include "ShowRequests.h"

#include "platform/FileDescriptor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char request[] = "show\n";
constexpr char answer[] = "shown\n";
// A peer that has not said its line by then is let go, so that idle connections cannot pile up.
constexpr int clientPatienceMilliseconds = 2000;

bool addressOf(const QString& path, sockaddr_un& address)
{
    const QByteArray bytes = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Only the user's own programs may ask; the socket's mode says so too, but root passes any mode.
bool peerIsThisUser(int socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && credentials.uid == ::getuid();
}

} // namespace

QString ShowRequests::socketPath(const QString& lockPath)
{
    return QFileInfo(lockPath).dir().filePath(QStringLiteral("quellora.socket"));
}

ShowRequests::ShowRequests(const QString& path, QObject* parent)
    : QObject(parent)
{
    sockaddr_un address;
    if (!addressOf(path, address))
        return;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    ::unlink(address.sun_path);
    // Made owner-only from the start: nobody else can connect in between.
    const mode_t mask = ::umask(0177);
    const bool bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(listener, 8) != 0) {
        ::close(listener);
        return;
    }
    m_listener = listener;
    m_path = path;
    auto* notifier = new QSocketNotifier(qintptr(listener), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ShowRequests::acceptWaiting);
}

ShowRequests::~ShowRequests()
{
    // The socket goes with the program, as the lock does.
    if (m_listener >= 0) {
        ::close(m_listener);
        QFile::remove(m_path);
    }
}

void ShowRequests::acceptWaiting()
{
    for (;;) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        if (!peerIsThisUser(client)) {
            ::close(client);
            continue;
        }
        watchClient(client);
    }
}

void ShowRequests::watchClient(int client)
{
    struct Exchange
    {
        int socket;
        QByteArray received;
        bool over = false;
    };
    const auto exchange = std::make_shared<Exchange>(Exchange {client, {}});
    auto* notifier = new QSocketNotifier(qintptr(client), QSocketNotifier::Read, this);
    auto finish = [notifier, exchange] {
        if (exchange->over)
            return;
        exchange->over = true;
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(exchange->socket);
    };
    // Reads what has come; true when the exchange is over, answered or not.
    auto read = [this, exchange] {
        char buffer[16];
        for (;;) {
            const ssize_t got = ::read(exchange->socket, buffer, sizeof buffer);
            if (got > 0) {
                exchange->received.append(buffer, qsizetype(got));
                if (exchange->received.size() > qsizetype(sizeof request))
                    return true;
                if (!exchange->received.endsWith('\n'))
                    continue;
                if (exchange->received == request) {
                    emit showRequested();
                    // A few bytes into an empty socket buffer do not block; an asker that has left
                    // already gets nothing, and nothing else happens.
                    (void)::send(exchange->socket, answer, sizeof answer - 1, MSG_NOSIGNAL);
                }
                return true;
            }
            if (got == 0)
                return true;
            if (errno == EINTR)
                continue;
            return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    };
    // A busy program may accept only after the request, and even the asker's leaving, have come: what is
    // there already is read now, as the notifier may not tell of it again.
    if (read()) {
        finish();
        return;
    }
    QTimer::singleShot(clientPatienceMilliseconds, notifier, finish);
    connect(notifier, &QSocketNotifier::activated, notifier, [read, finish, exchange] {
        if (!exchange->over && read())
            finish();
    });
}

bool ShowRequests::ask(const QString& path, int timeoutMilliseconds)
{
    const QDeadlineTimer deadline(timeoutMilliseconds);
    sockaddr_un address;
    if (!addressOf(path, address))
        return false;
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return false;
    // A local connect finishes at once: into the listener's queue, or refused.
    bool answered = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::send(socket.get(), request, sizeof request - 1, MSG_NOSIGNAL) == qsizetype(sizeof request - 1);
    QByteArray received;
    while (answered && !received.endsWith('\n') && received.size() < qsizetype(sizeof answer)) {
        pollfd watched {socket.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[16];
        const ssize_t got = ready > 0 ? ::read(socket.get(), buffer, sizeof buffer) : -1;
        if (got <= 0)
            answered = false;
        else
            received.append(buffer, qsizetype(got));
    }
    return answered && received == answer;
}

#include "ShowRequests.h"

#include "platform/FileDescriptor.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each request is one line; the answer is the same for all.
constexpr std::array<std::pair<ShowRequests::Request, const char*>, 3> requestLines {{
    {ShowRequests::Request::Show, "show\n"},
    {ShowRequests::Request::NewCard, "new-card\n"},
    {ShowRequests::Request::Statistics, "statistics\n"},
}};
constexpr char answer[] = "shown\n";
constexpr qsizetype longestRequest = 11;
// Accepted at one turn of the event loop at most; the rest wait for the next turn, so that a peer that
// connects without end cannot keep the loop from the timer.
constexpr int acceptsPerTurn = 32;

struct Address
{
    sockaddr_un address {};
    socklen_t length = 0;
};

std::optional<Address> pathAddress(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    Address result;
    result.address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof result.address.sun_path)
        return std::nullopt;
    std::memcpy(result.address.sun_path, bytes.constData(), size_t(bytes.size()));
    result.length = socklen_t(sizeof result.address);
    return result;
}

// The abstract socket of the user and of the lock's path: a test's own runtime folder gets one of its own.
Address abstractAddress(const QString& path)
{
    const QByteArray name = "quellora-" + QByteArray::number(::getuid()) + '-'
        + QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex().left(32);
    Address result;
    result.address.sun_family = AF_UNIX;
    // The name starts with a zero byte, and is as long as it is, not as long as the field.
    std::memcpy(result.address.sun_path + 1, name.constData(), size_t(name.size()));
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return result;
}

// Only the user's own programs may ask, and an asker talks only to its user's program: the socket's mode
// says so for the path, but root passes any mode, and an abstract socket has none.
bool peerIsThisUser(int socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && credentials.uid == ::getuid();
}

int listenAt(const Address& address)
{
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        return -1;
    // Made owner-only from the start: nobody else can connect in between.
    const mode_t mask = ::umask(0177);
    const bool bound
        = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0;
    ::umask(mask);
    if (!bound || ::listen(listener.get(), 8) != 0)
        return -1;
    return listener.release();
}

enum class Connection { Made, NotListening, TimedOut };

// A connect that gives up at the deadline: into a full queue of a program that does not accept, a local
// connect would otherwise wait as long as the kernel lets it.
Connection connectBy(int socket, const Address& address, const QDeadlineTimer& deadline)
{
    for (;;) {
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0)
            return peerIsThisUser(socket) ? Connection::Made : Connection::NotListening;
        if (errno == EINTR)
            continue;
        // A local socket says "try again" while the listener's queue is full, and nothing tells when it
        // has room: look again shortly.
        if (errno != EAGAIN)
            return Connection::NotListening;
        if (deadline.hasExpired())
            return Connection::TimedOut;
        QThread::msleep(5);
    }
}

} // namespace

QString ShowRequests::socketPath(const QString& lockPath)
{
    return QFileInfo(lockPath).dir().filePath(QStringLiteral("quellora.socket"));
}

ShowRequests::ShowRequests(const QString& path, QObject* parent)
    : QObject(parent)
{
    if (const std::optional<Address> address = pathAddress(path)) {
        // A socket or a file left behind goes; a folder stays, and then the abstract socket serves.
        ::unlink(address->address.sun_path);
        m_listener = listenAt(*address);
        if (m_listener >= 0)
            m_path = path;
    }
    if (m_listener < 0) {
        m_listener = listenAt(abstractAddress(path));
        m_abstract = m_listener >= 0;
    }
    if (m_listener < 0)
        return;
    auto* notifier = new QSocketNotifier(qintptr(m_listener), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ShowRequests::acceptWaiting);
}

ShowRequests::~ShowRequests()
{
    // The socket goes with the program, as the lock does.
    if (m_listener >= 0) {
        ::close(m_listener);
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
}

void ShowRequests::acceptWaiting()
{
    for (int accepted = 0; accepted < acceptsPerTurn; ++accepted) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        if (m_open >= maxOpenRequests || !peerIsThisUser(client)) {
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
    ++m_open;
    const auto exchange = std::make_shared<Exchange>(Exchange {client, {}});
    auto* notifier = new QSocketNotifier(qintptr(client), QSocketNotifier::Read, this);
    auto finish = [this, notifier, exchange] {
        if (exchange->over)
            return;
        exchange->over = true;
        --m_open;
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
                if (exchange->received.size() > longestRequest)
                    return true;
                if (!exchange->received.endsWith('\n'))
                    continue;
                for (const auto& [request, line] : requestLines) {
                    if (exchange->received != line)
                        continue;
                    emit requested(request);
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
    QTimer::singleShot(patienceMilliseconds, notifier, finish);
    connect(notifier, &QSocketNotifier::activated, notifier, [read, finish, exchange] {
        if (!exchange->over && read())
            finish();
    });
}

ShowRequests::Outcome ShowRequests::ask(const QString& path, int timeoutMilliseconds, Request request)
{
    const QDeadlineTimer deadline(timeoutMilliseconds);
    FileDescriptor socket;
    Connection connection = Connection::NotListening;
    std::optional<Address> addresses[] = {pathAddress(path), abstractAddress(path)};
    for (const std::optional<Address>& address : addresses) {
        if (!address)
            continue;
        socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.valid())
            return Outcome::NotReached;
        connection = connectBy(socket.get(), *address, deadline);
        if (connection != Connection::NotListening)
            break;
    }
    if (connection == Connection::NotListening)
        return Outcome::NotReached;
    if (connection == Connection::TimedOut)
        return Outcome::NoAnswer;
    const char* line = "show\n";
    for (const auto& [kind, text] : requestLines) {
        if (kind == request)
            line = text;
    }
    const auto length = ssize_t(std::strlen(line));
    if (::send(socket.get(), line, size_t(length), MSG_NOSIGNAL) != length)
        return Outcome::NoAnswer;
    QByteArray received;
    while (!received.endsWith('\n') && received.size() < qsizetype(sizeof answer)) {
        pollfd watched {socket.get(), POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[16];
        const ssize_t got = ready > 0 ? ::read(socket.get(), buffer, sizeof buffer) : -1;
        if (got < 0 && ready > 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            return Outcome::NoAnswer;
        received.append(buffer, qsizetype(got));
    }
    return received == answer ? Outcome::Answered : Outcome::NoAnswer;
}

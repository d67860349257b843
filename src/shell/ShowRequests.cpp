#include "ShowRequests.h"

#include "platform/ErrorCause.h"
#include "platform/FileDescriptor.h"
#include "platform/LocalSocket.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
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

using Address = LocalSocket::Address;
using Connection = LocalSocket::Connection;

Address abstractAddress(const QString& path)
{
    return *LocalSocket::abstract(ShowRequests::abstractName(path));
}

int listenAt(const Address& address)
{
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        return -1;
    // Made owner-only from the start: nobody else can connect in between.
    const mode_t mask = ::umask(0177);
    const bool bound = ::bind(listener.get(), address.get(), address.length) == 0;
    ::umask(mask);
    if (!bound || ::listen(listener.get(), 8) != 0)
        return -1;
    return listener.release();
}

} // namespace

QByteArray ShowRequests::abstractName(const QString& path)
{
    return "quellora-" + QByteArray::number(::getuid()) + '-'
        + QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex().left(32);
}

QString ShowRequests::socketPath(const QString& lockPath)
{
    return QFileInfo(lockPath).dir().filePath(QStringLiteral("quellora.socket"));
}

ShowRequests::Listener ShowRequests::listen(const QString& path)
{
    Listener listener;
    if (const std::optional<Address> address = LocalSocket::atPath(QFile::encodeName(path))) {
        // A socket or a file left behind goes; a folder stays, and then the abstract socket serves.
        ::unlink(address->address.sun_path);
        listener.socket = listenAt(*address);
        if (listener.socket >= 0)
            listener.path = path;
    }
    if (listener.socket < 0) {
        listener.socket = listenAt(abstractAddress(path));
        listener.abstract = listener.socket >= 0;
    }
    if (listener.socket < 0)
        listener.error = ErrorCause::ofErrno(errno);
    return listener;
}

ShowRequests::ShowRequests(const Listener& listener, QObject* parent)
    : QObject(parent)
    , m_listener(listener.socket)
    , m_abstract(listener.abstract)
    , m_path(listener.path)
    , m_error(listener.error)
{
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
        // Only the user's own programs may ask; the socket's mode says so too, but root passes any mode,
        // and an abstract socket has none.
        if (m_open >= maxOpenRequests || !LocalSocket::peerIsThisUser(client)) {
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
    const std::optional<Address> addresses[]
        = {LocalSocket::atPath(QFile::encodeName(path)), abstractAddress(path)};
    for (const std::optional<Address>& address : addresses) {
        if (!address)
            continue;
        socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.valid())
            return Outcome::NotReached;
        // An asker talks only to its user's program: an abstract name can be taken by anyone.
        connection = LocalSocket::connect(socket.get(), *address, deadline);
        if (connection == Connection::Made && !LocalSocket::peerIsThisUser(socket.get()))
            connection = Connection::NotListening;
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
    // A program that hears as many askers as it will hangs up at once, before or after the line came.
    if (::send(socket.get(), line, size_t(length), MSG_NOSIGNAL) != length)
        return errno == EPIPE || errno == ECONNRESET ? Outcome::Busy : Outcome::NoAnswer;
    QByteArray received;
    while (!received.endsWith('\n') && received.size() < qsizetype(sizeof answer)) {
        if (!LocalSocket::waitReadable(socket.get(), deadline))
            return Outcome::NoAnswer;
        char buffer[16];
        const ssize_t got = ::read(socket.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (received.isEmpty() && (got == 0 || (got < 0 && errno == ECONNRESET)))
            return Outcome::Busy;
        if (got <= 0)
            return Outcome::NoAnswer;
        received.append(buffer, qsizetype(got));
    }
    return received == answer ? Outcome::Answered : Outcome::NoAnswer;
}

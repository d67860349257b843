#include "SessionBusProbe.h"

#include "FileDescriptor.h"
#include "LocalSocket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QUrl>
#include <QtEndian>

#include <cerrno>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A value in an address escapes every byte but a few as %XX.
QByteArray unescaped(const QByteArray& value)
{
    return QByteArray::fromPercentEncoding(value);
}

std::optional<LocalSocket::Address> unixAddress(const QByteArray& entry)
{
    for (const QByteArray& pair : entry.mid(entry.indexOf(':') + 1).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = pair.left(equals);
        const QByteArray value = unescaped(pair.mid(equals + 1));
        if (key == "path")
            return LocalSocket::atPath(value);
        if (key == "abstract")
            return LocalSocket::abstract(value);
    }
    return std::nullopt;
}

// A connection to a bus on TCP, as a client of the bus makes it: each of the host's addresses in turn.
LocalSocket::Connection connectTcp(FileDescriptor& socket, const QByteArray& entry,
                                   const QDeadlineTimer& deadline)
{
    QByteArray host = "localhost";
    QByteArray port;
    int family = AF_UNSPEC;
    for (const QByteArray& pair : entry.mid(entry.indexOf(':') + 1).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = pair.left(equals);
        const QByteArray value = unescaped(pair.mid(equals + 1));
        if (key == "host")
            host = value;
        else if (key == "port")
            port = value;
        else if (key == "family")
            family = value == "ipv6" ? AF_INET6 : value == "ipv4" ? AF_INET : AF_UNSPEC;
    }
    addrinfo hints {};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (port.isEmpty() || ::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return LocalSocket::Connection::NotListening;
    const auto freed = qScopeGuard([found] { ::freeaddrinfo(found); });
    for (const addrinfo* each = found; each; each = each->ai_next) {
        socket.reset(::socket(each->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.valid())
            continue;
        if (::connect(socket.get(), each->ai_addr, each->ai_addrlen) == 0)
            return LocalSocket::Connection::Made;
        if (errno != EINPROGRESS)
            continue;
        pollfd watched {socket.get(), POLLOUT, 0};
        int ready;
        do
            ready = ::poll(&watched, 1, int(deadline.remainingTime()));
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            return LocalSocket::Connection::TimedOut;
        int error = 0;
        socklen_t length = sizeof error;
        if (ready > 0 && ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return LocalSocket::Connection::Made;
    }
    return LocalSocket::Connection::NotListening;
}

// The bus's first message to a client that has logged in, Hello, as D-Bus writes a method call.
QByteArray helloMessage()
{
    QByteArray fields;
    auto pad = [&fields](qsizetype to) { fields.append((to - fields.size() % to) % to, '\0'); };
    auto field = [&](char code, char type, const QByteArray& value) {
        pad(8);
        const char signature[] = {code, '\1', type, '\0'};
        fields.append(signature, sizeof signature);
        const quint32 length = qToLittleEndian(quint32(value.size()));
        fields.append(reinterpret_cast<const char*>(&length), sizeof length);
        fields += value + '\0';
    };
    // The fixed part before the fields is 16 bytes, so their places are the message's.
    field(1, 'o', "/org/freedesktop/DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    field(6, 's', "org.freedesktop.DBus");
    const quint32 fieldsLength = qToLittleEndian(quint32(fields.size()));
    pad(8);
    QByteArray message("l\1\0\1", 4);
    message += QByteArray(4, '\0'); // no body
    const quint32 serial = qToLittleEndian(quint32(1));
    message.append(reinterpret_cast<const char*>(&serial), sizeof serial);
    message.append(reinterpret_cast<const char*>(&fieldsLength), sizeof fieldsLength);
    return message + fields;
}

// What comes within the deadline, up to a line's end; empty where the other end has gone, nullopt at the
// deadline.
std::optional<QByteArray> receivedLine(int socket, const QDeadlineTimer& deadline)
{
    QByteArray line;
    while (!line.contains("\r\n") && line.size() < 256) {
        if (!LocalSocket::waitReadable(socket, deadline))
            return std::nullopt;
        char buffer[256];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0)
            return QByteArray();
        line.append(buffer, qsizetype(got));
    }
    return line;
}

// The handshake, and the first call as Qt makes it: a bus that lets us in and then answers nothing (a
// hung bus behind a proxy) would hold Qt as long as one that says nothing, and something that is no bus
// at all leaves Qt waiting for the words a bus would say.
SessionBusProbe::Outcome handshake(int socket, const QDeadlineTimer& deadline)
{
    using Outcome = SessionBusProbe::Outcome;
    auto sent = [socket](const QByteArray& bytes) {
        return ::send(socket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    };
    if (!sent(QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n"))
        return Outcome::Unreachable;
    const std::optional<QByteArray> reply = receivedLine(socket, deadline);
    if (!reply)
        return Outcome::Silent;
    // Refused for this way of logging in: a bus that answers, and Qt tries the other ways at once.
    if (reply->startsWith("REJECTED"))
        return Outcome::Answered;
    if (!reply->startsWith("OK ") || !sent("BEGIN\r\n" + helloMessage()))
        return Outcome::Unreachable;
    if (!LocalSocket::waitReadable(socket, deadline))
        return Outcome::Silent;
    char buffer[64];
    return ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0 ? Outcome::Answered : Outcome::Unreachable;
}

} // namespace

QByteArray SessionBusProbe::sessionAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QByteArray bus = runtime + "/bus";
    struct stat status
    {
    };
    if (::stat(bus.constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return {};
    return "unix:path=" + QUrl::toPercentEncoding(QString::fromLocal8Bit(bus), "/");
}

SessionBusProbe::Outcome SessionBusProbe::probe(const QByteArray& address, int timeoutMilliseconds)
{
    const QDeadlineTimer deadline(timeoutMilliseconds);
    for (const QByteArray& entry : address.split(';')) {
        if (entry.isEmpty())
            continue;
        FileDescriptor socket;
        LocalSocket::Connection connection = LocalSocket::Connection::NotListening;
        if (entry.startsWith("tcp:")) {
            connection = connectTcp(socket, entry, deadline);
        } else if (entry.startsWith("unix:")) {
            const std::optional<LocalSocket::Address> socketAddress = unixAddress(entry);
            if (!socketAddress)
                return Outcome::NotProbed;
            socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (!socket.valid())
                return Outcome::NotProbed;
            connection = LocalSocket::connect(socket.get(), *socketAddress, deadline);
        } else {
            return Outcome::NotProbed;
        }
        switch (connection) {
        case LocalSocket::Connection::Made:
            return handshake(socket.get(), deadline);
        case LocalSocket::Connection::TimedOut:
            return Outcome::Silent;
        case LocalSocket::Connection::NotListening:
            break;
        }
    }
    return Outcome::Unreachable;
}

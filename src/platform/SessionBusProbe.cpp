#include "SessionBusProbe.h"

#include "FileDescriptor.h"
#include "LocalSocket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <optional>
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

// The first words of the handshake: the bus answers OK or REJECTED at once, whatever it then makes of us.
SessionBusProbe::Outcome handshake(int socket, const QDeadlineTimer& deadline)
{
    const QByteArray greeting
        = QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (::send(socket, greeting.constData(), size_t(greeting.size()), MSG_NOSIGNAL) != greeting.size())
        return SessionBusProbe::Outcome::Unreachable;
    if (!LocalSocket::waitReadable(socket, deadline))
        return SessionBusProbe::Outcome::Silent;
    char buffer[64];
    return ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0 ? SessionBusProbe::Outcome::Answered
                                                                   : SessionBusProbe::Outcome::Unreachable;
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
        if (!entry.startsWith("unix:"))
            return Outcome::NotProbed;
        const std::optional<LocalSocket::Address> socketAddress = unixAddress(entry);
        if (!socketAddress)
            return Outcome::NotProbed;
        const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.valid())
            return Outcome::NotProbed;
        switch (LocalSocket::connect(socket.get(), *socketAddress, deadline)) {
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

/*
 * Builds Unix socket addresses and puts deadlines on connecting and waiting for data. A caller
 * takes an address from atPath or abstract, passes it to connect with a non-blocking socket of its
 * own, and may then wait with waitReadable. Nothing is kept between calls, and the socket stays
 * the caller's to close.
 */
#include "LocalSocket.h"

#include <QThread>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <unistd.h>

std::optional<LocalSocket::Address> LocalSocket::atPath(const QByteArray& path)
{
    Address result;
    result.address.sun_family = AF_UNIX;
    // Strictly shorter than the field: with 108 bytes in sun_path, a path of 107 fits and the
    // zeroed last byte ends it.
    if (path.isEmpty() || size_t(path.size()) >= sizeof result.address.sun_path)
        return std::nullopt;
    std::memcpy(result.address.sun_path, path.constData(), size_t(path.size()));
    result.length = socklen_t(sizeof result.address);
    return result;
}

std::optional<LocalSocket::Address> LocalSocket::abstract(const QByteArray& name)
{
    Address result;
    result.address.sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof result.address.sun_path)
        return std::nullopt;
    // The name follows a zero byte, and is as long as it is, not as long as the field.
    std::memcpy(result.address.sun_path + 1, name.constData(), size_t(name.size()));
    // The length marks where an abstract name ends: on Linux a 5-byte name gives 2 + 1 + 5 = 8.
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
    return result;
}

LocalSocket::Connection LocalSocket::connect(int socket, const Address& address,
                                             const QDeadlineTimer& deadline)
{
    for (;;) {
        if (::connect(socket, address.get(), address.length) == 0)
            return Connection::Made;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Connection::NotListening;
        // Checked after the attempt, so an expired deadline still gets one try.
        if (deadline.hasExpired())
            return Connection::TimedOut;
        QThread::msleep(5);
    }
}

bool LocalSocket::peerIsThisUser(int socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && credentials.uid == ::getuid();
}

bool LocalSocket::waitReadable(int socket, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd watched {socket, POLLIN, 0};
        const int ready = ::poll(&watched, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A hang-up counts as ready too: the caller's read then finds the end.
        return ready > 0;
    }
}

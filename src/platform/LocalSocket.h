#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

#include <optional>
#include <sys/socket.h>
#include <sys/un.h>

// What the program's own local connections share: the address of a socket at a path or in the abstract
// namespace, a connect that gives up at a deadline, and who the other end is.
class LocalSocket
{
public:
    struct Address
    {
        sockaddr_un address {};
        socklen_t length = 0;
        const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
    };
    enum class Connection { Made, NotListening, TimedOut };

    // None where the path does not fit a socket's address.
    static std::optional<Address> atPath(const QByteArray& path);
    static std::optional<Address> abstract(const QByteArray& name);

    // Connects a non-blocking socket. A local socket says "try again" while the listener's queue is full,
    // and nothing tells when it has room; a blocking connect would wait for as long as the listener does
    // not accept (a stopped program, a flood): this one looks again shortly until the deadline.
    static Connection connect(int socket, const Address& address, const QDeadlineTimer& deadline);

    // Whether the process at the other end runs as this user.
    static bool peerIsThisUser(int socket);

    // Waits until the socket has something to read, or the deadline; false at the deadline.
    static bool waitReadable(int socket, const QDeadlineTimer& deadline);
};

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Whether the machine is connected: the kernel has a default route, IPv4 or IPv6, through an interface
// that is up and has a carrier. Read afresh at every call from the current network namespace; sends nothing.
class ConnectionQuery
{
public:
    static bool isConnected();

    // The interface flags (IFF_*) of an interface by name, or 0 when it does not exist.
    using InterfaceFlags = std::function<unsigned(const QString& name)>;

    // The decision on the text of /proc/net/route and /proc/net/ipv6_route.
    static bool hasDefaultRoute(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes,
                                const InterfaceFlags& flagsOf);
};

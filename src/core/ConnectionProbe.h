#pragma once

#include <QByteArray>

// Whether the machine is online, and through which interface: what decides whether a second counts.
class ConnectionProbe
{
public:
    virtual ~ConnectionProbe() = default;

    /// Whether the machine is connected now; answered at once, without any traffic.
    virtual bool isConnected() = 0;
    /// Whether the answer of the last isConnected() stood all the time since the one before it: nothing
    /// about links, routes or rules was heard of in between, so the connection did not change.
    virtual bool connectionUnchanged() = 0;
    /// The interface the connection that counts goes through now; empty when offline.
    virtual QByteArray connectionName() = 0;
};

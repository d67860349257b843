#pragma once

#include <QByteArray>

// Whether the session bus speaks at all, asked before anything of Qt's waits on it: Qt connects to the bus
// and asks it things with a timeout of 25 s, and a bus that accepts and never answers (a hung or stopped
// daemon) would hold the window and the counting that long at every call. A bus that does not let the user
// in and answer the first call within the deadline is given up for the whole run; so is something at the
// address that does not speak as a bus. One that refuses (not listening yet) is waited for by the shell.
// Any bus: the accessibility bridge's is probed the same way.
class SessionBusProbe
{
public:
    enum class Outcome { Answered, Silent, Unreachable, NotProbed };

    // The address a program of the session connects to: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
    // the runtime folder where there is one; empty where neither is there.
    static QByteArray sessionAddress();

    // Tries the address's entries in order, as a client of the bus does. NotProbed for a kind of address
    // this does not know (autolaunch, nonce-tcp): the bus is then left to Qt.
    static Outcome probe(const QByteArray& address, int timeoutMilliseconds);

    // An address that every client of the bus refuses at once: the bus is not waited for again.
    static QByteArray refusedAddress() { return QByteArrayLiteral("disabled:"); }
};

#pragma once

#include "core/ConnectionProbe.h"

#include <utility>

// A connection that is up or down as the test sets it.
class FakeConnectionProbe : public ConnectionProbe
{
public:
    bool isConnected() override { return m_connected; }
    // A change heard of counts for the poll it was set before.
    bool connectionUnchanged() override { return !std::exchange(m_changeHeard, false); }
    QByteArray connectionName() override { return m_connected ? m_interface : QByteArray(); }

    bool m_connected = false;
    QByteArray m_interface = "ppp0";
    // The connection changed since the last poll: the next poll's question hears of it.
    bool m_changeHeard = false;
};

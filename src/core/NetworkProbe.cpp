#include "NetworkProbe.h"

#include "PollTimer.h"

NetworkProbe::NetworkProbe(PollTimer& timer)
    : m_timer(timer)
{ }

bool NetworkProbe::isConnected()
{
    if (m_replaced)
        return m_replaced();
    if (m_chosen)
        m_connection.setChosenInterfaces(m_chosen());
    // Only the tick's own question: a poll under a box that it shows is another tick's.
    return m_connection.isConnected(m_timer.takeLoopLookedJustNow());
}

bool NetworkProbe::connectionUnchanged()
{
    // A query put in by a test hears of nothing.
    return !m_replaced && m_connection.unchanged();
}

QByteArray NetworkProbe::connectionName()
{
    return m_connection.countedInterface();
}

#pragma once

#include "ConnectionProbe.h"
#include "platform/ConnectionQuery.h"

#include <functional>

class PollTimer;

// The connection as the kernel's routes tell it, through a query made at start and kept: its socket is
// there when descriptors run short later, and it hears of every change of links, routes and rules.
class NetworkProbe : public ConnectionProbe
{
public:
    explicit NetworkProbe(PollTimer& timer);

    // The interfaces chosen in the settings, asked at each question, since the settings may change.
    void setChosenInterfaces(std::function<QList<QByteArray>()> chosen) { m_chosen = std::move(chosen); }
    // Replaces the query, for tests of the window without a network of their own.
    void replaceQuery(std::function<bool()> query) { m_replaced = std::move(query); }

    // The query itself, whose exchanges also read the links' byte counters.
    ConnectionQuery& query() { return m_connection; }

    bool isConnected() override;
    bool connectionUnchanged() override;
    QByteArray connectionName() override;

private:
    PollTimer& m_timer;
    ConnectionQuery m_connection;
    std::function<QList<QByteArray>()> m_chosen;
    std::function<bool()> m_replaced;
};

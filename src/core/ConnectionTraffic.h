#pragma once

#include "TrafficProbe.h"
#include "platform/ConnectionQuery.h"

// The bytes as the connection's own netlink socket hears and reads them: the query that answers whether
// the machine is online also hands over the links' counters, so no second socket is opened for them.
class ConnectionTraffic : public TrafficProbe
{
public:
    explicit ConnectionTraffic(ConnectionQuery& query)
        : m_query(query)
    { }

    QList<LinkSample> linkSamples(bool readNow) override { return m_query.linkSamples(readNow); }

private:
    ConnectionQuery& m_query;
};

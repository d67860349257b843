#pragma once

#include "platform/LinkSample.h"

#include <QList>

// Where the counting of bytes hears of the links the connection goes through: the link notices the
// connection's socket heard and the counters its exchanges read, in the kernel's order.
class TrafficProbe
{
public:
    virtual ~TrafficProbe() = default;

    // What was heard and read since the last call. With readNow, the link counted on is read as well
    // where the last exchange did not read it (one request of its own); without it, nothing is asked.
    virtual QList<LinkSample> linkSamples(bool readNow) = 0;
};

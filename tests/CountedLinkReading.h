#pragma once

#include "platform/LinkSample.h"

// A reading of a link's counters as the connection's query hands it over after asking the kernel: the
// link the connection counts on unless told otherwise.
inline LinkSample countedLinkReading(int index, const QByteArray& name, quint64 received, quint64 sent,
                                     bool counted = true)
{
    LinkSample sample;
    sample.index = index;
    sample.name = name;
    sample.hasCounters = true;
    sample.received = received;
    sample.sent = sent;
    sample.counted = counted;
    return sample;
}

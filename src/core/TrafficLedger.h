#pragma once

#include "InterfaceBytes.h"
#include "platform/LinkSample.h"

#include <QHash>
#include <QList>

// The bytes the counted links moved while online, from what the kernel said of their counters, in its
// order: never a byte the counters do not show as moved here while the link was counted. Several links may
// count at once (one for each family, each next hop of a route over several), each on its own. A link is
// known by its index (a link made anew, every PPP connection, has another); its baseline is its counters when
// it was first heard of: the notice of its arrival (made, or moved in from another namespace, with the
// counters it brings) or its first reading while counted. Each stretch online begins from the counted
// link's first reading in it, except for a link that arrived since it was last read, whose bytes from its
// arrival on count where no other link began to count since. A lower counter than the last is a reset: that
// way counts from it again, and its bytes since the last reading are lost rather than guessed (the
// counters are 64 bits wide and do not wrap); a counter that went up moved at least its difference,
// whatever became of the other. A link that leaves tells its last counters, which count where it was
// counted. Notices lost make every link begin again at its next reading.
class TrafficLedger
{
public:
    void take(const LinkSample& sample);
    void take(const QList<LinkSample>& samples)
    {
        for (const LinkSample& sample : samples)
            take(sample);
    }
    // The connection is gone: no link is counted until it is read again while online.
    void endStretch();
    // The bytes counted since the last call, one entry per interface name that moved any, in the order
    // they were first counted.
    QList<InterfaceBytes> takeMoved();

private:
    struct Link
    {
        QByteArray name;
        quint64 received = 0;
        quint64 sent = 0;
        // Arrived since it was last read: what it moved since counts at its first counted reading.
        bool arrived = false;
        // Read while counted, and counted since.
        bool counting = false;
    };
    // Counts what the link moved up to the sample's counters, each way where it did not go down; the
    // sample becomes the baseline either way.
    void countUpTo(Link& link, const LinkSample& sample);
    void add(const QByteArray& name, qint64 received, qint64 sent);

    QHash<int, Link> m_links;
    // The links last read as counted in this stretch, in the order they began to count.
    QList<int> m_countedIndexes;
    QList<InterfaceBytes> m_moved;
};

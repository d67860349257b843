#include "TrafficLedger.h"

#include <QtNumeric>

#include <limits>

void TrafficLedger::take(const LinkSample& sample)
{
    using Kind = LinkSample::Kind;
    if (sample.kind == Kind::NoticesLost) {
        // A link may have gone and another come under its index meanwhile: none is trusted until read.
        for (Link& link : m_links) {
            link.arrived = false;
            link.counting = false;
        }
        return;
    }
    const auto found = m_links.find(sample.index);
    switch (sample.kind) {
    case Kind::Reading: {
        if (!sample.hasCounters)
            return;
        if (sample.counted) {
            Link& link = found != m_links.end() ? *found : m_links[sample.index];
            if (link.counting || link.arrived) {
                countUpTo(link, sample);
            } else {
                // The first reading of a stretch: what the link moved before it was not moved online.
                link.received = sample.received;
                link.sent = sample.sent;
            }
            link.name = sample.name;
            link.arrived = false;
            link.counting = true;
            // What the others move while this one is counted is not the connection's: a tunnel's inside,
            // before it carries the internet, went over this link as well. Where several begin to count
            // in one exchange, the later ones begin at their readings.
            if (!m_countedIndexes.contains(sample.index)) {
                for (Link& other : m_links)
                    other.arrived = false;
                m_countedIndexes.append(sample.index);
            }
        } else if (found != m_links.end() && found->counting) {
            // Counted up to this exchange, which found it counted no longer.
            countUpTo(*found, sample);
            found->name = sample.name;
            found->counting = false;
        }
        if (!sample.counted)
            m_countedIndexes.removeOne(sample.index);
        return;
    }
    case Kind::Appeared:
        // A second notice of the arrival of a link being counted changes nothing of it.
        if (found != m_links.end() && found->counting) {
            found->name = sample.name;
            return;
        }
        if (!sample.hasCounters) {
            m_links.remove(sample.index);
            return;
        }
        m_links.insert(sample.index,
                       Link {sample.name, sample.received, sample.sent, m_countedIndexes.isEmpty(), false});
        return;
    case Kind::Changed:
        if (found == m_links.end())
            return;
        found->name = sample.name;
        // A counter reset while being counted: it counts on from here, its bytes since the last reading
        // lost.
        if (sample.hasCounters) {
            found->received = qMin(found->received, sample.received);
            found->sent = qMin(found->sent, sample.sent);
        }
        return;
    case Kind::Gone:
        if (found == m_links.end())
            return;
        if (found->counting && sample.hasCounters) {
            found->name = sample.name.isEmpty() ? found->name : sample.name;
            countUpTo(*found, sample);
        }
        m_countedIndexes.removeOne(sample.index);
        m_links.erase(found);
        return;
    case Kind::NoticesLost:
        return;
    }
}

void TrafficLedger::countUpTo(Link& link, const LinkSample& sample)
{
    // Each way on its own: a counter that went down was reset (or, in a veth's last notice, lost its
    // peer's half) and counts nothing this time; one that went up moved at least that much here, whatever
    // became of the other.
    const auto bytes = [](quint64 from, quint64 to) {
        return to > from ? qint64(qMin(to - from, quint64(std::numeric_limits<qint64>::max()))) : 0;
    };
    add(sample.name.isEmpty() ? link.name : sample.name, bytes(link.received, sample.received),
        bytes(link.sent, sample.sent));
    link.received = sample.received;
    link.sent = sample.sent;
}

void TrafficLedger::add(const QByteArray& name, qint64 received, qint64 sent)
{
    if (received == 0 && sent == 0)
        return;
    // Counters that jumped by more than half their range (a driver's nonsense) would wrap a sum into
    // bytes taken back: it stops at the most it holds.
    const auto plus = [](qint64 sum, qint64 more) {
        qint64 total = 0;
        return qAddOverflow(sum, more, &total) ? std::numeric_limits<qint64>::max() : total;
    };
    for (InterfaceBytes& moved : m_moved) {
        if (moved.interface == name) {
            moved.received = plus(moved.received, received);
            moved.sent = plus(moved.sent, sent);
            return;
        }
    }
    m_moved.append(InterfaceBytes {name, received, sent});
}

void TrafficLedger::endStretch()
{
    m_countedIndexes.clear();
    for (Link& link : m_links)
        link.counting = false;
}

QList<InterfaceBytes> TrafficLedger::takeMoved()
{
    return std::exchange(m_moved, {});
}

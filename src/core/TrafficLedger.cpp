#include "TrafficLedger.h"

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
        } else if (found != m_links.end() && found->counting) {
            // Counted up to this exchange, which found it counted no longer.
            countUpTo(*found, sample);
            found->name = sample.name;
            found->counting = false;
        }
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
        m_links.insert(sample.index, Link {sample.name, sample.received, sample.sent, true, false});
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
    for (InterfaceBytes& moved : m_moved) {
        if (moved.interface == name) {
            moved.received += received;
            moved.sent += sent;
            return;
        }
    }
    m_moved.append(InterfaceBytes {name, received, sent});
}

void TrafficLedger::endStretch()
{
    for (Link& link : m_links)
        link.counting = false;
}

QList<InterfaceBytes> TrafficLedger::takeMoved()
{
    return std::exchange(m_moved, {});
}

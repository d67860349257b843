#include "ConnectionQuery.h"

// The kernel's netlink macros compare the signed length they are given with unsigned fields.
#pragma GCC diagnostic ignored "-Wsign-compare"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int probesPerFamily = 5;
// Public addresses a fifth of the IPv4 unicast space apart, and as far apart in the global IPv6 space
// (2000::/3). None of them is in a private, shared, reserved or documentation range.
constexpr unsigned char probesV4[probesPerFamily][4]
    = {{13, 85, 160, 7}, {61, 85, 160, 7}, {109, 85, 160, 7}, {157, 85, 160, 7}, {205, 85, 160, 7}};
constexpr unsigned char probesV6[probesPerFamily][16] = {
    {0x21, 0xa5, 0, 0x85, 0xa0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x28, 0x0b, 0, 0x85, 0xa0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x2e, 0x71, 0, 0x85, 0xa0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x34, 0xd8, 0, 0x85, 0xa0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0x3b, 0x3e, 0, 0x85, 0xa0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
};
// The loopback has this index in every network namespace.
constexpr int loopbackIndex = 1;
// Replies to one send: a few hundred bytes each, well inside the socket's default receive buffer.
constexpr int chunk = 32;
constexpr size_t replySize = 4096;

bool working(unsigned flags)
{
    return (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
}

// A link whose packets the system wraps and sends over another link: a VPN's or a tunnel's. Known by the
// kind of its driver, or by a type only tunnels have; a modem that carries bare IP has no link layer either
// (ARPHRD_NONE), so that type alone says nothing.
bool tunnelKind(const QByteArray& kind)
{
    static const char* const kinds[]
        = {"wireguard", "tun",       "ipip",    "gre",    "gretap",   "erspan", "ip6gre",
           "ip6gretap", "ip6erspan", "sit",     "ip6tnl", "vti",      "vti6",   "xfrm",
           "vxlan",     "geneve",    "bareudp", "ovpn",   "ovpn-dco", "l2tpeth"};
    return std::any_of(std::cbegin(kinds), std::cend(kinds),
                       [&kind](const char* one) { return kind == one; });
}

bool tunnelType(unsigned short type)
{
    // The C library's list has not caught up with the kernel's.
    constexpr unsigned short ip6greType = 823;
    return type == ARPHRD_TUNNEL || type == ARPHRD_TUNNEL6 || type == ARPHRD_IPGRE || type == ip6greType
        || type == ARPHRD_SIT;
}

// How a link's packets go: over a link of their own, or wrapped over another. A PPP link may be either:
// a modem's, or one over an Ethernet (PPPoE) or over another connection (PPTP, L2TP); a tunnel's always
// goes over another, a PPP link's too where there is one.
enum Wrapping : char { ownLink, perhapsWrapped, wrapped };

// Up to count datagrams that are there now, each into a reply's room of the buffer; as recvmmsg returns.
int receiveWaiting(int socket, char* buffer, mmsghdr (&headers)[chunk], unsigned count)
{
    iovec buffers[chunk];
    for (int i = 0; i < chunk; ++i) {
        buffers[i] = {buffer + size_t(i) * replySize, replySize};
        headers[i] = {};
        headers[i].msg_hdr.msg_iov = &buffers[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    return ::recvmmsg(socket, headers, std::min(count, unsigned(chunk)), MSG_DONTWAIT, nullptr);
}

// Each message of one datagram received into its room.
template<typename Each>
void forEachMessage(char* room, const mmsghdr& header, Each each)
{
    int size = int(header.msg_len);
    auto* first = reinterpret_cast<nlmsghdr*>(room);
    // A message longer than its room (a link with many names) keeps its header and its first
    // attributes, the counters among them, which are all that is read of it: it is read as far as it came.
    if ((header.msg_hdr.msg_flags & MSG_TRUNC) && size >= int(NLMSG_HDRLEN)
        && first->nlmsg_len > quint32(size))
        first->nlmsg_len = quint32(size);
    for (auto* message = first; NLMSG_OK(message, size); message = NLMSG_NEXT(message, size))
        each(message);
}

} // namespace

struct ConnectionQuery::Answer
{
    bool answered = false;
    // A route lookup: a unicast route, and those of its next hops that can carry traffic now.
    bool unicast = false;
    QList<int> hops;
    // A link lookup.
    int index = 0;
    unsigned flags = 0;
    QByteArray name;
    Carriage carriage;
    // Its counters alone: no name, no kind.
    bool countersOnly = false;
    bool counters = false;
    quint64 received = 0;
    quint64 sent = 0;
};

class ConnectionQuery::Batch
{
public:
    // Each returns the request's place in the batch.
    int addRouteLookup(int family, const unsigned char* address, int throughIndex)
    {
        rtmsg route {};
        route.rtm_family = static_cast<unsigned char>(family);
        const bool v4 = family == AF_INET;
        route.rtm_dst_len = v4 ? 32 : 128;
        // The route that matched, as it stands in its table, with its next hops' state.
        route.rtm_flags = RTM_F_FIB_MATCH;
        nlmsghdr* header = begin(RTM_GETROUTE, NLM_F_REQUEST, &route, sizeof route);
        addAttribute(header, RTA_DST, address, v4 ? 4 : 16);
        if (throughIndex > 0)
            addAttribute(header, RTA_OIF, &throughIndex, sizeof throughIndex);
        return finish(header);
    }

    // The probes of both families, IPv4 first; the place of the first.
    int addProbes(int throughIndex)
    {
        const int first = addRouteLookup(AF_INET, probesV4[0], throughIndex);
        for (int i = 1; i < probesPerFamily; ++i)
            addRouteLookup(AF_INET, probesV4[i], throughIndex);
        for (int i = 0; i < probesPerFamily; ++i)
            addRouteLookup(AF_INET6, probesV6[i], throughIndex);
        return first;
    }

    // By index, or by name where the index is 0; with its byte counters where asked for.
    int addLink(const QByteArray& name, int index, bool withCounters = false)
    {
        ifinfomsg link {};
        link.ifi_family = AF_UNSPEC;
        link.ifi_index = index;
        nlmsghdr* header = begin(RTM_GETLINK, NLM_F_REQUEST, &link, sizeof link);
        if (index == 0) {
            // A name no interface can have is looked up as the empty one, which none has either.
            const QByteArray sent = name.size() < IFNAMSIZ ? name : QByteArray();
            addAttribute(header, IFLA_IFNAME, sent.constData(), size_t(sent.size()) + 1);
        }
        const quint32 mask = withCounters ? 0 : RTEXT_FILTER_SKIP_STATS;
        addAttribute(header, IFLA_EXT_MASK, &mask, sizeof mask);
        return finish(header);
    }

    // A link's 64-bit counters alone, by index: a third of what the link's whole description costs the
    // kernel to write, which a route over many next hops asks for every link of it.
    int addCounters(int index)
    {
        if_stats_msg stats {};
        stats.ifindex = static_cast<quint32>(index);
        stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        const int place = finish(begin(RTM_GETSTATS, NLM_F_REQUEST, &stats, sizeof stats));
        m_answers.back().countersOnly = true;
        return place;
    }

    int count() const { return int(m_answers.size()); }
    const Answer& answer(int place) const { return m_answers[size_t(place)]; }
    Answer& answer(int place) { return m_answers[size_t(place)]; }

    // The request bytes of places [from, to), numbered from base on.
    const char* requests(int from, int to, quint32 base, size_t* length)
    {
        for (int place = from; place < to; ++place)
            reinterpret_cast<nlmsghdr*>(m_bytes.data() + m_offsets[size_t(place)])->nlmsg_seq
                = base + quint32(place);
        *length = offset(to) - m_offsets[size_t(from)];
        return m_bytes.data() + m_offsets[size_t(from)];
    }

    // The interface that most of one family's probes, from place first on, leave through; through only
    // when given; 0 when the internet is not reachable that way.
    int carrier(int first, int through) const
    {
        for (int family = 0; family < 2; ++family) {
            QList<int> hops;
            int reached = 0;
            for (int i = 0; i < probesPerFamily; ++i) {
                const Answer& found = answer(first + family * probesPerFamily + i);
                if (!found.unicast || found.hops.isEmpty() || (through > 0 && !found.hops.contains(through)))
                    continue;
                ++reached;
                hops.append(through > 0 ? through : found.hops.first());
            }
            if (reached * 2 > probesPerFamily) {
                return *std::max_element(hops.cbegin(), hops.cend(),
                                         [&hops](int a, int b) { return hops.count(a) < hops.count(b); });
            }
        }
        return 0;
    }

    // Every link the probes from place first on leave by, in the families the internet is reachable in:
    // each next hop of each, in the order first found.
    QList<int> routeLinks(int first) const
    {
        QList<int> links;
        for (int family = 0; family < 2; ++family) {
            QList<int> found;
            int reached = 0;
            for (int i = 0; i < probesPerFamily; ++i) {
                const Answer& route = answer(first + family * probesPerFamily + i);
                if (!route.unicast || route.hops.isEmpty())
                    continue;
                ++reached;
                for (const int hop : route.hops) {
                    if (!found.contains(hop))
                        found.append(hop);
                }
            }
            if (reached * 2 <= probesPerFamily)
                continue;
            for (const int hop : std::as_const(found)) {
                if (!links.contains(hop))
                    links.append(hop);
            }
        }
        return links;
    }

private:
    nlmsghdr* begin(unsigned short type, unsigned short flags, const void* body, size_t length)
    {
        m_offsets.push_back(m_bytes.size());
        m_bytes.resize(m_bytes.size() + NLMSG_SPACE(length) + 64, 0);
        auto* header = reinterpret_cast<nlmsghdr*>(m_bytes.data() + m_offsets.back());
        header->nlmsg_len = static_cast<quint32>(NLMSG_LENGTH(length));
        header->nlmsg_type = type;
        header->nlmsg_flags = flags;
        std::memcpy(NLMSG_DATA(header), body, length);
        return header;
    }

    static void addAttribute(nlmsghdr* header, unsigned short type, const void* data, size_t length)
    {
        auto* attribute
            = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(header) + NLMSG_ALIGN(header->nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
        std::memcpy(RTA_DATA(attribute), data, length);
        header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    }

    int finish(nlmsghdr* header)
    {
        m_bytes.resize(m_offsets.back() + NLMSG_ALIGN(header->nlmsg_len));
        m_answers.emplace_back();
        return int(m_answers.size()) - 1;
    }

    size_t offset(int place) const { return place < count() ? m_offsets[size_t(place)] : m_bytes.size(); }

    std::vector<char> m_bytes;
    std::vector<size_t> m_offsets;
    std::vector<Answer> m_answers;
};

namespace {

void readRoute(const nlmsghdr* message, ConnectionQuery::Answer& answer)
{
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
    if (route->rtm_type != RTN_UNICAST)
        return;
    answer.unicast = true;
    const auto keep = [&answer](int index, unsigned flags) {
        if (index > 0 && index != loopbackIndex && !(flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)))
            answer.hops.append(index);
    };
    int length = int(RTM_PAYLOAD(message));
    for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            int index = 0;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            keep(index, route->rtm_flags);
        } else if (attribute->rta_type == RTA_MULTIPATH) {
            auto* hop = static_cast<rtnexthop*>(RTA_DATA(attribute));
            int hopsLength = int(RTA_PAYLOAD(attribute));
            while (RTNH_OK(hop, hopsLength)) {
                keep(hop->rtnh_ifindex, hop->rtnh_flags);
                hopsLength -= NLMSG_ALIGN(hop->rtnh_len);
                hop = RTNH_NEXT(hop);
            }
        }
    }
}

void readLink(const nlmsghdr* message, ConnectionQuery::Answer& answer)
{
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    answer.index = link->ifi_index;
    answer.flags = link->ifi_flags;
    answer.carriage.wrapping = tunnelType(link->ifi_type) ? wrapped
        : link->ifi_type == ARPHRD_PPP                    ? perhapsWrapped
                                                          : ownLink;
    bool elsewhere = false;
    bool pair = false;
    int length = int(IFLA_PAYLOAD(message));
    for (auto* attribute = IFLA_RTA(link); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFLA_IFNAME) {
            const char* name = static_cast<const char*>(RTA_DATA(attribute));
            answer.name = QByteArray(name, int(strnlen(name, RTA_PAYLOAD(attribute))));
        } else if (attribute->rta_type == IFLA_STATS64
                   && RTA_PAYLOAD(attribute) >= offsetof(rtnl_link_stats64, tx_bytes) + sizeof(__u64)) {
            // The 64-bit counters: they do not wrap in the life of a machine, so a lower reading is a
            // reset, never a wrap.
            rtnl_link_stats64 stats {};
            std::memcpy(&stats, RTA_DATA(attribute), std::min(sizeof stats, size_t(RTA_PAYLOAD(attribute))));
            answer.counters = true;
            answer.received = stats.rx_bytes;
            answer.sent = stats.tx_bytes;
        } else if (attribute->rta_type == IFLA_LINKINFO) {
            int infoLength = int(RTA_PAYLOAD(attribute));
            for (auto* info = static_cast<const rtattr*>(RTA_DATA(attribute)); RTA_OK(info, infoLength);
                 info = RTA_NEXT(info, infoLength)) {
                if (info->rta_type != IFLA_INFO_KIND)
                    continue;
                const char* kind = static_cast<const char*>(RTA_DATA(info));
                const QByteArray named(kind, int(strnlen(kind, RTA_PAYLOAD(info))));
                if (tunnelKind(named))
                    answer.carriage.wrapping = wrapped;
                pair = pair || named == "veth";
            }
        } else if (attribute->rta_type == IFLA_LINK && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            std::memcpy(&answer.carriage.over, RTA_DATA(attribute), sizeof(int));
        } else if (attribute->rta_type == IFLA_LINK_NETNSID) {
            elsewhere = true;
        }
    }
    // A veth's link is its peer, beside it rather than under it; a link over one in another namespace
    // shares no counters with any here.
    if (elsewhere || pair || answer.carriage.over == answer.index)
        answer.carriage.over = 0;
}

void readStats(const nlmsghdr* message, ConnectionQuery::Answer& answer)
{
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(if_stats_msg)))
        return;
    const auto* stats = static_cast<const if_stats_msg*>(NLMSG_DATA(message));
    answer.index = int(stats->ifindex);
    int length = int(message->nlmsg_len - NLMSG_SPACE(sizeof(if_stats_msg)));
    for (auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(stats)
                                                           + NLMSG_ALIGN(sizeof(if_stats_msg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == IFLA_STATS_LINK_64
            && RTA_PAYLOAD(attribute) >= offsetof(rtnl_link_stats64, tx_bytes) + sizeof(__u64)) {
            rtnl_link_stats64 counters {};
            std::memcpy(&counters, RTA_DATA(attribute),
                        std::min(sizeof counters, size_t(RTA_PAYLOAD(attribute))));
            answer.counters = true;
            answer.received = counters.rx_bytes;
            answer.sent = counters.tx_bytes;
        }
    }
}

LinkSample noticesLost()
{
    LinkSample sample;
    sample.kind = LinkSample::Kind::NoticesLost;
    return sample;
}

LinkSample sampleOf(const ConnectionQuery::Answer& answer, LinkSample::Kind kind, bool counted)
{
    LinkSample sample;
    sample.kind = kind;
    sample.index = answer.index;
    sample.name = answer.name;
    sample.hasCounters = answer.counters;
    sample.received = answer.received;
    sample.sent = answer.sent;
    sample.counted = counted;
    return sample;
}

} // namespace

ConnectionQuery::ConnectionQuery(QList<QByteArray> chosenInterfaces)
{
    setChosenInterfaces(chosenInterfaces);
    open();
}

ConnectionQuery::~ConnectionQuery() = default;

bool ConnectionQuery::loopLookedLately(int remaining, int interval, qint64 sinceLast)
{
    // Qt keeps a repeating timer to its times: fired late, it is due again one interval after the time
    // it missed, unless it came more than an interval late, when it is put back an interval from now.
    // The last firing's distance tells the one from the other.
    return remaining >= 0 && interval - remaining <= lookStandsFor && sinceLast <= interval + lookStandsFor;
}

void ConnectionQuery::keep(const LinkSample& sample)
{
    // An index may name another link by now: whether it is a tunnel is asked again, and its name.
    if (sample.kind == LinkSample::Kind::NoticesLost) {
        m_carriages.clear();
        m_names.clear();
    } else if (sample.kind == LinkSample::Kind::Gone) {
        m_carriages.remove(sample.index);
        m_names.remove(sample.index);
    } else {
        if (sample.kind == LinkSample::Kind::Appeared)
            m_carriages.remove(sample.index);
        // A rename is told: the name heard last is the link's.
        if (!sample.name.isEmpty())
            m_names.insert(sample.index, sample.name);
    }
    // Nobody takes them (a query without a counting of bytes): what they told is lost, and said to be.
    if (m_samples.size() >= mostSamplesKept)
        m_samples = {noticesLost()};
    if (sample.kind == LinkSample::Kind::NoticesLost && !m_samples.isEmpty()
        && m_samples.constLast().kind == LinkSample::Kind::NoticesLost)
        return;
    m_samples.append(sample);
}

void ConnectionQuery::heard(const nlmsghdr* message)
{
    if ((message->nlmsg_type != RTM_NEWLINK && message->nlmsg_type != RTM_DELLINK)
        || message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    // IPv6 and bridges tell of their own parts of a link in messages of their family, without counters.
    if (link->ifi_family != AF_UNSPEC)
        return;
    Answer answer;
    readLink(message, answer);
    // A link is told with every change marked when it is registered, here or in the namespace it moved to.
    const LinkSample::Kind kind = message->nlmsg_type == RTM_DELLINK ? LinkSample::Kind::Gone
        : link->ifi_change == ~0U                                    ? LinkSample::Kind::Appeared
                                                                     : LinkSample::Kind::Changed;
    keep(sampleOf(answer, kind, false));
}

QList<LinkSample> ConnectionQuery::linkSamples(bool readNow)
{
    if (readNow && !m_countedLinks.isEmpty() && !m_countedRead && m_socket.valid())
        readCounted();
    m_countedRead = false;
    return std::exchange(m_samples, {});
}

int ConnectionQuery::addReading(Batch& batch, int index) const
{
    // What the link is and how it is named is known until a notice says otherwise: its counters alone.
    return m_carriages.contains(index) && m_names.contains(index) ? batch.addCounters(index)
                                                                  : batch.addLink(QByteArray(), index, true);
}

LinkSample ConnectionQuery::reading(const Answer& answer, bool counted) const
{
    LinkSample sample = sampleOf(answer, LinkSample::Kind::Reading, counted);
    if (answer.countersOnly)
        sample.name = m_names.value(answer.index);
    return sample;
}

void ConnectionQuery::readCounted()
{
    Batch batch;
    QList<int> places;
    for (const int index : std::as_const(m_countedLinks))
        places.append(addReading(batch, index));
    if (!exchange(batch))
        return;
    for (qsizetype i = 0; i < places.size(); ++i) {
        const Answer& answer = batch.answer(places[i]);
        if (answer.counters && answer.index == m_countedLinks[i]) {
            keep(reading(answer, true));
            m_countedRead = true;
        }
    }
}

void ConnectionQuery::noticesWaiting()
{
    if (changed())
        m_fresh = false;
}

void ConnectionQuery::setChosenInterfaces(const QList<QByteArray>& names)
{
    if (names == m_chosen && m_chosenIndexes.size() == names.size())
        return;
    m_chosen = names;
    m_chosenIndexes = QList<int>(names.size(), 0);
    m_fresh = false;
}

bool ConnectionQuery::open()
{
    m_fresh = false;
    if (m_replies.empty())
        m_replies.resize(chunk * replySize);
    m_watch.reset();
    m_socket.reset(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!m_socket.valid())
        return false;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    socklen_t length = sizeof address;
    if (::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        m_socket.reset();
        return false;
    }
    m_port = address.nl_pid;
    // Whatever the links did before this socket was there, it did not hear.
    keep(noticesLost());
    // Whatever can change the answer. A group the kernel does not have (nexthop objects are younger)
    // changes nothing the others would not tell.
    for (const int group : {RTNLGRP_LINK, RTNLGRP_IPV4_ROUTE, RTNLGRP_IPV6_ROUTE, RTNLGRP_IPV4_RULE,
                            RTNLGRP_IPV6_RULE, RTNLGRP_NEXTHOP})
        ::setsockopt(m_socket.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group);
    if (QAbstractEventDispatcher::instance()) {
        m_watch = std::make_unique<QSocketNotifier>(m_socket.get(), QSocketNotifier::Read);
        QObject::connect(m_watch.get(), &QSocketNotifier::activated, m_watch.get(),
                         [this] { noticesWaiting(); });
    }
    return true;
}

bool ConnectionQuery::stillOurs() const
{
    sockaddr_nl address {};
    socklen_t length = sizeof address;
    return ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0
        && length >= sizeof address && address.nl_family == AF_NETLINK && address.nl_pid == m_port;
}

bool ConnectionQuery::lost(int error)
{
    // A number closed behind the query says so; one that another file or socket took since answers as that
    // one does (an end of file, an error no netlink socket gives), and is asked what it is.
    if (error != EBADF && error != ENOTSOCK && stillOurs())
        return false;
    // Closed behind the query's back, by code that closes what it did not open: the number is no longer
    // this socket, and may be another's file by now, so it is let go of without closing it. The loop
    // stops watching it at once; the watch itself may be the one telling, so it goes later.
    if (m_watch) {
        m_watch->setEnabled(false);
        m_watch.release()->deleteLater();
    }
    m_socket.release();
    m_fresh = false;
    return true;
}

bool ConnectionQuery::changed()
{
    bool heard = false;
    mmsghdr headers[chunk];
    for (;;) {
        const int received = receiveWaiting(m_socket.get(), m_replies.data(), headers, chunk);
        // The kernel sends no empty notice: an empty read is the end of another's stream.
        if (received > 0 && headers[0].msg_len > 0) {
            heard = true;
            for (int i = 0; i < received; ++i)
                forEachMessage(m_replies.data() + size_t(i) * replySize, headers[i],
                               [this](nlmsghdr* message) {
                                   // Replies to a batch given up on are not notices.
                                   if (message->nlmsg_pid != m_port)
                                       this->heard(message);
                               });
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        // Notices lost to a full buffer are changes too.
        if (received < 0 && errno == ENOBUFS) {
            heard = true;
            keep(noticesLost());
            continue;
        }
        // So is a socket lost: whatever changed since, it did not hear of.
        const bool quiet = received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!quiet && lost(received < 0 ? errno : 0))
            return true;
        return heard;
    }
}

bool ConnectionQuery::send(Batch& batch, int from, int to, quint32 base)
{
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    size_t length = 0;
    const char* requests = batch.requests(from, to, base, &length);
    ssize_t sent = -1;
    do {
        // A number another stream took since would raise SIGPIPE, which ends the program.
        sent = ::sendto(m_socket.get(), requests, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0)
        return true;
    // A socket closed under the query is opened again, and the requests go out on the new one.
    return lost(errno) && open() && send(batch, from, to, base);
}

int ConnectionQuery::receive(Batch& batch, int from, int to, quint32 base, bool* dropped)
{
    // The kernel answers each request as it takes it in: the replies are there when sendto returns, or
    // were dropped for want of room, and then they will not come.
    mmsghdr headers[chunk];
    int waiting = 0;
    for (int place = from; place < to; ++place)
        waiting += batch.answer(place).answered ? 0 : 1;
    bool waited = false;
    while (waiting > 0) {
        const int received = receiveWaiting(m_socket.get(), m_replies.data(), headers, unsigned(waiting));
        if (received < 0) {
            if (errno == EINTR)
                continue;
            // Notices, or replies, lost to a full buffer: what was missed is asked again.
            if (errno == ENOBUFS) {
                m_fresh = false;
                *dropped = true;
                keep(noticesLost());
                continue;
            }
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && !waited && !*dropped) {
                waited = true;
                pollfd readable {m_socket.get(), POLLIN, 0};
                ::poll(&readable, 1, 200);
                continue;
            }
            break;
        }
        for (int i = 0; i < received; ++i) {
            forEachMessage(m_replies.data() + size_t(i) * replySize, headers[i], [&](nlmsghdr* message) {
                // A notice of a change that came in between: this answer may already be old.
                if (message->nlmsg_pid != m_port) {
                    m_fresh = false;
                    heard(message);
                    return;
                }
                // Replies to an earlier batch that was given up on are passed over.
                const quint32 place = message->nlmsg_seq - base;
                if (place < quint32(from) || place >= quint32(to) || batch.answer(int(place)).answered)
                    return;
                Answer& answer = batch.answer(int(place));
                answer.answered = true;
                --waiting;
                if (message->nlmsg_type == RTM_NEWROUTE)
                    readRoute(message, answer);
                else if (message->nlmsg_type == RTM_NEWLINK)
                    readLink(message, answer);
                else if (message->nlmsg_type == RTM_NEWSTATS)
                    readStats(message, answer);
            });
        }
    }
    return waiting;
}

bool ConnectionQuery::exchange(Batch& batch)
{
    // A socket that could not be had when the program started (no descriptor left) is tried again.
    if (!m_socket.valid() && !open())
        return false;
    const quint32 base = m_sequence + 1;
    m_sequence += quint32(batch.count());
    for (int from = 0; from < batch.count(); from += chunk) {
        const int to = std::min(batch.count(), from + chunk);
        if (!send(batch, from, to, base))
            return false;
        bool dropped = false;
        if (receive(batch, from, to, base, &dropped) == 0)
            continue;
        if (!dropped)
            return false;
        // A receive buffer too small for a whole chunk of replies (the system's default set low) still
        // holds one: those dropped are asked again one at a time.
        for (int place = from; place < to; ++place) {
            dropped = false;
            if (!batch.answer(place).answered
                && (!send(batch, place, place + 1, base)
                    || receive(batch, place, place + 1, base, &dropped) > 0))
                return false;
        }
    }
    return true;
}

bool ConnectionQuery::isConnected(bool loopLookedJustNow)
{
    m_unchanged = false;
    if (!m_socket.valid() && !open()) {
        m_countedIndex = 0;
        return false;
    }
    // The loop reads what came before it looked, before the timers of the same wake; what came after, a
    // poll that comes later than a moment reads itself. The loop gives up a watch of a number closed
    // behind the query's back, and hears of nothing from then on: the poll reads, and finds it lost.
    if ((!m_watch || !m_watch->isEnabled() || !loopLookedJustNow) && changed())
        m_fresh = false;
    if (m_fresh && ++m_sinceAsked < askedAtLeastEvery) {
        m_unchanged = true;
        return m_countedIndex > 0;
    }
    const bool kept = m_fresh;
    const int before = m_countedIndex;
    m_sinceAsked = 0;
    m_fresh = true;
    // Replies lost to a burst of notices are asked for once more before the poll is given up as offline.
    if (!ask() && !(changed(), ask())) {
        m_fresh = false;
        return false;
    }
    // A notice that came among the replies leaves the answer fresh no longer.
    m_unchanged = kept && m_fresh && m_countedIndex == before;
    return m_countedIndex > 0;
}

bool ConnectionQuery::ask()
{
    QList<LinkSample> read;
    if (!askKernel(&read))
        return false;
    for (LinkSample& sample : read) {
        sample.counted = m_countedLinks.contains(sample.index);
        m_countedRead = m_countedRead || sample.counted;
        keep(sample);
    }
    return true;
}

bool ConnectionQuery::askKernel(QList<LinkSample>* read)
{
    const QList<int> before = m_countedLinks;
    m_countedIndex = 0;
    m_countedLinks.clear();
    // An interface renamed keeps its index: the name is looked up again after every change.
    m_namedIndex = 0;
    Batch batch;
    const int probes = batch.addProbes(0);
    QList<int> links;
    QList<int> chosenProbes;
    for (qsizetype i = 0; i < m_chosen.size(); ++i) {
        links.append(batch.addLink(m_chosen[i], 0, m_readsCounters));
        chosenProbes.append(m_chosenIndexes[i] > 0 ? batch.addProbes(m_chosenIndexes[i]) : -1);
    }
    // The bytes the links counted moved up to this asking, whatever it finds, and the other links the
    // internet left by, so that one that counts from now on is read as it begins to: by their indexes,
    // where a chosen one is not read by its name anyway.
    QList<int> byIndex;
    if (m_readsCounters) {
        for (const QList<int>& some : {before, m_routeLinks}) {
            for (const int index : some) {
                if (!byIndex.contains(index) && !m_chosenIndexes.contains(index))
                    byIndex.append(index);
            }
        }
    }
    QList<int> indexPlaces;
    for (const int index : std::as_const(byIndex))
        indexPlaces.append(addReading(batch, index));
    if (!exchange(batch))
        return false;
    const auto take = [this, read](const Answer& answer) {
        if (answer.index <= 0 || !answer.answered)
            return;
        if (!answer.countersOnly)
            m_carriages.insert(answer.index, answer.carriage);
        if (answer.counters && std::none_of(read->cbegin(), read->cend(), [&answer](const LinkSample& one) {
                return one.index == answer.index;
            }))
            read->append(reading(answer, false));
    };
    for (const int link : links)
        take(batch.answer(link));
    for (qsizetype i = 0; i < indexPlaces.size(); ++i) {
        if (batch.answer(indexPlaces[i]).index == byIndex[i])
            take(batch.answer(indexPlaces[i]));
    }
    // A chosen link renamed while up, its name taken by another: it is read by its index, up to here.
    Batch renamed;
    QList<int> renamedLinks;
    QList<int> renamedPlaces;
    for (const int index : before) {
        if (m_chosenIndexes.contains(index)
            && std::none_of(read->cbegin(), read->cend(),
                            [index](const LinkSample& one) { return one.index == index; })) {
            renamedLinks.append(index);
            renamedPlaces.append(renamed.addLink(QByteArray(), index, true));
        }
    }
    if (!renamedPlaces.isEmpty() && exchange(renamed)) {
        for (qsizetype i = 0; i < renamedPlaces.size(); ++i) {
            if (renamed.answer(renamedPlaces[i]).index == renamedLinks[i])
                take(renamed.answer(renamedPlaces[i]));
        }
    }
    const int carrier = batch.carrier(probes, 0);
    if (m_chosen.isEmpty()) {
        m_countedIndex = carrier;
        if (carrier > 0 && m_readsCounters)
            chooseCounted(batch.routeLinks(probes), read);
        else
            m_routeLinks.clear();
        return true;
    }

    // An interface plugged in again has another index: its lookups are made again with the new one.
    Batch again;
    QList<int> againProbes(m_chosen.size(), -1);
    for (qsizetype i = 0; i < m_chosen.size(); ++i) {
        const int index = batch.answer(links[i]).index;
        if (index == m_chosenIndexes[i])
            continue;
        m_chosenIndexes[i] = index;
        chosenProbes[i] = -1;
        if (index > 0)
            againProbes[i] = again.addProbes(index);
    }
    if (again.count() > 0 && !exchange(again))
        return false;
    m_routeLinks.clear();
    if (carrier == 0)
        return true;
    // Every chosen interface that would count carries bytes of the connection: a second modem, or the
    // tunnel beside the modem.
    QList<int> reachedLinks;
    for (qsizetype i = 0; i < m_chosen.size(); ++i) {
        const int index = m_chosenIndexes[i];
        if (index <= 0 || !working(batch.answer(links[i]).flags) || reachedLinks.contains(index))
            continue;
        const bool reached = chosenProbes[i] >= 0
            ? batch.carrier(chosenProbes[i], index) > 0
            : againProbes[i] >= 0 && again.carrier(againProbes[i], index) > 0;
        if (!reached)
            continue;
        if (m_countedIndex == 0) {
            m_countedIndex = index;
            m_namedIndex = index;
            m_countedName = m_chosen[i];
        }
        reachedLinks.append(index);
    }
    if (m_readsCounters)
        chooseCounted(reachedLinks, read);
    return true;
}

void ConnectionQuery::chooseCounted(const QList<int>& routeLinks, QList<LinkSample>* read)
{
    m_routeLinks = routeLinks;
    // Those not read yet, a link the internet has just begun to leave by: what it is, and its counters
    // as it begins to count.
    Batch batch;
    QList<int> unread;
    QList<int> places;
    for (const int index : routeLinks) {
        if (std::any_of(read->cbegin(), read->cend(),
                        [index](const LinkSample& one) { return one.index == index; })
            && m_carriages.contains(index))
            continue;
        unread.append(index);
        places.append(batch.addLink(QByteArray(), index, true));
    }
    if (!places.isEmpty() && exchange(batch)) {
        for (qsizetype i = 0; i < places.size(); ++i) {
            const Answer& answer = batch.answer(places[i]);
            if (!answer.answered || answer.index != unread[i])
                continue;
            m_carriages.insert(answer.index, answer.carriage);
            if (answer.counters)
                read->append(sampleOf(answer, LinkSample::Kind::Reading, false));
        }
    }
    // A link stacked on another (a VLAN's, a macvlan's) has its frames on that one's counters as well:
    // where both carry the internet, the one under it counts them all.
    QList<int> links;
    for (const int index : routeLinks) {
        // A link whose kind could not be asked is not counted: it may be a tunnel.
        if (!m_carriages.contains(index))
            continue;
        const Carriage carriage = m_carriages.value(index);
        if (carriage.wrapping == ownLink && carriage.over > 0 && routeLinks.contains(carriage.over))
            continue;
        links.append(index);
    }
    // A tunnel's packets go out once more, wrapped, over the link under it, which may carry the other
    // family or another next hop: counting both would count them twice. The tunnels alone count, or where
    // there is none, the PPP links alone; what the others carry beside them is lost rather than counted
    // twice.
    char most = ownLink;
    for (const int index : std::as_const(links))
        most = std::max(most, m_carriages.value(index).wrapping);
    for (const int index : std::as_const(links)) {
        if (m_carriages.value(index).wrapping == most)
            m_countedLinks.append(index);
    }
}

QByteArray ConnectionQuery::countedInterface()
{
    if (m_countedIndex <= 0)
        return QByteArray();
    if (m_countedIndex != m_namedIndex) {
        Batch batch;
        const int link = batch.addLink(QByteArray(), m_countedIndex);
        if (!exchange(batch) || batch.answer(link).name.isEmpty())
            return QByteArray();
        m_namedIndex = m_countedIndex;
        m_countedName = batch.answer(link).name;
    }
    return m_countedName;
}

QList<int> ConnectionQuery::linkIndexes()
{
    // A dump of its own rather than the C library's listing, which leaves out a link whose description
    // does not fit its page-sized buffer (an interface given many alternative names): each part is read
    // whole, whatever its size.
    struct
    {
        nlmsghdr header;
        ifinfomsg link;
    } request {};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.link);
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++m_sequence;
    request.link.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_socket.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel)
        < 0)
        return {};
    QList<int> indexes;
    // The kernel sizes the next part of a dump after the room the reader last offered: a room smaller
    // than one link's description would leave that link out of the dump.
    std::vector<char> part(32768);
    for (;;) {
        pollfd readable {m_socket.get(), POLLIN, 0};
        if (::poll(&readable, 1, 1000) <= 0)
            return {};
        const ssize_t size
            = ::recv(m_socket.get(), part.data(), part.size(), MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0 && (errno == EINTR || errno == ENOBUFS || errno == EAGAIN))
            continue;
        if (size < 0)
            return {};
        if (size_t(size) > part.size())
            part.resize(size_t(size));
        const ssize_t got = ::recv(m_socket.get(), part.data(), part.size(), MSG_DONTWAIT);
        if (got < 0)
            continue;
        int length = int(got);
        for (auto* message = reinterpret_cast<nlmsghdr*>(part.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_pid != m_port || message->nlmsg_seq != request.header.nlmsg_seq)
                continue;
            if (message->nlmsg_type == NLMSG_DONE)
                return indexes;
            if (message->nlmsg_type == NLMSG_ERROR)
                return {};
            if (message->nlmsg_type == RTM_NEWLINK)
                indexes.append(static_cast<const ifinfomsg*>(NLMSG_DATA(message))->ifi_index);
        }
    }
}

QList<ConnectionQuery::Interface> ConnectionQuery::interfaces()
{
    QList<Interface> result;
    ConnectionQuery query;
    if (!query.m_socket.valid())
        return result;
    const QList<int> indexes = query.linkIndexes();
    Batch batch;
    const int probes = batch.addProbes(0);
    QList<int> links;
    QList<int> own;
    for (const int index : indexes) {
        links.append(batch.addLink(QByteArray(), index));
        own.append(batch.addProbes(index));
    }
    if (!query.exchange(batch))
        return result;
    const int carrier = batch.carrier(probes, 0);
    for (qsizetype i = 0; i < links.size(); ++i) {
        const Answer& link = batch.answer(links[i]);
        if (link.name.isEmpty())
            continue;
        Interface interface;
        interface.name = link.name;
        interface.up = link.flags & IFF_UP;
        interface.carrier = link.flags & IFF_RUNNING;
        interface.loopback = link.flags & IFF_LOOPBACK;
        interface.defaultRoute = !interface.loopback && batch.carrier(own[i], link.index) > 0;
        interface.internet = !interface.loopback && carrier == link.index;
        result.append(interface);
    }
    return result;
}

#include "ConnectionQuery.h"

#include "FileDescriptor.h"

// The kernel's netlink macros compare the signed length they are given with unsigned fields.
#pragma GCC diagnostic ignored "-Wsign-compare"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Addresses that only a default route leads to: the documentation ranges are routed nowhere else.
constexpr unsigned char documentationV4[4] = {192, 0, 2, 1};
constexpr unsigned char documentationV6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

unsigned interfaceFlags(const QByteArray& name)
{
    if (name.isEmpty() || name.size() >= IFNAMSIZ)
        return 0;
    const FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return 0;
    ifreq request {};
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
    if (::ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0)
        return 0;
    return unsigned(request.ifr_flags) & 0xffffu;
}

QByteArray nameOf(int index)
{
    char name[IF_NAMESIZE + 1] = {};
    return ::if_indextoname(unsigned(index), name) ? QByteArray(name) : QByteArray();
}

bool usable(int index)
{
    const unsigned flags = interfaceFlags(nameOf(index));
    return (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
}

void addAttribute(nlmsghdr* message, unsigned short type, const void* data, size_t length)
{
    auto* attribute
        = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(message) + NLMSG_ALIGN(message->nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), data, length);
    message->nlmsg_len = NLMSG_ALIGN(message->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// The interfaces of the route the kernel would take to the family's documentation address, through the
// given interface only when one is given; empty when that route is not a working default route.
QList<int> defaultRouteInterfaces(int family, int throughIndex)
{
    const FileDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket.valid())
        return {};
    alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(rtmsg)) + 64] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(request);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    header->nlmsg_type = RTM_GETROUTE;
    header->nlmsg_flags = NLM_F_REQUEST;
    header->nlmsg_seq = 1;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
    route->rtm_family = static_cast<unsigned char>(family);
    // The route that matched, as it stands in the table, rather than the path a packet would take.
    route->rtm_flags = RTM_F_FIB_MATCH;
    const bool v4 = family == AF_INET;
    route->rtm_dst_len = v4 ? 32 : 128;
    addAttribute(header, RTA_DST, v4 ? static_cast<const void*>(documentationV4) : documentationV6,
                 v4 ? sizeof documentationV4 : sizeof documentationV6);
    if (throughIndex > 0)
        addAttribute(header, RTA_OIF, &throughIndex, sizeof throughIndex);

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), request, header->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel)
        < 0)
        return {};
    alignas(nlmsghdr) char answer[8192];
    ssize_t length = -1;
    do {
        length = ::recv(socket.get(), answer, sizeof answer, 0);
    } while (length < 0 && errno == EINTR);
    if (length <= 0)
        return {};

    QList<int> found;
    int size = int(length);
    for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, size);
         message = NLMSG_NEXT(message, size)) {
        if (message->nlmsg_type != RTM_NEWROUTE)
            continue;
        const auto* matched = static_cast<const rtmsg*>(NLMSG_DATA(message));
        if (matched->rtm_dst_len != 0 || matched->rtm_type != RTN_UNICAST)
            return {};
        int attributesLength = int(RTM_PAYLOAD(message));
        for (auto* attribute = RTM_RTA(matched); RTA_OK(attribute, attributesLength);
             attribute = RTA_NEXT(attribute, attributesLength)) {
            if (attribute->rta_type == RTA_OIF) {
                found.append(*static_cast<const int*>(RTA_DATA(attribute)));
            } else if (attribute->rta_type == RTA_MULTIPATH) {
                auto* hop = static_cast<rtnexthop*>(RTA_DATA(attribute));
                int hopsLength = int(RTA_PAYLOAD(attribute));
                while (RTNH_OK(hop, hopsLength)) {
                    found.append(hop->rtnh_ifindex);
                    hopsLength -= NLMSG_ALIGN(hop->rtnh_len);
                    hop = RTNH_NEXT(hop);
                }
            }
        }
    }
    return found;
}

// The interface of a working default route, through the given interface only when one is given.
QByteArray workingDefaultRoute(int throughIndex)
{
    for (const int family : {AF_INET, AF_INET6}) {
        for (const int index : defaultRouteInterfaces(family, throughIndex)) {
            if ((throughIndex <= 0 || index == throughIndex) && usable(index))
                return nameOf(index);
        }
    }
    return QByteArray();
}

} // namespace

ConnectionQuery::ConnectionQuery(QList<QByteArray> chosenInterfaces)
    : m_chosen(std::move(chosenInterfaces))
{ }

QByteArray ConnectionQuery::connectedInterface() const
{
    if (m_chosen.isEmpty())
        return workingDefaultRoute(0);
    for (const QByteArray& name : m_chosen) {
        // An interface that is not there now (a modem unplugged) counts as offline.
        const unsigned index = ::if_nametoindex(name.constData());
        if (index == 0)
            continue;
        const QByteArray found = workingDefaultRoute(int(index));
        if (!found.isEmpty())
            return found;
    }
    return QByteArray();
}

QList<ConnectionQuery::Interface> ConnectionQuery::interfaces()
{
    QList<Interface> result;
    struct if_nameindex* all = ::if_nameindex();
    if (!all)
        return result;
    for (const struct if_nameindex* entry = all; entry->if_index != 0; ++entry) {
        Interface interface;
        interface.name = QByteArray(entry->if_name);
        const unsigned flags = interfaceFlags(interface.name);
        interface.up = flags & IFF_UP;
        interface.carrier = flags & IFF_RUNNING;
        interface.loopback = flags & IFF_LOOPBACK;
        interface.defaultRoute = !interface.loopback
            && (!defaultRouteInterfaces(AF_INET, int(entry->if_index)).isEmpty()
                || !defaultRouteInterfaces(AF_INET6, int(entry->if_index)).isEmpty());
        result.append(interface);
    }
    ::if_freenameindex(all);
    return result;
}

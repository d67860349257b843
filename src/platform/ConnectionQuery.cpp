#include "ConnectionQuery.h"

#include <QFile>
#include <QList>

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned routeUp = 0x0001; // RTF_UP
constexpr unsigned routeReject = 0x0200; // RTF_REJECT: an unreachable route leads nowhere

QByteArray readProcFile(const char* path)
{
    // Files under /proc report no size, so they are read to their end.
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

unsigned interfaceFlags(const QString& name)
{
    const QByteArray native = name.toLocal8Bit();
    if (native.isEmpty() || native.size() >= IFNAMSIZ)
        return 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    ifreq request {};
    std::memcpy(request.ifr_name, native.constData(), size_t(native.size()));
    const int result = ::ioctl(fd, SIOCGIFFLAGS, &request);
    ::close(fd);
    return result == 0 ? unsigned(request.ifr_flags) & 0xffffu : 0;
}

bool usable(const QString& name, const ConnectionQuery::InterfaceFlags& flagsOf)
{
    const unsigned flags = flagsOf(name);
    return (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
}

QList<QByteArray> fields(const QByteArray& line)
{
    return line.simplified().split(' ');
}

} // namespace

bool ConnectionQuery::isConnected()
{
    return hasDefaultRoute(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"),
                           interfaceFlags);
}

bool ConnectionQuery::hasDefaultRoute(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes,
                                      const InterfaceFlags& flagsOf)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line names the columns.
    const QList<QByteArray> ipv4 = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < ipv4.size(); ++i) {
        const QList<QByteArray> f = fields(ipv4.at(i));
        if (f.size() < 8)
            continue;
        bool ok = false;
        const unsigned flags = f.at(3).toUInt(&ok, 16);
        if (ok && f.at(1).toUInt(nullptr, 16) == 0 && f.at(7).toUInt(nullptr, 16) == 0 && (flags & routeUp)
            && !(flags & routeReject) && usable(QString::fromLatin1(f.at(0)), flagsOf))
            return true;
    }
    // Destination PrefixLength Source SourcePrefixLength NextHop Metric RefCnt Use Flags Iface
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = fields(line);
        if (f.size() < 10)
            continue;
        bool ok = false;
        const unsigned flags = f.at(8).toUInt(&ok, 16);
        if (ok && f.at(0) == QByteArray(32, '0') && f.at(1) == "00" && (flags & routeUp)
            && !(flags & routeReject) && usable(QString::fromLatin1(f.at(9)), flagsOf))
            return true;
    }
    return false;
}

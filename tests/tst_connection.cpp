#include "platform/ConnectionQuery.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A carrier that comes or goes reaches the routes and the change notices only when the kernel's link watch
// next runs, up to a second later; until then the kernel itself still answers as before. Waits for every
// link's operational state to follow its carrier, so that a row asks what the kernel will answer.
void settleLinks()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        bool settled = true;
        for (const QFileInfo& link :
             QDir(QStringLiteral("/sys/class/net")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile carrierFile(link.filePath() + QStringLiteral("/carrier"));
            QFile stateFile(link.filePath() + QStringLiteral("/operstate"));
            // An interface that is down has no carrier to read.
            if (!carrierFile.open(QIODevice::ReadOnly) || !stateFile.open(QIODevice::ReadOnly))
                continue;
            const bool carrier = carrierFile.readAll().trimmed() == "1";
            const QByteArray state = stateFile.readAll().trimmed();
            const bool running = state == "up" || state == "unknown";
            if (carrier != running)
                settled = false;
        }
        if (settled)
            break;
        QThread::msleep(10);
    }
    // The notices and the routes' flags follow the state within the same run of the link watch.
    QThread::msleep(20);
}

// Between the commands of a row: the query is asked once here, so that what it keeps from one poll to the
// next is put to the test by what follows.
const QString askNow = QStringLiteral("(ask now)");
// What happens to the query's kept socket behind its back: closed by a careless library, or left with a
// receive buffer smaller than its replies.
const QString closeSocket = QStringLiteral("(close the socket)");
// Closed, and its number taken by a stream whose other end is gone: it reads as an end of file at once,
// and writing to it raises SIGPIPE.
const QString replaceSocket = QStringLiteral("(close the socket, its number taken by a dead stream)");
const QString shrinkBuffer = QStringLiteral("(shrink the receive buffer)");
// The commands after it run in the last poll's own wake of the event loop, just before the poll: after the
// loop last looked at the socket, as a change does that comes while the loop's thread is busy with what
// the same wake brought.
const QString inThePollsWake = QStringLiteral("(the rest in the poll's own wake)");

// The query's netlink socket: the only one a row's process keeps open.
int querySocket()
{
    for (int fd = 3; fd < 1024; ++fd) {
        int domain = 0;
        socklen_t length = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_NETLINK)
            return fd;
    }
    return -1;
}

struct Outcome
{
    int status = -1; // 1 connected, 0 offline, anything else a set-up that failed
    QByteArray through;
    QByteArray listedCarrier;
    QList<QByteArray> listedOwnRoute;
};

// Runs ask as the program asks: from a timer of an event loop that watches the query's socket. The timer
// is due already when the loop first looks at the socket, so that the change notices that came before it
// and the timer are told of at the same wake. before runs from a timer of that same wake, just before ask.
void fromEventLoop(const std::function<void()>& ask, const std::function<void()>& before)
{
    QEventLoop loop;
    QTimer first;
    first.setSingleShot(true);
    first.setTimerType(Qt::PreciseTimer);
    QObject::connect(&first, &QTimer::timeout, &loop, before);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        ask();
        loop.quit();
    });
    first.start(1);
    timer.start(1);
    QThread::msleep(5);
    loop.exec();
}

// Runs the query in a network namespace of its own, set up by the given ip commands, with one query kept
// from start to end as the program keeps it; asked directly, or from an event loop.
Outcome connectedIn(const QStringList& commands, const QList<QByteArray>& chosen, bool inEventLoop)
{
    const auto poll = [inEventLoop](
                          const std::function<void()>& ask, const std::function<void()>& before = [] {}) {
        if (inEventLoop) {
            fromEventLoop(ask, before);
        } else {
            before();
            ask();
        }
    };
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // A query that hangs fails its row instead of the whole run.
        ::alarm(60);
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        ConnectionQuery query(chosen);
        QStringList inPollsWake;
        for (const QString& command : commands) {
            if (command == inThePollsWake || !inPollsWake.isEmpty()) {
                inPollsWake.append(command);
            } else if (command == askNow) {
                settleLinks();
                poll([&query] { query.connectedInterface(); });
            } else if (command == closeSocket) {
                ::close(querySocket());
            } else if (command == replaceSocket) {
                const int number = querySocket();
                int pair[2];
                if (::close(number) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0
                    || (pair[0] != number && (::dup2(pair[0], number) != number || ::close(pair[0]) != 0))
                    || ::close(pair[1]) != 0)
                    ::_exit(80);
            } else if (command == shrinkBuffer) {
                const int size = 1;
                ::setsockopt(querySocket(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            } else if (QProcess::execute(QStringLiteral("ip"), command.split(QLatin1Char(' '))) != 0)
                ::_exit(78);
        }
        settleLinks();
        bool connected = false;
        QByteArray report;
        poll(
            [&] {
                connected = query.isConnected();
                report = query.countedInterface() + '\n';
            },
            [&inPollsWake] {
                for (const QString& command : inPollsWake.mid(1)) {
                    if (QProcess::execute(QStringLiteral("ip"), command.split(QLatin1Char(' '))) != 0)
                        ::_exit(78);
                }
            });
        QList<QByteArray> own;
        for (const ConnectionQuery::Interface& interface : ConnectionQuery::interfaces()) {
            if (interface.internet)
                report += interface.name;
            if (interface.defaultRoute)
                own.append(interface.name);
        }
        report += '\n' + own.join(',');
        if (::write(pipe[1], report.constData(), size_t(report.size())) != report.size())
            ::_exit(79);
        ::_exit(connected ? 1 : 0);
    }
    ::close(pipe[1]);
    QByteArray report;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, int(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const QList<QByteArray> lines = report.split('\n');
    if (lines.size() == 3) {
        outcome.through = lines[0];
        outcome.listedCarrier = lines[1];
        if (!lines[2].isEmpty())
            outcome.listedOwnRoute = lines[2].split(',');
    }
    return outcome;
}

} // namespace

// The kernel's own answer, in a namespace of the test's own: which networks count.
class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void decides_data();
    void decides();
    void loopsLookStands_data();
    void loopsLookStands();
    void changeReadByTheLoop_data();
    void changeReadByTheLoop();
    void countsEveryLinkTheInternetLeavesBy_data();
    void countsEveryLinkTheInternetLeavesBy();
};

void TestConnection::initTestCase_data()
{
    QTest::addColumn<bool>("inEventLoop");
    QTest::newRow("asked directly") << false;
    // As the program asks: the loop reads the change notices for the query.
    QTest::newRow("asked from an event loop") << true;
}

void TestConnection::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("network namespaces need root here");
    if (connectedIn({}, {}, false).status == 77)
        QSKIP("cannot make a network namespace here");
}

void TestConnection::decides_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QList<QByteArray>>("chosen");
    // The interface counted on, empty for offline; and the one the settings page marks as the internet's.
    QTest::addColumn<QByteArray>("through");
    QTest::addColumn<QByteArray>("carrier");

    // A veth pair stands in for every kind of link; it has a carrier while both of its ends are up.
    const auto link = [](const QString& name) {
        return QStringList {QStringLiteral("link add %1 type veth peer name %1p").arg(name),
                            QStringLiteral("link set %1p up").arg(name),
                            QStringLiteral("link set %1 up").arg(name)};
    };
    const auto withoutCarrier = [](const QString& name) {
        return QStringList {QStringLiteral("link add %1 type veth peer name %1p").arg(name),
                            QStringLiteral("link set %1 up").arg(name)};
    };
    const auto lines = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(';')); };
    // The physical link with its gateway, in either family.
    const QStringList eth4 = link(QStringLiteral("eth0"))
        + lines("addr add 10.0.0.2/24 dev eth0;route add default via 10.0.0.1 dev eth0");
    const QStringList eth6 = link(QStringLiteral("eth0"))
        + lines("-6 addr add fd00::2/64 dev eth0 nodad;-6 route add default via fd00::1 dev eth0");
    // A full-tunnel VPN: the address space in two halves through the tunnel, beside the default route.
    const QStringList vpn4
        = link(QStringLiteral("tun0")) + lines("route add 0.0.0.0/1 dev tun0;route add 128.0.0.0/1 dev tun0");
    const QStringList vpn6
        = link(QStringLiteral("tun0")) + lines("-6 route add ::/1 dev tun0;-6 route add 8000::/1 dev tun0");
    // A VPN of the other kind: its default in a table of its own, which a rule sends everything to.
    const auto policy = [&lines](const char* family) {
        return lines(QStringLiteral("%1 route add default dev wg0 table 51820;"
                                    "%1 rule add not fwmark 51820 table 51820;"
                                    "%1 rule add table main suppress_prefixlength 0")
                         .arg(QString::fromLatin1(family))
                         .toUtf8()
                         .constData());
    };
    const QByteArray eth0("eth0");
    const QByteArray tun0("tun0");
    const QByteArray none;
    const QList<QByteArray> any;

    QTest::newRow("no routes") << lines("link set lo up") << any << none << none;

    QTest::newRow("IPv4 default via a gateway") << eth4 << any << eth0 << eth0;
    QTest::newRow("IPv6-only default via a gateway") << eth6 << any << eth0 << eth0;
    QTest::newRow("IPv4 full-tunnel VPN beside the default") << eth4 + vpn4 << any << tun0 << tun0;
    QTest::newRow("IPv6 full-tunnel VPN beside the default") << eth6 + vpn6 << any << tun0 << tun0;
    QTest::newRow("IPv4 full-tunnel VPN, only its server's /32 through the gateway")
        << link(QStringLiteral("eth0"))
            + lines("addr add 10.0.0.2/24 dev eth0;route add 198.51.100.7/32 via 10.0.0.1 dev eth0") + vpn4
        << any << tun0 << tun0;
    QTest::newRow("IPv6 full-tunnel VPN, only its server's /128 through the gateway")
        << link(QStringLiteral("eth0"))
            + lines(
                "-6 addr add fd00::2/64 dev eth0 nodad;-6 route add 2001:db8:7::7/128 via fd00::1 dev eth0")
            + vpn6
        << any << tun0 << tun0;
    QTest::newRow("IPv4 local network numbered 192.0.2.0/24") << link(QStringLiteral("eth0"))
            + lines("addr add 192.0.2.10/24 dev eth0;route add default via 192.0.2.1 dev eth0")
                                                              << any << eth0 << eth0;
    QTest::newRow("IPv6 local network numbered inside 2001:db8::/32") << link(QStringLiteral("eth0"))
            + lines("-6 addr add 2001:db8:1::10/64 dev eth0 nodad;-6 route add default via 2001:db8:1::1 dev "
                    "eth0") << any << eth0 << eth0;
    QTest::newRow("IPv4 blackhole 192.0.2.0/24 beside the default")
        << eth4 + lines("route add blackhole 192.0.2.0/24") << any << eth0 << eth0;
    QTest::newRow("IPv6 blackhole 2001:db8::/32 beside the default")
        << eth6 + lines("-6 route add blackhole 2001:db8::/32") << any << eth0 << eth0;
    QTest::newRow("IPv4 point-to-point default, no gateway")
        << link(QStringLiteral("ppp0")) + lines("route add default dev ppp0") << any << QByteArray("ppp0")
        << QByteArray("ppp0");
    QTest::newRow("IPv6 point-to-point default, no gateway")
        << link(QStringLiteral("ppp0")) + lines("-6 route add default dev ppp0") << any << QByteArray("ppp0")
        << QByteArray("ppp0");
    QTest::newRow("IPv4 default in a policy-routing table")
        << eth4 + link(QStringLiteral("wg0")) + policy("-4") << any << QByteArray("wg0") << QByteArray("wg0");
    QTest::newRow("IPv6 default in a policy-routing table")
        << eth6 + link(QStringLiteral("wg0")) + policy("-6") << any << QByteArray("wg0") << QByteArray("wg0");

    QTest::newRow("IPv4 local network only")
        << link(QStringLiteral("eth0")) + lines("addr add 192.168.7.2/24 dev eth0") << any << none << none;
    QTest::newRow("IPv6 local network only")
        << link(QStringLiteral("eth0")) + lines("-6 addr add 2001:db8:1::10/64 dev eth0 nodad") << any << none
        << none;
    // Many routes of a local network or two, none of them reaching the internet.
    QStringList many = link(QStringLiteral("eth0"));
    for (int i = 0; i < 50; ++i)
        many.append(QStringLiteral("route add 10.%1.0.0/16 dev eth0").arg(i));
    many.append(QStringLiteral("route add 109.0.0.0/8 dev eth0"));
    QTest::newRow("many local routes, one of them over a public range") << many << any << none << none;
    for (const char* type : {"blackhole", "unreachable", "prohibit"}) {
        for (const char* family : {"-4", "-6"}) {
            QTest::addRow("%s %s default (a kill switch)", family, type) << link(QStringLiteral("eth0"))
                    + QStringList {QStringLiteral("%1 route add %2 default")
                                       .arg(QLatin1String(family), QLatin1String(type))}
                                                                         << any << none << none;
        }
    }
    QTest::newRow("IPv4 default through a link without carrier") << withoutCarrier(QStringLiteral("eth0"))
            + lines("route add default dev eth0") << any << none << none;
    QTest::newRow("IPv6 default through a link without carrier")
        << withoutCarrier(QStringLiteral("eth0")) + lines("-6 route add default dev eth0") << any << none
        << none;
    QTest::newRow("a default route through the loopback")
        << lines("link set lo up;route add default dev lo") << any << none << none;
    QTest::newRow("a multipath default, one of its links without carrier")
        << withoutCarrier(QStringLiteral("eth0")) + link(QStringLiteral("eth1"))
            + lines("route add default nexthop dev eth0 nexthop dev eth1")
        << any << QByteArray("eth1") << QByteArray("eth1");
    QTest::newRow("the kill switch's blackhole replaces the VPN")
        << eth4 + vpn4 + QStringList {askNow} + lines("link del tun0;route replace blackhole default") << any
        << none << none;

    // An answer is kept only until the links, routes or rules change.
    QTest::newRow("the link loses its carrier after an answer")
        << eth4 + QStringList {askNow} + lines("link set eth0p down") << any << none << none;
    QTest::newRow("the default route removed after an answer")
        << eth4 + QStringList {askNow} + lines("route del default") << any << none << none;
    // A change the loop had not heard of yet when the poll came: the notice came after the loop looked.
    QTest::newRow("the default route removed in the poll's own wake")
        << eth4 + QStringList {askNow, inThePollsWake} + lines("route del default") << any << none << none;
    QTest::newRow("an IPv6 default route added in the poll's own wake") << link(QStringLiteral("eth0"))
            + QStringList {askNow, inThePollsWake}
            + lines("-6 route add default dev eth0") << any << eth0 << eth0;
    QTest::newRow("an IPv6 default route added after an answer")
        << link(QStringLiteral("eth0")) + QStringList {askNow} + lines("-6 route add default dev eth0") << any
        << eth0 << eth0;
    QTest::newRow("the VPN's rule added after an answer")
        << eth4 + link(QStringLiteral("wg0")) + lines("route add default dev wg0 table 51820")
            + QStringList {askNow} + lines("rule add not fwmark 51820 table 51820")
        << any << QByteArray("wg0") << QByteArray("wg0");
    QTest::newRow("an interface with a non-ASCII name")
        << link(QStringLiteral("wlän0")) + lines("route add default dev wlän0") << any
        << QByteArray("wl\xc3\xa4n0") << QByteArray("wl\xc3\xa4n0");

    // What the program cannot rule out: a socket closed behind its back, a buffer too small for a batch.
    QTest::newRow("the query's socket closed after an answer, then the default removed")
        << eth4 + QStringList {askNow, closeSocket} + lines("route del default") << any << none << none;
    // More notices than the buffer holds: the last of them, the one that matters, is lost.
    QStringList flood = eth4 + QStringList {askNow, shrinkBuffer};
    for (int i = 0; i < 40; ++i)
        flood.append(QStringLiteral("route add 10.%1.0.0/16 dev eth0").arg(i + 1));
    flood.append(QStringLiteral("route del default"));
    QTest::newRow("notices lost to a full buffer, the default removed among them")
        << flood << any << none << none;
    QTest::newRow("the query's socket number taken by a dead stream, then the default removed")
        << eth4 + QStringList {askNow, replaceSocket} + lines("route del default") << any << none << none;
    QTest::newRow("a receive buffer that holds one reply at a time")
        << eth4 + QStringList {shrinkBuffer} << any << eth0 << eth0;
    QTest::newRow("the counted interface renamed")
        << eth4 + QStringList {askNow}
            + lines(
                "link set eth0 down;link set eth0 name wan0;link set wan0 up;route add default via 10.0.0.1 "
                "dev wan0")
        << any << QByteArray("wan0") << QByteArray("wan0");

    // Chosen interfaces: the paid link is what the user chose.
    const QStringList lan = link(QStringLiteral("lan0"));
    const QStringList modem = link(QStringLiteral("modem0"));
    const QList<QByteArray> onlyModem {"modem0"};
    const QByteArray modem0("modem0");
    const QStringList vpnOverModem = modem + lines("route add default dev modem0") + vpn4;
    QTest::newRow("the modem chosen under a full-tunnel VPN") << vpnOverModem << onlyModem << modem0 << tun0;
    QTest::newRow("the modem chosen under an IPv6 full-tunnel VPN")
        << modem + lines("-6 route add default dev modem0") + vpn6 << onlyModem << modem0 << tun0;
    QTest::newRow("the tunnel chosen under a full-tunnel VPN")
        << vpnOverModem << QList<QByteArray> {tun0} << tun0 << tun0;
    QTest::newRow("the tunnel chosen, the VPN down")
        << vpnOverModem + lines("route del 0.0.0.0/1;route del 128.0.0.0/1") << QList<QByteArray> {tun0}
        << none << modem0;
    QTest::newRow("the modem chosen, its default under a kill switch's blackhole")
        << modem + lines("route add default dev modem0 metric 100;route add blackhole default metric 1")
        << onlyModem << none << none;
    QTest::newRow("a link without carrier chosen")
        << withoutCarrier(QStringLiteral("lan0")) + modem + lines("route add default dev modem0")
        << QList<QByteArray> {"lan0"} << none << modem0;
    QTest::newRow("the modem chosen, the route goes through the LAN")
        << lan + modem + lines("route add default dev lan0") << onlyModem << none << QByteArray("lan0");
    QTest::newRow("the modem chosen, the route goes through it")
        << lan + modem + lines("route add default dev modem0") << onlyModem << modem0 << modem0;
    QTest::newRow("the modem chosen behind a better LAN route")
        << lan + modem + lines("route add default dev lan0 metric 10;route add default dev modem0 metric 20")
        << onlyModem << modem0 << QByteArray("lan0");
    // Its description longer than a reply's room: many long alternative names.
    QStringList named = modem + lines("route add default dev modem0");
    for (int i = 0; i < 40; ++i)
        named.append(
            QStringLiteral("link property add dev modem0 altname modem%1").arg(i, 100, 10, QLatin1Char('0')));
    QTest::newRow("the modem chosen, with many long alternative names")
        << named << onlyModem << modem0 << modem0;
    QTest::newRow("the chosen modem unplugged")
        << lan + lines("route add default dev lan0") << onlyModem << none << QByteArray("lan0");
    QTest::newRow("the chosen modem plugged in again") << lan + modem + lines("route add default dev modem0")
            + QStringList {askNow} + lines("link del modem0;route add default dev lan0")
            + QStringList {askNow} + modem + lines("route del default;route add default dev modem0")
                                                       << onlyModem << modem0 << modem0;
}

void TestConnection::decides()
{
    QFETCH(QStringList, commands);
    QFETCH(QList<QByteArray>, chosen);
    QFETCH(QByteArray, through);
    QFETCH(QByteArray, carrier);
    QFETCH_GLOBAL(bool, inEventLoop);
    const Outcome outcome = connectedIn(commands, chosen, inEventLoop);
    QCOMPARE(outcome.status, through.isEmpty() ? 0 : 1);
    QCOMPARE(outcome.through, through);
    QCOMPARE(outcome.listedCarrier, carrier);
    // What would count, chosen, the settings page shows as having a route of its own.
    if (!through.isEmpty())
        QVERIFY2(outcome.listedOwnRoute.contains(through), outcome.listedOwnRoute.join(',').constData());
}

void TestConnection::loopsLookStands_data()
{
    QTest::addColumn<int>("remaining");
    QTest::addColumn<qint64>("sinceLast");
    QTest::addColumn<bool>("stands");
    QTest::newRow("on time") << 1000 << qint64(1000) << true;
    QTest::newRow("on time after a late tick") << 1000 << qint64(997) << true;
    QTest::newRow("a millisecond late") << 999 << qint64(1001) << true;
    QTest::newRow("late: something ran in the wake first") << 990 << qint64(1010) << false;
    // Qt puts a timer that came more than an interval late back an interval from its firing.
    QTest::newRow("put back after a long hold") << 1000 << qint64(2600) << false;
    QTest::newRow("already due again") << 0 << qint64(1999) << false;
}

void TestConnection::loopsLookStands()
{
    QFETCH(int, remaining);
    QFETCH(qint64, sinceLast);
    QTEST(ConnectionQuery::loopLookedLately(remaining, 1000, sinceLast), "stands");
}

void TestConnection::changeReadByTheLoop_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("socketClosed");
    QTest::addColumn<bool>("connected");
    QTest::newRow("the default route removed") << QStringLiteral("route del default") << false << false;
    QTest::newRow("the link loses its carrier") << QStringLiteral("link set eth0p down") << false << false;
    QTest::newRow("a route of the local network added")
        << QStringLiteral("route add 10.9.0.0/16 dev eth0") << false << true;
    // The loop stops watching a number closed behind the query's back, and hears of nothing more.
    QTest::newRow("the default route removed after the socket was closed")
        << QStringLiteral("route del default") << true << false;
}

// A poll that goes by the loop's look makes no call of its own: a change the loop read before it is
// what it answers by.
void TestConnection::changeReadByTheLoop()
{
    QFETCH(QString, change);
    QFETCH(bool, socketClosed);
    QFETCH(bool, connected);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        const QStringList setUp {QStringLiteral("link add eth0 type veth peer name eth0p"),
                                 QStringLiteral("link set eth0p up"), QStringLiteral("link set eth0 up"),
                                 QStringLiteral("addr add 10.0.0.2/24 dev eth0"),
                                 QStringLiteral("route add default via 10.0.0.1 dev eth0")};
        for (const QString& command : setUp) {
            if (QProcess::execute(QStringLiteral("ip"), command.split(QLatin1Char(' '))) != 0)
                ::_exit(78);
        }
        settleLinks();
        ConnectionQuery query;
        if (!query.isConnected())
            ::_exit(79);
        // A quiet while: the kept answer stands and says that nothing changed.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        if (!query.isConnected(true) || !query.unchanged())
            ::_exit(80);
        if (socketClosed) {
            ::close(querySocket());
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (QProcess::execute(QStringLiteral("ip"), change.split(QLatin1Char(' '))) != 0)
            ::_exit(78);
        settleLinks();
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        const bool answer = query.isConnected(true);
        // Heard of, a change is one even where the answer stays.
        ::_exit(query.unchanged() ? 81 : answer ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    QCOMPARE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, connected ? 1 : 0);
}

namespace {

// A tun device held open by the row's process, as a VPN's daemon holds its tunnel: it has a carrier while
// it is up.
const QString tunDevice = QStringLiteral("(a tun device tun7)");

bool openTun()
{
    const int device = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request {};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "tun7", IFNAMSIZ - 1);
    return device >= 0 && ::ioctl(device, TUNSETIFF, &request) == 0;
}

} // namespace

void TestConnection::countsEveryLinkTheInternetLeavesBy_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QList<QByteArray>>("chosen");
    // The links the last asking read as counted, by name, in alphabetical order.
    QTest::addColumn<QByteArray>("counted");

    const auto link = [](const QString& name) {
        return QStringList {QStringLiteral("link add %1 type veth peer name %1p").arg(name),
                            QStringLiteral("link set %1p up").arg(name),
                            QStringLiteral("link set %1 up").arg(name)};
    };
    const auto lines = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(';')); };
    const QStringList two = link(QStringLiteral("eth0")) + link(QStringLiteral("eth1"));
    const QStringList v4 = lines("addr add 10.0.0.2/24 dev eth0;route add default via 10.0.0.1 dev eth0");
    const QStringList v6eth1
        = lines("-6 addr add fd01::2/64 dev eth1 nodad;-6 route add default via fd01::1 dev eth1");
    const QStringList v6eth0
        = lines("-6 addr add fd00::2/64 dev eth0 nodad;-6 route add default via fd00::1 dev eth0");
    // A VPN's tunnel for IPv4, by halves of the address space, beside the default routes.
    const QStringList tun4 = QStringList {tunDevice}
        + lines("link set tun7 up;route add 0.0.0.0/1 dev tun7;route add 128.0.0.0/1 dev tun7");
    const QStringList tun6 = QStringList {tunDevice}
        + lines("link set tun7 up;-6 route add ::/1 dev tun7;-6 route add 8000::/1 dev tun7");
    const QList<QByteArray> any;

    QTest::newRow("offline") << link(QStringLiteral("eth0")) << any << QByteArray();
    QTest::newRow("IPv4 by one link, IPv6 by another") << two + v4 + v6eth1 << any << QByteArray("eth0,eth1");
    QTest::newRow("both families by one link, read once") << two + v4 + v6eth0 << any << QByteArray("eth0");
    QTest::newRow("a local network beside the default is not counted")
        << two + v4 + lines("addr add 192.168.7.2/24 dev eth1") << any << QByteArray("eth0");
    QTest::newRow("an IPv4 default over two next hops")
        << two + lines("route add default nexthop dev eth0 nexthop dev eth1") << any
        << QByteArray("eth0,eth1");
    QTest::newRow("an IPv6 default over two next hops") << two
            + lines("-6 addr add fd00::2/64 dev eth0 nodad;-6 addr add fd01::2/64 dev eth1 nodad;"
                    "-6 route add default nexthop via fd00::1 dev eth0 nexthop via fd01::1 dev eth1")
                                                        << any << QByteArray("eth0,eth1");
    QTest::newRow("a next hop without carrier is not counted")
        << two + lines("route add default nexthop dev eth0 nexthop dev eth1;link set eth1p down") << any
        << QByteArray("eth0");
    QTest::newRow("the second family's link comes after the first counted")
        << two + v4 + QStringList {askNow} + v6eth1 << any << QByteArray("eth0,eth1");
    QTest::newRow("the second family's link goes") << two + v4 + v6eth1 + QStringList {askNow}
            + lines("-6 route del default") << any << QByteArray("eth0");
    QTest::newRow("a counted link renamed while up: read under its new name") << two + v4 + v6eth1
            + QStringList {askNow} + lines("link set eth1 name wan1") << any << QByteArray("eth0,wan1");
    // The bridge's ports carry its frames too.
    QTest::newRow("a bridge over two links: the bridge alone") << two
            + lines("link add br0 type bridge;link set eth0 master br0;link set eth1 master br0;"
                    "link set br0 up;addr add 10.0.0.2/24 dev br0;route add default via 10.0.0.1 dev br0")
                                                               << any << QByteArray("br0");
    // What a tunnel carries goes over the link under it once more: the tunnel alone counts.
    QTest::newRow("a tun device for IPv4, IPv6 by the modem")
        << two + v4 + v6eth0 + tun4 << any << QByteArray("tun7");
    QTest::newRow("a tun device for IPv6, IPv4 by the modem")
        << two + v4 + v6eth0 + tun6 << any << QByteArray("tun7");
    QTest::newRow("a tun device comes up beside the modem counted")
        << two + v4 + v6eth0 + QStringList {askNow} + tun4 << any << QByteArray("tun7");
    QTest::newRow("a tunnel's routes go: the modem counts again") << two + v4 + v6eth0 + tun4
            + QStringList {askNow} + lines("route del 0.0.0.0/1;route del 128.0.0.0/1")
                                                                  << any << QByteArray("eth0");
    // A macvlan's frames are on its lower link's counters too.
    const QStringList stacked = link(QStringLiteral("eth0"))
        + lines("link add link eth0 name mv0 type macvlan;link set mv0 up;addr add 10.0.0.2/24 dev mv0");
    QTest::newRow("IPv4 by a macvlan, IPv6 by the link under it: the link under it alone")
        << stacked + lines("route add default via 10.0.0.1 dev mv0") + v6eth0 << any << QByteArray("eth0");
    QTest::newRow("the internet by a macvlan alone")
        << stacked + lines("route add default via 10.0.0.1 dev mv0") << any << QByteArray("mv0");
    QTest::newRow("a default over a macvlan and the link under it: the link under it alone")
        << stacked + lines("route add default nexthop dev mv0 nexthop dev eth0") << any << QByteArray("eth0");
    // A veth is no tunnel, whatever its name.
    QTest::newRow("a link named like a tunnel is counted as any other")
        << two + v6eth1 + link(QStringLiteral("tun0"))
            + lines("route add 0.0.0.0/1 dev tun0;route add 128.0.0.0/1 dev tun0")
        << any << QByteArray("eth1,tun0");

    const QStringList modems = link(QStringLiteral("modem0")) + link(QStringLiteral("modem1"))
        + lines("route add default dev modem0 metric 10;route add default dev modem1 metric 20");
    const QList<QByteArray> both {"modem0", "modem1"};
    QTest::newRow("two chosen, both online") << modems << both << QByteArray("modem0,modem1");
    QTest::newRow("two chosen, one without carrier")
        << modems + lines("link set modem1p down") << both << QByteArray("modem0");
    QTest::newRow("two chosen, one down")
        << modems + lines("link set modem0 down") << both << QByteArray("modem1");
    QTest::newRow("a chosen one not there")
        << modems << QList<QByteArray> {"modem0", "wwan0"} << QByteArray("modem0");
    QTest::newRow("the modem and its tunnel chosen: the tunnel alone")
        << modems + tun4 << QList<QByteArray> {"modem0", "tun7"} << QByteArray("tun7");
    QTest::newRow("the modem chosen under a tunnel")
        << modems + tun4 << QList<QByteArray> {"modem0"} << QByteArray("modem0");
}

void TestConnection::countsEveryLinkTheInternetLeavesBy()
{
    QFETCH(QStringList, commands);
    QFETCH(QList<QByteArray>, chosen);
    QFETCH(QByteArray, counted);
    int pipe[2];
    QVERIFY(::pipe(pipe) == 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::alarm(60);
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        ConnectionQuery query(chosen);
        for (const QString& command : commands) {
            if (command == askNow) {
                settleLinks();
                query.isConnected();
            } else if (command == tunDevice) {
                if (!openTun())
                    ::_exit(76);
            } else if (QProcess::execute(QStringLiteral("ip"), command.split(QLatin1Char(' '))) != 0)
                ::_exit(78);
        }
        settleLinks();
        query.linkSamples(false);
        query.isConnected();
        // Each link counted is read once, by the asking itself, as it stands after it.
        QList<QByteArray> names;
        for (const LinkSample& sample : query.linkSamples(false)) {
            if (sample.kind == LinkSample::Kind::Reading && sample.counted)
                names.append(sample.name);
        }
        if (names.size() != query.countedLinks().size())
            ::_exit(80);
        std::sort(names.begin(), names.end());
        const QByteArray report = names.join(',');
        if (::write(pipe[1], report.constData(), size_t(report.size())) != report.size())
            ::_exit(79);
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray report;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, int(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QCOMPARE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    QCOMPARE(report, counted);
}

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"

#include "platform/ConnectionQuery.h"

#include <QTest>

#include <net/if.h>

namespace {

const QByteArray ipv4Header
    = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

QByteArray ipv4Route(const char* iface, const char* destination, const char* flags, const char* mask)
{
    return QByteArray(iface) + '\t' + destination + "\t0101A8C0\t" + flags + "\t0\t0\t100\t" + mask
        + "\t0\t0\t0\n";
}

QByteArray ipv6Route(const char* destination, const char* prefix, const char* flags, const char* iface)
{
    return QByteArray(destination) + ' ' + prefix + " 00000000000000000000000000000000 00 "
        + "fe800000000000000000000000000001 00000400 00000001 00000000 " + flags + ' ' + iface + '\n';
}

const char* const zero6 = "00000000000000000000000000000000";
constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void decides_data();
    void decides();
};

void TestConnection::decides_data()
{
    QTest::addColumn<QByteArray>("ipv4");
    QTest::addColumn<QByteArray>("ipv6");
    QTest::addColumn<unsigned>("ethFlags");
    QTest::addColumn<bool>("connected");
    const QByteArray loopbackOnly = ipv6Route("00000000000000000000000000000001", "80", "80200001", "lo");
    QTest::newRow("no routes") << ipv4Header << QByteArray() << upRunning << false;
    QTest::newRow("IPv4 default route") << ipv4Header + ipv4Route("eth0", "00000000", "0003", "00000000")
                                        << QByteArray() << upRunning << true;
    QTest::newRow("IPv4 default route, interface down")
        << ipv4Header + ipv4Route("eth0", "00000000", "0003", "00000000") << QByteArray() << unsigned(IFF_UP)
        << false;
    QTest::newRow("IPv4 local network only") << ipv4Header + ipv4Route("eth0", "0001A8C0", "0001", "00FFFFFF")
                                             << QByteArray() << upRunning << false;
    QTest::newRow("IPv4 default route not up")
        << ipv4Header + ipv4Route("eth0", "00000000", "0002", "00000000") << QByteArray() << upRunning
        << false;
    QTest::newRow("IPv6 default route")
        << ipv4Header << loopbackOnly + ipv6Route(zero6, "00", "00450003", "eth0") << upRunning << true;
    QTest::newRow("IPv6 unreachable default on loopback")
        << ipv4Header << loopbackOnly + ipv6Route(zero6, "00", "00200200", "lo") << upRunning << false;
    QTest::newRow("IPv6 default through a missing interface")
        << ipv4Header << ipv6Route(zero6, "00", "00450003", "wlan9") << upRunning << false;
    QTest::newRow("nonsense") << QByteArray("garbage\n\n\t\t\n") << QByteArray("x y z\n") << upRunning
                              << false;
}

void TestConnection::decides()
{
    QFETCH(QByteArray, ipv4);
    QFETCH(QByteArray, ipv6);
    QFETCH(unsigned, ethFlags);
    const auto flagsOf = [ethFlags](const QString& name) -> unsigned {
        if (name == QLatin1String("eth0"))
            return ethFlags;
        if (name == QLatin1String("lo"))
            return IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
        return 0;
    };
    QTEST(ConnectionQuery::hasDefaultRoute(ipv4, ipv6, flagsOf), "connected");
}

QTEST_APPLESS_MAIN(TestConnection)
#include "tst_connection.moc"

#include "platform/ConnectionQuery.h"

#include <QProcess>
#include <QTest>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the query in a network namespace of its own, set up by the given ip commands: 1 connected,
// 0 offline, anything else a set-up that failed.
int connectedIn(const QStringList& commands, const QList<QByteArray>& chosen)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        for (const QString& command : commands) {
            if (QProcess::execute(QStringLiteral("ip"), command.split(QLatin1Char(' '))) != 0)
                ::_exit(78);
        }
        ::_exit(ConnectionQuery(chosen).isConnected() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The kernel's own answer, in a namespace of the test's own: which routes and interfaces count.
class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decides_data();
    void decides();
};

void TestConnection::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("network namespaces need root here");
    if (connectedIn({}, {}) == 77)
        QSKIP("cannot make a network namespace here");
}

void TestConnection::decides_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QList<QByteArray>>("chosen");
    QTest::addColumn<bool>("connected");
    // A veth pair has a carrier while both of its ends are up.
    const auto veth = [](const QString& name) {
        return QStringList {QStringLiteral("link add %1 type veth peer name %1p").arg(name),
                            QStringLiteral("link set %1p up").arg(name),
                            QStringLiteral("link set %1 up").arg(name)};
    };
    const QStringList lan = veth(QStringLiteral("lan0"));
    const QStringList modem = veth(QStringLiteral("modem0"));
    const QString viaLan = QStringLiteral("route add default dev lan0");
    const QString viaModem = QStringLiteral("route add default dev modem0");
    const QList<QByteArray> any;
    const QList<QByteArray> onlyModem {"modem0"};

    QTest::newRow("no routes") << QStringList {QStringLiteral("link set lo up")} << any << false;
    QTest::newRow("IPv4 default route") << lan + QStringList {viaLan} << any << true;
    QTest::newRow("IPv6 default route")
        << lan + QStringList {QStringLiteral("-6 route add default dev lan0")} << any << true;
    QTest::newRow("local network only")
        << lan + QStringList {QStringLiteral("addr add 192.168.7.2/24 dev lan0")} << any << false;
    QTest::newRow("default route without a carrier")
        << QStringList {QStringLiteral("link add qa0 type veth peer name qb0"),
                        QStringLiteral("link set qa0 up"), QStringLiteral("route add default dev qa0")}
        << any << false;
    QTest::newRow("unreachable default route")
        << lan + QStringList {QStringLiteral("route add unreachable default")} << any << false;
    QTest::newRow("interface with a non-ASCII name")
        << veth(QStringLiteral("wlän0")) + QStringList {QStringLiteral("route add default dev wlän0")}
        << QList<QByteArray> {"wl\xc3\xa4n0"} << true;
    QTest::newRow("only the modem counts, the route goes through the LAN")
        << lan + modem + QStringList {viaLan} << onlyModem << false;
    QTest::newRow("only the modem counts, the route goes through it")
        << lan + modem + QStringList {viaModem} << onlyModem << true;
    QTest::newRow("the modem behind a better LAN route counts") << lan + modem
            + QStringList {QStringLiteral("route add default dev lan0 metric 10"),
                           QStringLiteral("route add default dev modem0 metric 20")}
                                                                << onlyModem << true;
    QTest::newRow("the chosen modem is unplugged") << lan + QStringList {viaLan} << onlyModem << false;
    // With many other routes in the table the answer is the same: only default routes count.
    QStringList many = lan;
    for (int i = 0; i < 50; ++i)
        many.append(QStringLiteral("route add 10.%1.0.0/16 dev lan0").arg(i));
    QTest::newRow("many routes, none of them default") << many << any << false;
}

void TestConnection::decides()
{
    QFETCH(QStringList, commands);
    QFETCH(QList<QByteArray>, chosen);
    QFETCH(bool, connected);
    QCOMPARE(connectedIn(commands, chosen), connected ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"

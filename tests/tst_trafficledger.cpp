#include "core/TrafficLedger.h"

#include <QTest>

#include <limits>

namespace {

// One step of a script: what the kernel said of a link, or the connection gone.
struct Step
{
    LinkSample sample;
    bool endStretch = false;
};

Step sample(LinkSample::Kind kind, int index, const char* name, quint64 received, quint64 sent, bool counted)
{
    LinkSample s;
    s.kind = kind;
    s.index = index;
    s.name = name;
    s.hasCounters = true;
    s.received = received;
    s.sent = sent;
    s.counted = counted;
    return {s};
}

// Read by the poll's exchange while the link is the one counted on.
Step read(int index, const char* name, quint64 received, quint64 sent)
{
    return sample(LinkSample::Kind::Reading, index, name, received, sent, true);
}
// Read by the exchange that found another link counted on, or none.
Step readAfter(int index, const char* name, quint64 received, quint64 sent)
{
    return sample(LinkSample::Kind::Reading, index, name, received, sent, false);
}
Step appeared(int index, const char* name, quint64 received, quint64 sent)
{
    return sample(LinkSample::Kind::Appeared, index, name, received, sent, false);
}
Step changed(int index, const char* name, quint64 received, quint64 sent)
{
    return sample(LinkSample::Kind::Changed, index, name, received, sent, false);
}
Step gone(int index, const char* name, quint64 received, quint64 sent)
{
    return sample(LinkSample::Kind::Gone, index, name, received, sent, false);
}
Step noticesLost()
{
    Step step;
    step.sample.kind = LinkSample::Kind::NoticesLost;
    return step;
}
Step connectionGone()
{
    Step step;
    step.endStretch = true;
    return step;
}

constexpr quint64 top = std::numeric_limits<quint64>::max();

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestTrafficLedger : public QObject
{
    Q_OBJECT

private slots:
    void countsOnlyWhatWasMovedHere_data();
    void countsOnlyWhatWasMovedHere();
};

void TestTrafficLedger::countsOnlyWhatWasMovedHere_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // What was told, summed per interface in the order first told: "name received/sent; …".
    QTest::addColumn<QString>("told");

    QTest::newRow("the first reading is the baseline")
        << QList<Step> {read(2, "eth0", 5'000'000'000, 7'000'000'000),
                        read(2, "eth0", 5'000'002'000, 7'000'000'400)}
        << "eth0 2000/400";
    QTest::newRow("a counter that goes down starts again from there")
        << QList<Step> {read(2, "eth0", 1000, 500), read(2, "eth0", 100, 50), read(2, "eth0", 300, 80)}
        << "eth0 200/30";
    QTest::newRow("one counter down starts again, the other counts on")
        << QList<Step> {read(2, "eth0", 1000, 500), read(2, "eth0", 5000, 20), read(2, "eth0", 5100, 30)}
        << "eth0 4100/10";
    // A veth deleted with its peer: its received bytes came from the peer, gone first, and read as none.
    QTest::newRow("a last notice that lost one counter counts the other")
        << QList<Step> {read(3, "qa0", 1000, 1000), changed(3, "qa0", 0, 2000), gone(3, "qa0", 0, 2000)}
        << "qa0 0/1000";
    QTest::newRow("no wrap guessed near the top of 64 bits")
        << QList<Step> {read(2, "eth0", top - 100, top - 10), read(2, "eth0", 50, 5), read(2, "eth0", 60, 6)}
        << "eth0 10/1";
    QTest::newRow("a reset heard in a change notice")
        << QList<Step> {read(2, "eth0", 1000, 1000), changed(2, "eth0", 5, 5), read(2, "eth0", 105, 5)}
        << "eth0 100/0";
    QTest::newRow("re-created with a new index: its last counters and the new one's from its making")
        << QList<Step> {read(5, "ppp0", 1000, 1000), read(5, "ppp0", 1400, 1100),
                        gone(5, "ppp0", 1500, 1200), connectionGone(),
                        appeared(6, "ppp0", 60, 40), read(6, "ppp0", 560, 240),
                        read(6, "ppp0", 660, 250)}
        << "ppp0 1100/410";
    QTest::newRow("a link made and gone before it counted moved nothing online")
        << QList<Step> {appeared(6, "ppp0", 0, 0), gone(6, "ppp0", 500, 500)} << "";
    QTest::newRow("a link read but not counted keeps the baseline of its making")
        << QList<Step> {appeared(6, "ppp0", 10, 10), readAfter(6, "ppp0", 200, 200),
                        read(6, "ppp0", 500, 300)}
        << "ppp0 490/290";
    QTest::newRow("renamed: the bytes since the last reading go under the new name")
        << QList<Step> {read(2, "eth0", 0, 0), read(2, "eth0", 100, 10), changed(2, "wan0", 150, 20),
                        read(2, "wan0", 300, 30)}
        << "eth0 100/10; wan0 200/20";
    QTest::newRow("moved to another namespace and back: what it moved there does not count")
        << QList<Step> {read(3, "veth0", 1000, 1000), gone(3, "veth0", 1200, 1100), connectionGone(),
                        appeared(7, "veth0", 6200, 6100), read(7, "veth0", 6300, 6150)}
        << "veth0 300/150";
    QTest::newRow("gone and back under the same index")
        << QList<Step> {read(3, "veth0", 1000, 1000), gone(3, "veth0", 1200, 1100), connectionGone(),
                        appeared(3, "veth0", 0, 0), read(3, "veth0", 40, 30)}
        << "veth0 240/130";
    QTest::newRow("a second notice of a counted link's arrival moves its baseline nowhere")
        << QList<Step> {read(2, "eth0", 0, 0), appeared(2, "eth0", 50, 50), read(2, "eth0", 100, 100)}
        << "eth0 100/100";
    QTest::newRow("the exchange that finds the connection gone counts up to it")
        << QList<Step> {read(2, "eth0", 0, 0), readAfter(2, "eth0", 100, 100), connectionGone(),
                        readAfter(2, "eth0", 500, 500)}
        << "eth0 100/100";
    QTest::newRow("bytes moved while offline do not count")
        << QList<Step> {read(2, "eth0", 0, 0), read(2, "eth0", 100, 100), connectionGone(),
                        read(2, "eth0", 1000, 1000), read(2, "eth0", 1100, 1050)}
        << "eth0 200/150";
    QTest::newRow("another link counted on mid-stretch starts from its own reading")
        << QList<Step> {read(2, "eth0", 0, 0), readAfter(2, "eth0", 100, 100), read(4, "wlan0", 9000, 9000),
                        read(4, "wlan0", 9100, 9050)}
        << "eth0 100/100; wlan0 100/50";
    QTest::newRow("notices lost: every link starts again at its next reading")
        << QList<Step> {read(2, "eth0", 0, 0), noticesLost(), read(2, "eth0", 100, 100),
                        read(2, "eth0", 150, 120)}
        << "eth0 50/20";
    QTest::newRow("notices lost after a making: the new link's first bytes are not guessed")
        << QList<Step> {appeared(6, "ppp0", 0, 0), noticesLost(), read(6, "ppp0", 400, 300),
                        read(6, "ppp0", 410, 300)}
        << "ppp0 10/0";
    QTest::newRow("a notice of a link never heard of is no baseline")
        << QList<Step> {changed(9, "eth1", 0, 0), read(9, "eth1", 700, 700), read(9, "eth1", 750, 700)}
        << "eth1 50/0";
    QTest::newRow("a link that left while not counted is forgotten")
        << QList<Step> {read(2, "eth0", 0, 0),   readAfter(2, "eth0", 10, 10),    connectionGone(),
                        gone(2, "eth0", 90, 90), appeared(2, "eth0", 5000, 5000), read(2, "eth0", 5010, 5000)}
        << "eth0 20/10";
}

void TestTrafficLedger::countsOnlyWhatWasMovedHere()
{
    QFETCH(const QList<Step>, steps);
    QFETCH(const QString, told);
    TrafficLedger ledger;
    QList<InterfaceBytes> sums;
    for (const Step& step : steps) {
        if (step.endStretch)
            ledger.endStretch();
        else
            ledger.take(step.sample);
        for (const InterfaceBytes& moved : ledger.takeMoved()) {
            QVERIFY2(moved.received > 0 || moved.sent > 0, "an interface told with nothing moved");
            auto same = std::find_if(sums.begin(), sums.end(), [&moved](const InterfaceBytes& sum) {
                return sum.interface == moved.interface;
            });
            if (same == sums.end()) {
                sums.append(moved);
            } else {
                same->received += moved.received;
                same->sent += moved.sent;
            }
        }
    }
    QStringList parts;
    for (const InterfaceBytes& sum : std::as_const(sums))
        parts.append(
            QStringLiteral("%1 %2/%3").arg(QString::fromUtf8(sum.interface)).arg(sum.received).arg(sum.sent));
    QCOMPARE(parts.join(QStringLiteral("; ")), told);
}

QTEST_APPLESS_MAIN(TestTrafficLedger)
#include "tst_trafficledger.moc"

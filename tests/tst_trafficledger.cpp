/*
 * Drives a TrafficLedger with link samples and checks the bytes it hands back, first through short
 * scripts whose sums are worked out by hand, then through random runs. Each script step is either
 * a sample for take() or a call of endStretch(), and takeMoved() is emptied after it into sums per
 * interface. The random runs go through KernelModel, which plays links, notices and queries, feeds
 * a ledger of its own and keeps two totals: what was told and what was allowed. Told may lag until
 * finish() reads the rest, but must not pass allowed. The last test adds up jumps too large for a
 * signed count.
 */
#include "core/TrafficLedger.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace {

// One step of a script: what the kernel said of a link, or the connection gone.
struct Step
{
    LinkSample sample;
    // When set, the step is a call of endStretch() and its sample is not looked at.
    bool endStretch = false;
};

// The steps that carry counters are built here, so hasCounters is set for them. The braced return
// fills in the sample alone and leaves endStretch false.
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
// The kind alone is set: a loss names no link, since it puts the baselines of them all in doubt.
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

// Lets a whole script travel through a test data column. The macro specialises a Qt template, so
// it stands at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(QList<Step>)

class TestTrafficLedger : public QObject
{
    Q_OBJECT

private slots:
    void countsOnlyWhatWasMovedHere_data();
    void countsOnlyWhatWasMovedHere();
    void randomStepsNeverCountAByteNotMovedOnline();
    void aSumOfJumpsStopsAtItsTop();
};

// Counters in a script are running totals, as a link shows them, while the expected text holds
// differences between them. An empty text means that no step led to anything told.
void TestTrafficLedger::countsOnlyWhatWasMovedHere_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // What was told, summed per interface in the order first told: "name received/sent; …".
    QTest::addColumn<QString>("told");

    QTest::newRow("the first reading is the baseline")
        << QList<Step> {read(2, "eth0", 5'000'000'000, 7'000'000'000),
                        read(2, "eth0", 5'000'002'000, 7'000'000'400)}
        << "eth0 2000/400";
    // The drop from 1000 to 100 tells nothing and makes 100 the new baseline; then 300 - 100 = 200
    // and 80 - 50 = 30.
    QTest::newRow("a counter that goes down starts again from there")
        << QList<Step> {read(2, "eth0", 1000, 500), read(2, "eth0", 100, 50), read(2, "eth0", 300, 80)}
        << "eth0 200/30";
    // The two directions are judged apart. Received goes on with 4000 + 100, while sent falls from
    // 500 to 20 and counts just the 10 after that.
    QTest::newRow("one counter down starts again, the other counts on")
        << QList<Step> {read(2, "eth0", 1000, 500), read(2, "eth0", 5000, 20), read(2, "eth0", 5100, 30)}
        << "eth0 4100/10";
    // A veth deleted with its peer: its received bytes came from the peer, gone first, and read as none.
    QTest::newRow("a last notice that lost one counter counts the other")
        << QList<Step> {read(3, "qa0", 1000, 1000), changed(3, "qa0", 0, 2000), gone(3, "qa0", 0, 2000)}
        << "qa0 0/1000";
    // Taken for a wrap, the step from top - 100 to 50 would add 151 bytes received. It is a reset
    // instead, so 60 - 50 = 10 is all there is.
    QTest::newRow("no wrap guessed near the top of 64 bits")
        << QList<Step> {read(2, "eth0", top - 100, top - 10), read(2, "eth0", 50, 5), read(2, "eth0", 60, 6)}
        << "eth0 10/1";
    // The notice moves the baseline down to 5, which gives 105 - 5 = 100. Without it the next
    // reading would be a drop from 1000 to 105 and tell nothing.
    QTest::newRow("a reset heard in a change notice")
        << QList<Step> {read(2, "eth0", 1000, 1000), changed(2, "eth0", 5, 5), read(2, "eth0", 105, 5)}
        << "eth0 100/0";
    // Received: 400 + 100 under index 5, the last 100 from the notice of its going, then 500 + 100
    // under index 6, counted from the 60 it appeared with. Both go under the one name, as sums are
    // kept by name and baselines by index.
    QTest::newRow("re-created with a new index: its last counters and the new one's from its making")
        << QList<Step> {read(5, "ppp0", 1000, 1000), read(5, "ppp0", 1400, 1100),
                        gone(5, "ppp0", 1500, 1200), connectionGone(),
                        appeared(6, "ppp0", 60, 40), read(6, "ppp0", 560, 240),
                        read(6, "ppp0", 660, 250)}
        << "ppp0 1100/410";
    QTest::newRow("a link made and gone before it counted moved nothing online")
        << QList<Step> {appeared(6, "ppp0", 0, 0), gone(6, "ppp0", 500, 500)} << "";
    // The reading of 200 must not become the baseline, or 300/100 would be told. Counting from the
    // making gives 500 - 10 = 490 and 300 - 10 = 290.
    QTest::newRow("a link read but not counted keeps the baseline of its making")
        << QList<Step> {appeared(6, "ppp0", 10, 10), readAfter(6, "ppp0", 200, 200),
                        read(6, "ppp0", 500, 300)}
        << "ppp0 490/290";
    // The change notice itself brings 50/10 that eth0 had not told yet; they are put under wan0
    // together with the 150/10 of the last reading.
    QTest::newRow("renamed: the bytes since the last reading go under the new name")
        << QList<Step> {read(2, "eth0", 0, 0), read(2, "eth0", 100, 10), changed(2, "wan0", 150, 20),
                        read(2, "wan0", 300, 30)}
        << "eth0 100/10; wan0 200/20";
    // 200/100 up to the leaving and 100/50 after the return. The 5000 gained in between fall out
    // because the arrival at 6200 sets a fresh baseline.
    QTest::newRow("moved to another namespace and back: what it moved there does not count")
        << QList<Step> {read(3, "veth0", 1000, 1000), gone(3, "veth0", 1200, 1100), connectionGone(),
                        appeared(7, "veth0", 6200, 6100), read(7, "veth0", 6300, 6150)}
        << "veth0 300/150";
    QTest::newRow("gone and back under the same index")
        << QList<Step> {read(3, "veth0", 1000, 1000), gone(3, "veth0", 1200, 1100), connectionGone(),
                        appeared(3, "veth0", 0, 0), read(3, "veth0", 40, 30)}
        << "veth0 240/130";
    // A tunnel's inside went over the link counted then as well: counted again, it would count twice.
    QTest::newRow("a link made while another is counted counts from its own first counted reading")
        << QList<Step> {read(2, "eth0", 0, 0),       appeared(9, "tun0", 0, 0),
                        read(2, "eth0", 3000, 3000), readAfter(2, "eth0", 3100, 3100),
                        read(9, "tun0", 2000, 2000), read(9, "tun0", 2500, 2600)}
        << "eth0 3100/3100; tun0 500/600";
    // The arrival at 0 would be a baseline had tun0 been counted first. Once eth0 is, it no longer
    // holds, so tun0 starts from its reading of 2000.
    QTest::newRow("a link made offline, and counted only after another was")
        << QList<Step> {appeared(9, "tun0", 0, 0),   read(2, "eth0", 0, 0),
                        read(2, "eth0", 3000, 3000), readAfter(2, "eth0", 3000, 3000),
                        read(9, "tun0", 2000, 2000), read(9, "tun0", 2500, 2600)}
        << "eth0 3000/3000; tun0 500/600";
    // If the notice moved the baseline to 50, the reading of 100 would tell 50/50 and the first 50
    // would be lost.
    QTest::newRow("a second notice of a counted link's arrival moves its baseline nowhere")
        << QList<Step> {read(2, "eth0", 0, 0), appeared(2, "eth0", 50, 50), read(2, "eth0", 100, 100)}
        << "eth0 100/100";
    // An uncounted reading still closes the span since the last counted one, hence 100/100. After
    // the end of the stretch no span is open, so the reading of 500 adds nothing.
    QTest::newRow("the exchange that finds the connection gone counts up to it")
        << QList<Step> {read(2, "eth0", 0, 0), readAfter(2, "eth0", 100, 100), connectionGone(),
                        readAfter(2, "eth0", 500, 500)}
        << "eth0 100/100";
    // 100/100 before the loss; the reading of 1000 is a new baseline and leaves out the 900 moved
    // meanwhile; then 100/50 more.
    QTest::newRow("bytes moved while offline do not count")
        << QList<Step> {read(2, "eth0", 0, 0), read(2, "eth0", 100, 100), connectionGone(),
                        read(2, "eth0", 1000, 1000), read(2, "eth0", 1100, 1050)}
        << "eth0 200/150";
    QTest::newRow("another link counted on mid-stretch starts from its own reading")
        << QList<Step> {read(2, "eth0", 0, 0), readAfter(2, "eth0", 100, 100), read(4, "wlan0", 9000, 9000),
                        read(4, "wlan0", 9100, 9050)}
        << "eth0 100/100; wlan0 100/50";
    // The 100 moved around the loss are given up: the reading after it is just a baseline, and 150
    // - 100 = 50 is the first difference told.
    QTest::newRow("notices lost: every link starts again at its next reading")
        << QList<Step> {read(2, "eth0", 0, 0), noticesLost(), read(2, "eth0", 100, 100),
                        read(2, "eth0", 150, 120)}
        << "eth0 50/20";
    QTest::newRow("notices lost after a making: the new link's first bytes are not guessed")
        << QList<Step> {appeared(6, "ppp0", 0, 0), noticesLost(), read(6, "ppp0", 400, 300),
                        read(6, "ppp0", 410, 300)}
        << "ppp0 10/0";
    // A change notice does not say when the link was made, so its zeros must not count as a start.
    // The reading of 700 is the baseline.
    QTest::newRow("a notice of a link never heard of is no baseline")
        << QList<Step> {changed(9, "eth1", 0, 0), read(9, "eth1", 700, 700), read(9, "eth1", 750, 700)}
        << "eth1 50/0";
    // Each family's link, or each next hop of a route over several, counted at once.
    QTest::newRow("two links counted at once, each its own bytes")
        << QList<Step> {read(2, "eth0", 0, 0), read(3, "eth1", 100, 100), read(2, "eth0", 500, 50),
                        read(3, "eth1", 300, 400)}
        << "eth0 500/50; eth1 200/300";
    QTest::newRow("a second link counted mid-stretch leaves the first counting on")
        << QList<Step> {read(2, "eth0", 0, 0), read(2, "eth0", 100, 100), read(3, "wan1", 1000, 1000),
                        read(2, "eth0", 300, 300), read(3, "wan1", 1500, 1100)}
        << "eth0 300/300; wan1 500/100";
    // eth0 closes its span with 100/100, is then read uncounted at 700 to no effect, takes 900 as
    // its new baseline and adds 50/0. eth1 meanwhile keeps its own baseline: 50 + 10.
    QTest::newRow("one of two no longer counted stops there, and starts anew when counted again")
        << QList<Step> {read(2, "eth0", 0, 0),          read(3, "eth1", 0, 0),
                        readAfter(2, "eth0", 100, 100), read(3, "eth1", 50, 50),
                        readAfter(2, "eth0", 700, 700), read(2, "eth0", 900, 900),
                        read(2, "eth0", 950, 900),      read(3, "eth1", 60, 60)}
        << "eth0 150/100; eth1 60/60";
    // The second reading gives a difference of zero, and the runner below also demands that no
    // empty entry is told for it.
    QTest::newRow("the same link read twice in one exchange counts its bytes once")
        << QList<Step> {read(2, "eth0", 0, 0), read(2, "eth0", 100, 100), read(2, "eth0", 100, 100)}
        << "eth0 100/100";
    // Which of them is a tunnel over the other cannot be told here: the later ones lose what they moved
    // before, rather than count it twice.
    QTest::newRow(
        "two links made offline, counted at once: the first from its making, the other from its reading")
        << QList<Step> {appeared(5, "ppp0", 0, 0), appeared(6, "ppp1", 0, 0), read(5, "ppp0", 100, 100),
                        read(6, "ppp1", 200, 200), read(5, "ppp0", 150, 150), read(6, "ppp1", 260, 260)}
        << "ppp0 150/150; ppp1 60/60";
    // tun0 arrives while eth0 is still counted, though eth1 has just left, so its start is the
    // reading of 500 and not the arrival. The expected names follow the order of first telling:
    // eth1 at its leaving, eth0 at its closing reading, tun0 last.
    QTest::newRow("a link made after one of two counted left: the other was counted all along")
        << QList<Step> {read(2, "eth0", 0, 0),     read(3, "eth1", 0, 0),
                        gone(3, "eth1", 10, 10),   appeared(9, "tun0", 0, 0),
                        read(9, "tun0", 500, 500), readAfter(2, "eth0", 1000, 1000),
                        read(9, "tun0", 600, 600)}
        << "eth1 10/10; eth0 1000/1000; tun0 100/100";
    // The new eth1 has the old index but must not take over the old baseline. With eth0 counted,
    // its arrival is no start either: 40/30 from the old link, then 25 - 5 = 20 and 0.
    QTest::newRow("one of two counted links gone, the other counts on")
        << QList<Step> {read(2, "eth0", 0, 0),     read(3, "eth1", 0, 0),   gone(3, "eth1", 40, 30),
                        appeared(3, "eth1", 0, 0), read(2, "eth0", 10, 10), read(3, "eth1", 5, 5),
                        read(3, "eth1", 25, 5)}
        << "eth1 60/30; eth0 10/10";
    // The leaving notice comes after the stretch ended, so its 80 bytes tell nothing. The arrival
    // at 5000 starts afresh and adds 10/0.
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
        // Emptied after each step, so the order of the sums shows which step told an interface
        // first.
        for (const InterfaceBytes& moved : ledger.takeMoved()) {
            QVERIFY2(moved.received > 0 || moved.sent > 0, "an interface told with nothing moved");
            auto same = std::find_if(sums.begin(), sums.end(), [&moved](const InterfaceBytes& sum) {
                return sum.interface == moved.interface;
            });
            // The ledger may tell the same interface after several steps, and the expected text
            // holds one sum for each.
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

namespace {

// The kernel's links and the connection's query as the ledger hears of them, step by step; and what it
// may count: the bytes a link moved while it was counted online, and those a link moved since it arrived,
// once it is read counted before it leaves and before any other is.
class KernelModel
{
public:
    // The same seed gives the same run, so a failure can be repeated from the seed in its message.
    // A clean run leaves out resets and lost notices.
    KernelModel(quint32 seed, bool clean)
        : m_random(seed)
        , m_clean(clean)
    { }

    void step()
    {
        // Cases 10 and 11, the reset and the lost notice, can be drawn in unclean runs alone.
        const int kind = int(m_random.bounded(m_clean ? 10 : 12));
        switch (kind) {
        case 0:
        case 1:
            // An index of 0 means that there is no link, and the step then does nothing.
            if (const int index = anyHere())
                move(index);
            break;
        case 2:
            m_online = !m_online;
            // The draw may come out empty when there are no links; ask() then sets the model
            // offline again.
            ask(m_online ? someHere() : std::set<int>());
            break;
        case 3:
            if (m_online)
                ask(someHere());
            break;
        case 4:
            if (const int index = anyHere())
                leave(index, true);
            break;
        case 5: {
            const int index = m_nextIndex++;
            // Three names for ever new indexes, so that different links share one: 2 and 5 are
            // both ppp2. It shows up a ledger that keeps its baselines by name.
            arrive(index, QByteArray("ppp") + QByteArray::number(index % 3), 0, 0);
        } break;
        case 6:
            if (const int index = anyHere()) {
                Link& link = m_links[index];
                link.name = QByteArray("wan") + QByteArray::number(m_random.bounded(3));
                notice(LinkSample::Kind::Changed, index);
            }
            break;
        case 7:
            // Away to another namespace, bytes moved there, and back, maybe under another index.
            if (const int index = anyHere()) {
                // A copy, as leave() erases the entry. The bytes added to it below are neither
                // allowed nor noted as moved since arrival, so telling them would break the bound.
                Link link = m_links[index];
                leave(index, false);
                link.received += m_random.bounded(1'000'000);
                link.sent += m_random.bounded(1'000'000);
                arrive(m_random.bounded(2) ? index : m_nextIndex++, link.name, link.received, link.sent);
            }
            break;
        case 8:
            // A checkpoint's reading.
            for (const int index : std::set<int>(m_counted))
                reading(index, true);
            break;
        case 9:
            // Made again under the same name and index.
            if (const int index = anyHere()) {
                // Copied before leave() erases the link that holds it.
                const QByteArray name = m_links[index].name;
                leave(index, true);
                arrive(index, name, 0, 0);
            }
            break;
        case 10:
            // A counter reset, with or without a notice of it.
            if (const int index = anyHere()) {
                // What was allowed stays allowed. If the counter climbs past the old baseline
                // before it is read, the ledger sees too small a difference, which can make told
                // fall short but not exceed.
                m_links[index].received = 0;
                m_links[index].sent = 0;
                if (m_random.bounded(2))
                    notice(LinkSample::Kind::Changed, index);
            }
            break;
        case 11:
            // Takes effect at the next notice, whichever it is; readings are not affected.
            m_dropNext = true;
            break;
        }
    }

    // The connection ends, as the program's end or a loss would end it: what moved is read.
    void finish()
    {
        // Set before the query, so that ask() counts nothing any more, reads the links counted so
        // far and ends the stretch.
        m_online = false;
        ask({});
    }

    TrafficLedger ledger;
    qint64 told = 0;
    // Grows as soon as a counted link moves bytes, and so runs ahead of told until the link is
    // next read.
    qint64 allowed = 0;

private:
    struct Link
    {
        QByteArray name;
        quint64 received = 0;
        quint64 sent = 0;
        // Bytes moved since it arrived, before its first counted reading.
        qint64 sinceArrival = 0;
        // True while the bytes since arrival may still count: the link came when no other was
        // being read as counted, and no counted reading of any link has followed.
        bool arrivedUnread = false;
    };

    // Returns 0 for none, which is no link's index since the numbering starts at 2.
    int anyHere()
    {
        if (m_links.empty())
            return 0;
        auto at = m_links.begin();
        std::advance(at, m_random.bounded(int(m_links.size())));
        return at->first;
    }

    // One to three of the links here, as the links a connection's routes leave by.
    std::set<int> someHere()
    {
        std::set<int> some;
        // The draws may hit the same link twice, so the set can be smaller than this.
        const int count = 1 + int(m_random.bounded(3));
        for (int i = 0; i < count; ++i) {
            if (const int index = anyHere())
                some.insert(index);
        }
        return some;
    }

    void move(int index)
    {
        Link& link = m_links[index];
        const quint64 received = m_random.bounded(100'000);
        const quint64 sent = m_random.bounded(100'000);
        link.received += received;
        link.sent += sent;
        // Bytes of a counted link are allowed at once. Others are put aside if the link may yet
        // count from its arrival, and are otherwise left out of both totals.
        if (m_online && m_counted.count(index))
            allowed += qint64(received + sent);
        else if (link.arrivedUnread)
            link.sinceArrival += qint64(received + sent);
    }

    // Leaves counted as it is by default; reading() sets it. The link has to be in m_links, as
    // at() throws otherwise.
    LinkSample sampleOf(LinkSample::Kind kind, int index) const
    {
        const Link& link = m_links.at(index);
        LinkSample sample;
        sample.kind = kind;
        sample.index = index;
        sample.name = link.name;
        sample.hasCounters = true;
        sample.received = link.received;
        sample.sent = link.sent;
        return sample;
    }

    void give(const LinkSample& sample)
    {
        ledger.take(sample);
        for (const InterfaceBytes& moved : ledger.takeMoved())
            told += moved.received + moved.sent;
    }

    void notice(LinkSample::Kind kind, int index)
    {
        // The flag is cleared as it is read, so one notice is lost at a time. The model's own
        // links still change, and the ledger hears just that something was missed.
        if (std::exchange(m_dropNext, false)) {
            LinkSample lost;
            lost.kind = LinkSample::Kind::NoticesLost;
            give(lost);
            return;
        }
        give(sampleOf(kind, index));
    }

    void reading(int index, bool counted)
    {
        LinkSample sample = sampleOf(LinkSample::Kind::Reading, index);
        sample.counted = counted;
        if (counted) {
            Link& link = m_links[index];
            // The first counted reading releases what the link moved since it came. With 100 bytes
            // moved by each of two links made offline, the first one read adds its 100 here and
            // the loop below clears the other's.
            if (link.arrivedUnread)
                allowed += std::exchange(link.sinceArrival, 0);
            link.arrivedUnread = false;
            // What the others moved since they arrived went while this one began to count.
            if (m_reading.insert(index).second) {
                for (auto& here : m_links) {
                    here.second.arrivedUnread = false;
                    here.second.sinceArrival = 0;
                }
            }
        } else {
            // Once no link is left in here, a link that arrives may again count from its making.
            m_reading.erase(index);
        }
        give(sample);
    }

    // A query after a change: the links counted before and those counted now are read.
    void ask(const std::set<int>& counted)
    {
        // A copy, since m_counted is replaced next while the links counted until now still need a
        // closing reading.
        const std::set<int> before = m_counted;
        m_counted = m_online ? counted : std::set<int>();
        if (m_counted.empty())
            m_online = false;
        // In the order the query's lookups happen to come in.
        QList<int> read;
        for (const int index : before) {
            // A link that has left gave its last counters in its notice and has no entry left to
            // sample.
            if (m_links.count(index))
                read.append(index);
        }
        for (const int index : m_counted) {
            if (!before.count(index))
                read.append(index);
        }
        // Shuffled with the model's own generator, so that the order too comes from the seed.
        std::shuffle(read.begin(), read.end(), m_random);
        for (const int index : std::as_const(read))
            reading(index, m_counted.count(index) > 0);
        // After the readings, as the closing ones must still fall within the stretch to be told.
        if (!m_online) {
            ledger.endStretch();
            m_reading.clear();
        }
    }

    void leave(int index, bool deleted)
    {
        Q_UNUSED(deleted);
        // Before the erasing, because the notice takes the name and last counters from the entry.
        notice(LinkSample::Kind::Gone, index);
        m_links.erase(index);
        m_reading.erase(index);
        // The others count on until the query asks again, at a later step: links may come meanwhile.
        m_counted.erase(index);
        // With the last counted link gone the connection is over. m_counted is empty by now, so
        // ask() reads nothing and just ends the stretch.
        if (m_counted.empty() && m_online) {
            m_online = false;
            ask({});
        }
    }

    void arrive(int index, const QByteArray& name, quint64 received, quint64 sent)
    {
        // Stored before the notice, which samples it. A link that comes while another is being
        // read as counted gets no claim on its bytes since arrival.
        m_links[index] = Link {name, received, sent, 0, m_reading.empty()};
        notice(LinkSample::Kind::Appeared, index);
    }

    QRandomGenerator m_random;
    bool m_clean;
    std::map<int, Link> m_links;
    int m_nextIndex = 2;
    bool m_online = false;
    // The links the query counts, and those the ledger was last told are counted.
    std::set<int> m_counted;
    std::set<int> m_reading;
    bool m_dropNext = false;
};

} // namespace

void TestTrafficLedger::randomStepsNeverCountAByteNotMovedOnline()
{
    // Clean runs have no resets and no lost notices: every byte that may count does. The others may lose
    // some, and never count one too many.
    const quint32 first = QRandomGenerator::global()->generate();
    // The start is random, so it is printed: the seed of a failing run, with its place from here
    // even or odd, tells how to repeat it.
    qInfo("seeds from %u", first);
    for (quint32 run = 0; run < 400; ++run) {
        const quint32 seed = first + run;
        const bool clean = run % 2 == 0;
        KernelModel model(seed, clean);
        for (int step = 0; step < 300; ++step) {
            model.step();
            // Checked after each step, so the message names the first one that told too much.
            QVERIFY2(model.told <= model.allowed,
                     qPrintable(QStringLiteral("seed %1, step %2: told %3 of %4")
                                    .arg(seed)
                                    .arg(step)
                                    .arg(model.told)
                                    .arg(model.allowed)));
        }
        model.finish();
        QVERIFY2(model.told <= model.allowed, qPrintable(QStringLiteral("seed %1 at its end").arg(seed)));
        // Equality holds after finish() alone: before it, bytes moved since the last reading are
        // allowed but not yet told.
        if (clean)
            QVERIFY2(
                model.told == model.allowed,
                qPrintable(
                    QStringLiteral("seed %1: told %2 of %3").arg(seed).arg(model.told).arg(model.allowed)));
    }
}

void TestTrafficLedger::aSumOfJumpsStopsAtItsTop()
{
    // Two jumps of more than half the range between two takings, in one poll's samples: never a negative
    // count, which would take bytes back.
    constexpr quint64 half = quint64(1) << 63;
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    TrafficLedger ledger;
    ledger.take(QList<LinkSample> {read(2, "eth0", 0, 0).sample, read(2, "eth0", half, 10).sample,
                                   read(2, "eth0", half + half / 2, 20).sample});
    QCOMPARE(ledger.takeMoved(), (QList<InterfaceBytes> {{"eth0", most, 20}}));
}

QTEST_APPLESS_MAIN(TestTrafficLedger)
#include "tst_trafficledger.moc"

#include "CountedLinkReading.h"
#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "core/Account.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Hands over the samples a test queues, and keeps whether each call asked for a reading.
class ScriptedProbe : public TrafficProbe
{
public:
    QList<LinkSample> linkSamples(bool readNow) override
    {
        asked.append(readNow);
        if (readNow)
            queued.append(std::exchange(read, {}));
        return std::exchange(queued, {});
    }
    void reading(quint64 received, quint64 sent, bool counted = true)
    {
        queued.append(countedLinkReading(7, "ppp0", received, sent, counted));
    }
    QList<LinkSample> queued;
    // Handed over only with the next call that asks for a reading.
    QList<LinkSample> read;
    QList<bool> asked;
};

// The events in order: "second", "bytes R S", "lost", "saved".
class EventLog : public AccountEvents
{
public:
    void secondCounted(const QDateTime&, qint64, qint64) override { events.append(QStringLiteral("second")); }
    void bytesCounted(const QDateTime&, const QList<InterfaceBytes>& moved) override
    {
        for (const InterfaceBytes& bytes : moved)
            events.append(QStringLiteral("bytes %1 %2 %3")
                              .arg(QString::fromUtf8(bytes.interface))
                              .arg(bytes.received)
                              .arg(bytes.sent));
    }
    void connectionLost() override { events.append(QStringLiteral("lost")); }
    void saved() override { events.append(QStringLiteral("saved")); }
    QStringList events;
};

} // namespace

class TestAccountTraffic : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsOnlyAtSavesAndTheLoss_data();
    void readsOnlyAtSavesAndTheLoss();
    void bytesOfTheLossComeBeforeIt();
    void bytesAtASaveThatFailsAreToldOnce();
    void linkHeardOfAfterOfflinePollsCountsFromItsArrival();

private:
    void polls(int count, bool connected);

    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<ScriptedPlatform> m_platform;
    std::unique_ptr<Account> m_account;
    ScriptedProbe m_probe;
    EventLog m_log;
};

void TestAccountTraffic::init()
{
    m_dir = std::make_unique<TempWorkDir>();
    m_platform = std::make_unique<ScriptedPlatform>();
    m_account = std::make_unique<Account>(*m_platform);
    m_probe = {};
    m_log = {};
    m_account->setTrafficProbe(&m_probe);
    m_account->addListener(&m_log);
    QFile file(StateFile::fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(" 5  0  0 \r\n\r\n");
    file.close();
    QVERIFY(m_account->start());
}

void TestAccountTraffic::cleanup()
{
    m_account.reset();
    m_platform.reset();
    m_dir.reset();
}

void TestAccountTraffic::polls(int count, bool connected)
{
    m_platform->m_connected = connected;
    for (int i = 0; i < count; ++i) {
        m_platform->m_now = m_platform->m_now.addSecs(1);
        m_platform->m_monotonic += 1000;
        m_account->poll();
    }
}

void TestAccountTraffic::readsOnlyAtSavesAndTheLoss_data()
{
    QTest::addColumn<bool>("everySecond");
    QTest::addColumn<int>("seconds");
    // Per poll (and the save inside it), 1 where the probe was asked to read, 0 where it was not.
    QTest::addColumn<QString>("asked");
    QTest::newRow("a quiet minute reads once, at its checkpoint")
        << false << 60 << QString(59, QLatin1Char('0')) + QStringLiteral("01");
    QTest::newRow("a few seconds read nothing") << false << 3 << QStringLiteral("000");
    QTest::newRow("every second where something needs it") << true << 3 << QStringLiteral("111");
}

void TestAccountTraffic::readsOnlyAtSavesAndTheLoss()
{
    QFETCH(const bool, everySecond);
    QFETCH(const int, seconds);
    QFETCH(const QString, asked);
    m_account->setBytesEverySecond(everySecond);
    polls(seconds, true);
    QString got;
    for (const bool read : std::as_const(m_probe.asked))
        got.append(read ? QLatin1Char('1') : QLatin1Char('0'));
    QCOMPARE(got, asked);
    // Offline, nothing is read: the exchange that found the connection gone read what was due.
    m_probe.asked.clear();
    polls(3, false);
    QVERIFY(!m_probe.asked.contains(true));
}

void TestAccountTraffic::bytesOfTheLossComeBeforeIt()
{
    polls(1, true);
    m_probe.reading(1000, 500);
    polls(1, true);
    m_probe.reading(4000, 900, false);
    polls(1, false);
    // What went before the loss is told before the loss, and goes with the save that ends the stretch.
    const QStringList tail = m_log.events.mid(m_log.events.indexOf(QStringLiteral("bytes ppp0 3000 400")));
    QCOMPARE(tail,
             (QStringList {QStringLiteral("bytes ppp0 3000 400"), QStringLiteral("saved"),
                           QStringLiteral("lost")}));
    // The next stretch starts from its own first reading: what moved offline does not count.
    m_log.events.clear();
    m_probe.reading(9000, 9000);
    polls(1, true);
    m_probe.reading(9100, 9050);
    polls(1, true);
    QVERIFY(m_log.events.contains(QStringLiteral("bytes ppp0 100 50")));
    QCOMPARE(m_log.events.filter(QStringLiteral("bytes")).size(), 1);
}

void TestAccountTraffic::linkHeardOfAfterOfflinePollsCountsFromItsArrival()
{
    polls(1, true);
    m_probe.reading(1000, 500);
    polls(1, true);
    // Offline polls that hear nothing are left at the query; the link that comes while offline is not.
    polls(5, false);
    LinkSample arrived;
    arrived.kind = LinkSample::Kind::Appeared;
    arrived.index = 9;
    arrived.name = "ppp1";
    arrived.hasCounters = true;
    arrived.received = 5000;
    arrived.sent = 5000;
    m_probe.queued.append(arrived);
    polls(3, false);
    m_log.events.clear();
    LinkSample first = arrived;
    first.kind = LinkSample::Kind::Reading;
    first.received = 5100;
    first.sent = 5050;
    first.counted = true;
    m_probe.queued.append(first);
    polls(1, true);
    QCOMPARE(m_log.events.filter(QStringLiteral("bytes")), QStringList {QStringLiteral("bytes ppp1 100 50")});
}

void TestAccountTraffic::bytesAtASaveThatFailsAreToldOnce()
{
    polls(1, true);
    m_probe.reading(1000, 500);
    polls(1, true);
    // The state file's place taken by a folder: every save fails, as on a full or read-only disk.
    QVERIFY(QFile::remove(StateFile::fileName));
    QVERIFY(QDir().mkpath(StateFile::fileName + QStringLiteral("/taken")));
    m_log.events.clear();
    m_probe.reading(4000, 900);
    m_probe.read = std::exchange(m_probe.queued, {});
    polls(Account::checkpointSeconds, true);
    QVERIFY(!m_platform->m_notices.isEmpty());
    QCOMPARE(m_log.events.filter(QStringLiteral("bytes")),
             QStringList {QStringLiteral("bytes ppp0 3000 400")});
    // Written again at the next checkpoint: what the failed save told is not told again.
    QVERIFY(QDir(StateFile::fileName).removeRecursively());
    m_log.events.clear();
    m_probe.reading(4100, 950);
    m_probe.read = std::exchange(m_probe.queued, {});
    polls(Account::checkpointSeconds, true);
    QCOMPARE(m_log.events.filter(QStringLiteral("bytes")), QStringList {QStringLiteral("bytes ppp0 100 50")});
    QVERIFY(QFile::exists(StateFile::fileName));
}

QTEST_GUILESS_MAIN(TestAccountTraffic)
#include "tst_accounttraffic.moc"

#include "CountedLinkReading.h"
#include "PackageTerms.h"
#include "ScriptedPlatform.h"
#include "TempWorkDir.h"
#include "core/AccountSession.h"
#include "core/PackageFile.h"
#include "core/StatusReport.h"
#include "core/StatusWatch.h"
#include "core/StoredStatus.h"
#include "core/TextRules.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <limits>
#include <memory>

// The status the service shows follows the account through its events: the caption's figures, told once
// for each change and never while nothing changes.
class TestStatusWatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void followsADay();
    void levelReachedInTheSecondItIsTold();
    void bytesOfToday_data();
    void bytesOfToday();
    void randomSteps_data();
    void randomSteps();
    void package_data();
    void package();
    void storedPackageExpires();

private:
    struct Wired
    {
        explicit Wired(ScriptedPlatform& platform)
            : wired(platform)
            , watch(wired.statusWatch())
        {
            watch.setOnChange([this](const AccountStatus& now, const AccountStatus& before) {
                QVERIFY(now != before);
                ++changes;
            });
        }
        AccountSession wired;
        StatusWatch& watch;
        int changes = 0;
    };

    void start(const QByteArray& stateFile);
    // Checks what the status says against the account and the caption.
    void checkAgainstTheCaption(int step);

    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<ScriptedPlatform> m_platform;
    std::unique_ptr<Wired> m_wired;
};

void TestStatusWatch::init()
{
    m_dir = std::make_unique<TempWorkDir>();
    m_platform = std::make_unique<ScriptedPlatform>();
    m_platform->m_answers.clear();
}

void TestStatusWatch::cleanup()
{
    m_wired.reset();
    m_platform.reset();
    m_dir.reset();
}

void TestStatusWatch::start(const QByteArray& stateFile)
{
    QFile file(m_dir->filePath(QStringLiteral("Quellora.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(stateFile);
    file.close();
    m_wired.reset();
    m_wired = std::make_unique<Wired>(*m_platform);
    QVERIFY(m_wired->wired.account().start());
}

void TestStatusWatch::checkAgainstTheCaption(int step)
{
    const AccountStatus& status = m_wired->watch.current();
    const AccountState& state = m_wired->wired.account().state();
    const QString where = QStringLiteral("step %1, caption «%2»").arg(step).arg(m_platform->m_caption);
    QVERIFY2(status.timeLeft == state.cardTotalSeconds(), qPrintable(where));
    QVERIFY2(status.usedToday == state.usedTotalSeconds(), qPrintable(where));
    QVERIFY2(status.cardOut == (state.cardTotalSeconds() <= 0), qPrintable(where));
    QVERIFY2(!status.counting || status.online, qPrintable(where));
    QVERIFY2(status.online == !status.interface.isEmpty() || !m_platform->m_connected, qPrintable(where));
    // The caption is the counting one or, before the first second, the start's: either is written from
    // the status's own figures.
    auto split = [](qint64 seconds) {
        return std::array<qint32, 3> {qint32(seconds / 3600), qint32(seconds / 60 % 60),
                                      qint32(seconds % 60)};
    };
    const auto [usedH, usedM, usedS] = split(status.usedToday);
    const auto [leftH, leftM, leftS] = split(status.timeLeft);
    const QString rest = TextRules::restPrefix(leftH, leftM);
    const QString counting = TextRules::caption(TextRules::usedPrefix(usedH, usedM), usedS, rest, leftS);
    const QString atStart = TextRules::startupCaption(rest, leftS);
    QVERIFY2(m_platform->m_caption == counting || m_platform->m_caption == atStart, qPrintable(where));
}

void TestStatusWatch::followsADay()
{
    start(" 0  1  5 \r\n\r\n");
    Account& account = m_wired->wired.account();
    const int atStart = m_wired->changes;
    QCOMPARE(m_wired->watch.current().timeLeft, 65);
    QVERIFY(!m_wired->watch.current().counting);

    // Offline polls change nothing and tell nothing.
    for (int i = 0; i < 5; ++i)
        account.poll();
    QCOMPARE(m_wired->changes, atStart);

    m_platform->m_connected = true;
    for (int i = 0; i < 3; ++i)
        account.poll();
    QCOMPARE(m_wired->changes, atStart + 3);
    AccountStatus status = m_wired->watch.current();
    QCOMPARE(status.usedToday, 3);
    QCOMPARE(status.timeLeft, 62);
    QVERIFY(status.online && status.counting);
    QCOMPARE(status.interface, QByteArray("ppp0"));

    m_platform->m_connected = false;
    account.poll();
    QCOMPARE(m_wired->changes, atStart + 4);
    status = m_wired->watch.current();
    QVERIFY(!status.online && !status.counting);
    QVERIFY(status.interface.isEmpty());
    account.poll();
    QCOMPARE(m_wired->changes, atStart + 4);

    // To the card's end: counting stops, the card is out.
    m_platform->m_connected = true;
    for (int i = 0; i < 70 && m_platform->m_timerEnabled; ++i)
        account.poll();
    status = m_wired->watch.current();
    QVERIFY(status.cardOut);
    QVERIFY(!status.counting);
    QCOMPARE(status.timeLeft, 0);
    QCOMPARE(status.usedToday, 65);

    // What a start would read from the file the end saved is the same.
    const AccountStatus stored = StoredStatus::read(m_platform->m_now.date());
    QCOMPARE(stored.timeLeft, status.timeLeft);
    QCOMPARE(stored.usedToday, status.usedToday);
    QCOMPARE(stored.warningLevel, status.warningLevel);
    QCOMPARE(stored.cardOut, true);

    account.newCard(1, 0, 0);
    status = m_wired->watch.current();
    QVERIFY(!status.cardOut);
    QCOMPARE(status.timeLeft, 3600);
    QCOMPARE(status.usedToday, 0);
    QCOMPARE(status.warningLevel, 0);
}

void TestStatusWatch::levelReachedInTheSecondItIsTold()
{
    start(" 0  10  2 \r\n\r\n");
    m_platform->m_connected = true;
    Account& account = m_wired->wired.account();
    account.poll();
    QCOMPARE(m_wired->watch.current().warningLevel, 0);
    account.poll();
    QCOMPARE(m_wired->watch.current().timeLeft, 600);
    QCOMPARE(m_wired->watch.current().warningLevel, 600);
    QCOMPARE(m_platform->m_notices.size(), 1);
    // A correction above the level re-arms it.
    account.correctBalance(3000);
    QCOMPARE(m_wired->watch.current().warningLevel, 3600);
    account.correctBalance(7200);
    QCOMPARE(m_wired->watch.current().warningLevel, 0);
    QCOMPARE(m_wired->watch.current().timeLeft, 7200);
}

void TestStatusWatch::bytesOfToday_data()
{
    // Steps: online and offline polls, bytes told as the account tells them (at a save or a loss),
    // midnight passed; then today's bytes received and sent.
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("sent");
    QTest::newRow("told while counting, added up")
        << QByteArrayList {"online", "bytes 100 1000", "online", "bytes 5 7"} << qint64(105) << qint64(1007);
    QTest::newRow("seconds alone leave them")
        << QByteArrayList {"online", "bytes 1 2", "online", "online"} << qint64(1) << qint64(2);
    QTest::newRow("told before the first second: no counted time")
        << QByteArrayList {"bytes 100 100", "offline", "bytes 3 4"} << qint64(0) << qint64(0);
    // The account tells the loss's bytes before the loss, then nothing is counted.
    QTest::newRow("the loss's bytes, then offline ones")
        << QByteArrayList {"online", "bytes 10 20", "offline", "bytes 9 9"} << qint64(10) << qint64(20);
    QTest::newRow("midnight online starts again from none")
        << QByteArrayList {"online", "bytes 10 20", "midnight", "online"} << qint64(0) << qint64(0);
    QTest::newRow("midnight, then the new day's bytes")
        << QByteArrayList {"online", "bytes 10 20", "midnight", "bytes 1 2"} << qint64(1) << qint64(2);
    QTest::newRow("a counter's worth past the journal's numbers stops there")
        << QByteArrayList {"online", "bytes 9223372036854775807 0", "bytes 1 -5"}
        << std::numeric_limits<qint64>::max() << qint64(0);
}

void TestStatusWatch::bytesOfToday()
{
    QFETCH(QByteArrayList, steps);
    QFETCH(qint64, received);
    QFETCH(qint64, sent);
    start(" 5  0  0 \r\n\r\n");
    m_platform->m_now = QDateTime(QDate(2027, 1, 2), QTime(23, 59, 50));
    Account& account = m_wired->wired.account();
    for (const QByteArray& step : std::as_const(steps)) {
        const AccountStatus before = m_wired->watch.current();
        const int changesBefore = m_wired->changes;
        const QByteArrayList words = step.split(' ');
        if (words[0] == "bytes") {
            m_wired->watch.bytesCounted(
                m_platform->m_now,
                {{QByteArrayLiteral("ppp0"), words[1].toLongLong(), words[2].toLongLong()}});
        } else if (words[0] == "midnight") {
            m_platform->m_now = m_platform->m_now.addSecs(60);
        } else {
            m_platform->m_connected = words[0] == "online";
            account.poll();
            m_platform->m_now = m_platform->m_now.addSecs(1);
        }
        const AccountStatus& now = m_wired->watch.current();
        QVERIFY2(m_wired->changes - changesBefore == (now != before ? 1 : 0), step.constData());
        // A second online changes the bytes only where it is a new day's.
        if (step == "online" && now.usedToday > before.usedToday)
            QVERIFY2(now.receivedToday == before.receivedToday && now.sentToday == before.sentToday,
                     step.constData());
    }
    QCOMPARE(m_wired->watch.current().receivedToday, received);
    QCOMPARE(m_wired->watch.current().sentToday, sent);
}

namespace {

// The counted link's counters, handed over at each poll as the kernel keeps them.
class MovedBytes : public TrafficProbe
{
public:
    QList<LinkSample> linkSamples(bool) override { return {countedLinkReading(3, "ppp0", m_received, 0)}; }
    quint64 m_received = 1'000'000;
};

} // namespace

void TestStatusWatch::package_data()
{
    // The card, the package set at noon, seconds online with bytes received each second; then what the
    // status says: the package's end, counting, the card out, the volume left.
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<Package>("terms");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("counting");
    QTest::addColumn<bool>("cardOut");
    QTest::addColumn<qint64>("packageLeft");
    using PackageTerms::package;
    const QDate day(2027, 1, 10);
    QTest::newRow("validity passes online")
        << QByteArray(" 5  0  0 \r\n\r\n") << package(0, day, QTime(12, 0, 5)) << 10 << qint64(0)
        << int(Package::End::Expired) << false << false << qint64(-1);
    QTest::newRow("the volume runs out")
        << QByteArray(" 5  0  0 \r\n\r\n") << package(3000) << 10 << qint64(1000)
        << int(Package::End::VolumeUsed) << false << false << qint64(0);
    QTest::newRow("volume alone on an empty card counts")
        << QByteArray(" 0  0  0 \r\n\r\n") << package(1'000'000, {}, {}, true) << 10 << qint64(1000)
        << int(Package::End::None) << true << false << qint64(1'000'000 - 9000);
    QTest::newRow("volume alone used on an empty card")
        << QByteArray(" 0  0  0 \r\n\r\n") << package(3000, {}, {}, true) << 10 << qint64(1000)
        << int(Package::End::VolumeUsed) << false << false << qint64(0);
    QTest::newRow("a time package on an empty card")
        << QByteArray(" 0  0  0 \r\n\r\n") << package(1'000'000) << 10 << qint64(1000)
        << int(Package::End::None) << false << true << qint64(1'000'000);
}

// The status follows the package: its end stops the counting with its reason, whatever the card holds,
// and what the files say afterwards is the same; a new package lifts it.
void TestStatusWatch::package()
{
    QFETCH(QByteArray, card);
    QFETCH(Package, terms);
    QFETCH(int, seconds);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(int, end);
    QFETCH(bool, counting);
    QFETCH(bool, cardOut);
    QFETCH(qint64, packageLeft);
    m_platform->m_now = PackageTerms::at(10, 12);
    start(card);
    MovedBytes link;
    m_wired->wired.account().setTrafficProbe(&link);
    m_wired->wired.setPackage(terms);
    const int changes = m_wired->changes;
    QCOMPARE(m_wired->watch.current().packageLeft, terms.hasVolume() ? terms.volume : qint64(-1));
    QCOMPARE(m_wired->watch.current().packageUntil, terms.validUntil());
    m_platform->m_connected = true;
    int polled = 0;
    for (; polled < seconds && m_platform->m_timerEnabled; ++polled) {
        m_platform->m_now = m_platform->m_now.addSecs(1);
        m_platform->m_monotonic += 1000;
        // The first poll takes the counters as they stand; nothing moves after the last, so that the
        // close takes no more.
        if (polled > 0)
            link.m_received += quint64(bytesPerSecond);
        m_wired->wired.account().poll();
    }
    AccountStatus status = m_wired->watch.current();
    // An empty card under a time package counts nothing from the start: nothing is polled.
    QCOMPARE(status.online, polled > 0);
    QCOMPARE(m_wired->changes > changes, polled > 0);
    QCOMPARE(int(status.packageEnd), end);
    QCOMPARE(status.counting, counting);
    QCOMPARE(status.cardOut, cardOut);
    QCOMPARE(status.packageLeft, packageLeft);
    QCOMPARE(m_wired->wired.isOut(), !counting);

    // What --status reads where the program is not running says the same of the package.
    m_wired->wired.close();
    const AccountStatus stored = StoredStatus::read(m_platform->m_now.date(), m_platform->m_now);
    QCOMPARE(int(stored.packageEnd), end);
    QCOMPARE(stored.cardOut, cardOut);
    QCOMPARE(stored.packageLeft, packageLeft);
    if (end == int(Package::End::None))
        return;

    // A new package lifts the end at once, before the next second.
    start(card);
    m_wired->wired.setPackage(PackageTerms::package(0, QDate(2027, 2, 1)));
    status = m_wired->watch.current();
    QCOMPARE(int(status.packageEnd), int(Package::End::None));
    QCOMPARE(status.packageLeft, qint64(-1));
}

// A validity that passed while no program ran: the status read from the files says the package ended, as
// the next start would find it, and not a second before.
void TestStatusWatch::storedPackageExpires()
{
    QFile file(m_dir->filePath(QStringLiteral("Quellora.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(" 5  0  0 \r\n\r\n");
    file.close();
    PackageFile::Contents contents;
    contents.package = PackageTerms::package(0, QDate(2027, 1, 10), QTime(12, 0));
    contents.package.key = QStringLiteral("1");
    QVERIFY(PackageFile::write(contents));
    AccountStatus status = StoredStatus::read(QDate(2027, 1, 10), PackageTerms::at(10, 11, 59, 59));
    QCOMPARE(int(status.packageEnd), int(Package::End::None));
    QCOMPARE(status.packageUntil, PackageTerms::at(10, 12));
    status = StoredStatus::read(QDate(2027, 1, 10), PackageTerms::at(10, 12));
    QCOMPARE(int(status.packageEnd), int(Package::End::Expired));
    QCOMPARE(StatusReport(status, false).text(),
             QStringLiteral("Сегодня 0:00:00 · Остаток 5:00:00 · срок действия пакета истёк"));
}

void TestStatusWatch::randomSteps_data()
{
    QTest::addColumn<quint32>("seed");
    const QByteArray asked = qgetenv("QUELLORA_STATUS_SEED");
    if (!asked.isEmpty()) {
        QTest::newRow(asked.constData()) << quint32(asked.toUInt());
        return;
    }
    for (const quint32 seed : {1u, 5u, 42u, 2027u})
        QTest::newRow(QByteArray::number(seed).constData()) << seed;
}

// Random steps from a printed seed (QUELLORA_STATUS_SEED=n runs one): online and offline polls, midnight,
// a new card, a correction, a restart from the saved file. After each, the status holds the caption's
// figures, and a change was told exactly when the status changed, once at most.
void TestStatusWatch::randomSteps()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    start(" 0  3  0 \r\n22.12.26- 0:10:00|\r\n");
    m_platform->m_now = QDateTime(QDate(2026, 12, 22), QTime(23, 58));
    QStringList steps;
    for (int step = 0; step < 400; ++step) {
        Account& account = m_wired->wired.account();
        const AccountStatus before = m_wired->watch.current();
        const int changesBefore = m_wired->changes;
        const quint32 kind = random.bounded(100);
        if (kind < 60) {
            m_platform->m_connected
                = random.bounded(3) != 0 ? m_platform->m_connected : !m_platform->m_connected;
            steps << (m_platform->m_connected ? QStringLiteral("online") : QStringLiteral("offline"));
            if (m_platform->m_timerEnabled)
                account.poll();
            m_platform->m_now = m_platform->m_now.addSecs(1);
        } else if (kind < 70) {
            steps << QStringLiteral("night");
            m_platform->m_now = m_platform->m_now.addSecs(3600 * 8);
        } else if (kind < 76) {
            steps << QStringLiteral("new card");
            account.newCard(0, quint8(random.bounded(3)), quint8(random.bounded(60)));
        } else if (kind < 84) {
            const qint64 to = random.bounded(700);
            steps << QStringLiteral("correct %1").arg(to);
            account.correctBalance(to);
        } else if (kind < 90) {
            steps << QStringLiteral("restart");
            account.save(Account::Reporting::Silent);
            const AccountStatus saved = m_wired->watch.current();
            const AccountStatus stored = StoredStatus::read(m_platform->m_now.date());
            if (TextRules::dateText(m_platform->m_now.date()) == account.state().today) {
                QVERIFY2(stored.usedToday == saved.usedToday, qPrintable(steps.join(QLatin1String(", "))));
            }
            QVERIFY2(stored.timeLeft == saved.timeLeft, qPrintable(steps.join(QLatin1String(", "))));
            QVERIFY2(stored.warningLevel == saved.warningLevel, qPrintable(steps.join(QLatin1String(", "))));
            m_wired.reset();
            m_wired = std::make_unique<Wired>(*m_platform);
            m_platform->m_timerEnabled = false;
            QVERIFY(m_wired->wired.account().start());
            continue;
        } else {
            steps << QStringLiteral("idle");
        }
        const QString trail = QStringLiteral("seed %1: %2").arg(seed).arg(steps.join(QLatin1String(", ")));
        checkAgainstTheCaption(step);
        const int told = m_wired->changes - changesBefore;
        QVERIFY2(told <= 1, qPrintable(trail));
        QVERIFY2((told == 1) == (m_wired->watch.current() != before), qPrintable(trail));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(trail));
    }
}

QTEST_GUILESS_MAIN(TestStatusWatch)
#include "tst_statuswatch.moc"

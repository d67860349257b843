#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "WiredAccount.h"
#include "core/ChargeMeter.h"
#include "core/Notices.h"
#include "core/PaidUntilFile.h"
#include "core/UsageStatistics.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

// Zero for firstUnit leaves the first unit without a length of its own: perUnit(60) takes 60 at
// second 1 and 60 again at second 61, while perUnit(60, 10) takes 10 at second 1 and 60 at second
// 11.
Tariff perUnit(qint32 unit, qint32 firstUnit = 0)
{
    Tariff tariff;
    tariff.perUnit = true;
    tariff.unitSeconds = unit;
    tariff.firstUnitSeconds = firstUnit;
    return tariff;
}

// Works on a copy, so a tariff shared by several rows, such as unit60, stays without free hours.
// from may be later than to: 23:00 to 6:00 is a window across midnight.
Tariff withFreeHours(Tariff tariff, QTime from, QTime to)
{
    tariff.freeHours = true;
    tariff.freeFrom = from;
    tariff.freeTo = to;
    return tariff;
}

// Counts connections of the given lengths, five seconds offline between them, from start on; gives each
// second that took anything as "n=seconds taken", n counting every counted second from 1.
QString charges(ChargeMeter& meter, QDateTime start, const QList<int>& connections, qint64& left)
{
    QStringList taken;
    int counted = 0;
    for (const int length : connections) {
        for (int i = 0; i < length; ++i) {
            ++counted;
            const qint64 charge = meter.charge(start.addSecs(1), left);
            left -= charge;
            if (charge != 0)
                taken << QStringLiteral("%1=%2").arg(counted).arg(charge);
            start = start.addSecs(1);
        }
        meter.endConnection();
        start = start.addSecs(5);
    }
    return taken.join(QLatin1Char(' '));
}

// Where a state file below holds a history, it ends on the day before this one, so the seconds a
// test counts open an entry of their own, 22.12.26.
const QDate day(2026, 12, 22);

QStringList texts(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// The program's run against a scripted platform, in a folder of its own, restarted as often as asked.
struct Run
{
    Run(const Tariff& tariff, const QByteArray& stateFile, const QDateTime& now)
    {
        // Tariff and state file have to be on disk before start(), which hands the new account
        // neither of them. The listener is still null here, so a test that sets one afterwards
        // must also add it to the account already running.
        Preferences preferences;
        preferences.tariff = tariff;
        preferences.save();
        putFile(stateFile);
        start(now);
    }

    void start(const QDateTime& now)
    {
        // The old account goes first: it works on the platform that the next line destroys.
        wired.reset();
        platform = std::make_unique<ScriptedPlatform>();
        platform->m_now = now;
        wired = std::make_unique<WiredAccount>(*platform);
        account = &wired->account;
        // Each start builds a new account that knows nothing of the old one's listeners. Added
        // before account->start(), the listener also hears what the start itself tells.
        if (listener)
            account->addListener(listener);
        account->start();
    }

    // The main window's close, then a start in the same folder at the same moment.
    void restart()
    {
        if (account->captionChanged())
            account->save();
        start(platform->m_now);
    }

    void polls(int count, bool connected)
    {
        platform->m_connected = connected;
        for (int i = 0; i < count; ++i) {
            platform->m_now = platform->m_now.addSecs(1);
            platform->m_monotonic += 1000;
            if (platform->isTimerEnabled())
                account->poll();
        }
    }

    // One online poll seconds after the last (the process stopped meanwhile); changed: the connection's
    // routes changed in between.
    void stalled(int seconds, bool changed)
    {
        platform->m_connected = true;
        platform->m_now = platform->m_now.addSecs(seconds);
        platform->m_monotonic += qint64(seconds) * 1000;
        platform->m_changeHeard = changed;
        if (platform->isTimerEnabled())
            account->poll();
    }

    // "+n" online n seconds, "-n" offline, "~n" one poll n seconds after the last (with "!" after it, a
    // route changed meanwhile), "R" a restart, "N" a new card of two hours, "=h:mm:ss" the time left
    // corrected; after each step the time left, and "out" once the timer has stopped.
    QString play(const QStringList& steps)
    {
        QStringList after;
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1Char('~')))
                stalled(step.mid(1).remove(QLatin1Char('!')).toInt(), step.endsWith(QLatin1Char('!')));
            else if (step.startsWith(QLatin1Char('+')) || step.startsWith(QLatin1Char('-')))
                polls(step.mid(1).toInt(), step.startsWith(QLatin1Char('+')));
            else if (step == QLatin1String("R"))
                restart();
            else if (step == QLatin1String("N"))
                account->newCard(2, 0, 0);
            else if (step.startsWith(QLatin1Char('=')))
                account->correctBalance(Preferences::parseLevel(step.mid(1)));
            after << UsageStatistics::durationText(account->state().cardTotalSeconds())
                    + (platform->isTimerEnabled() ? QString() : QStringLiteral(" out"));
        }
        return after.join(QLatin1Char(' '));
    }

    // Declared first, the folder is there before the constructor's body writes into it, and it
    // goes last. The platform stands before the account for the same reason: members are destroyed
    // in reverse order, and the account needs its platform until its own end.
    TempWorkDir dir;
    std::unique_ptr<ScriptedPlatform> platform;
    std::unique_ptr<WiredAccount> wired;
    Account* account = nullptr;
    // Told what every account of the run tells; not owned.
    AccountEvents* listener = nullptr;
};

// What each counted second must cost, from where it stands in its connection alone: the first unit at the
// connection's first second, then a unit every unit's length; what is left when less is left.
struct ChargeModel : AccountEvents
{
    void secondCounted(const QDateTime&, qint64 left, qint64 charged) override
    {
        // The account tells the time left after the charge, so adding the charge back gives what
        // the second began with. If that differs from left_, the card changed between two seconds
        // without the model being told.
        const qint64 before = left + charged;
        if (before != left_)
            faults << QStringLiteral("the card had %1 s, the second began with %2").arg(left_).arg(before);
        ++counted;
        // With first 10 and unit 60, units fall at seconds 1, 11 and 71: 11 - 10 - 1 is 0 and 71 -
        // 10 - 1 is 60. The test for counted > first is needed because a negative difference can
        // divide evenly too: with first 60 and unit 1, second 2 gives -59 % 1, which is 0.
        const qint32 length = counted == 1                         ? first
            : counted > first && (counted - first - 1) % unit == 0 ? unit
                                                                   : 0;
        const qint64 expected = qMin<qint64>(length, before);
        if (charged != expected)
            faults << QStringLiteral("second %1 of its connection took %2 s, not %3")
                          .arg(counted)
                          .arg(charged)
                          .arg(expected);
        // Takes over the account's figure even after a fault, so one mismatch is not reported
        // again at every later second.
        left_ = left;
    }
    // The next second counted, on a refilled or new card, is again the first of a connection and
    // owes the first unit.
    void cardEmptied() override { counted = 0; }

    // Used as a divisor in secondCounted(), so it must not be zero.
    qint32 unit = 1;
    qint32 first = 1;
    // The seconds counted in the connection so far.
    qint64 counted = 0;
    // The time left as the model knows it. A new card or a correction changes the card without a
    // counted second, so the test has to set this by hand at those steps.
    qint64 left_ = 0;
    QStringList faults;
};

} // namespace

// Lets the test tables hold a Tariff: addColumn and QFETCH go through Qt's meta types. The macro
// has to stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Tariff)

// What each counted second costs under a tariff: when units are taken, how long a paid unit lasts, free
// hours, and a unit that outlives the run that paid it.
class TestCharging : public QObject
{
    Q_OBJECT

private slots:
    void charges_data();
    void charges();
    void resumes_data();
    void resumes();
    void settingsRead_data();
    void settingsRead();
    void chargesTheCard_data();
    void chargesTheCard();
    void defaultKeepsEveryByte();
    void unitStepsPastALevel();
    void correction_data();
    void correction();
    void randomSteps_data();
    void randomSteps();
};

void TestCharging::charges_data()
{
    QTest::addColumn<Tariff>("tariff");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QList<int>>("connections");
    QTest::addColumn<qint64>("left");
    QTest::addColumn<QString>("taken");
    const QTime morning(10, 0);
    const Tariff unit60 = perUnit(60);
    QTest::newRow("per second") << Tariff() << morning << QList<int> {3, 2} << qint64(3600)
                                << QStringLiteral("1=1 2=1 3=1 4=1 5=1");
    QTest::newRow("unit 60, 1 s") << unit60 << morning << QList<int> {1} << qint64(3600)
                                  << QStringLiteral("1=60");
    QTest::newRow("unit 60, 59 s") << unit60 << morning << QList<int> {59} << qint64(3600)
                                   << QStringLiteral("1=60");
    QTest::newRow("unit 60, 60 s") << unit60 << morning << QList<int> {60} << qint64(3600)
                                   << QStringLiteral("1=60");
    QTest::newRow("unit 60, 61 s") << unit60 << morning << QList<int> {61} << qint64(3600)
                                   << QStringLiteral("1=60 61=60");
    QTest::newRow("unit 60, 125 s") << unit60 << morning << QList<int> {125} << qint64(3600)
                                    << QStringLiteral("1=60 61=60 121=60");
    // A new connection inside the minute a dropped one paid begins a minute of its own.
    QTest::newRow("unit 60, two connections")
        << unit60 << morning << QList<int> {30, 30} << qint64(3600) << QStringLiteral("1=60 31=60");
    QTest::newRow("first unit 60, then unit 1") << perUnit(1, 60) << morning << QList<int> {62, 2}
                                                << qint64(3600) << QStringLiteral("1=60 61=1 62=1 63=60");
    QTest::newRow("first unit shorter than the unit") << perUnit(60, 10) << morning << QList<int> {75}
                                                      << qint64(3600) << QStringLiteral("1=10 11=60 71=60");
    QTest::newRow("unit 60, 30 s left")
        << unit60 << morning << QList<int> {3} << qint64(30) << QStringLiteral("1=30");
    const Tariff night = withFreeHours(Tariff(), QTime(1, 0), QTime(7, 0));
    const Tariff unitNight = withFreeHours(unit60, QTime(1, 0), QTime(7, 0));
    // From 00:59:30, second 30 is 00:59:59 and the last to pay. Second 31 falls on 01:00:00 and is
    // free, so the window includes its beginning.
    QString everySecond;
    for (int i = 1; i <= 30; ++i)
        everySecond += QStringLiteral("%1%2=1").arg(i == 1 ? QString() : QStringLiteral(" ")).arg(i);
    QTest::newRow("per second, into the free hours")
        << night << QTime(0, 59, 30) << QList<int> {60} << qint64(3600) << everySecond;
    // The minute paid at 00:59:30 runs on into the free hours; none begins in them.
    QTest::newRow("unit 60, into the free hours")
        << unitNight << QTime(0, 59, 30) << QList<int> {120} << qint64(3600) << QStringLiteral("1=60");
    // The mirror case: second 30 is 06:59:59 and free, second 31 falls on 07:00:00 and pays, so
    // the window leaves out its end.
    QString fromSeven;
    for (int i = 31; i <= 60; ++i)
        fromSeven += QStringLiteral("%1%2=1").arg(i == 31 ? QString() : QStringLiteral(" ")).arg(i);
    QTest::newRow("per second, out of the free hours")
        << night << QTime(6, 59, 30) << QList<int> {60} << qint64(3600) << fromSeven;
    // The connection began in the free hours: at 07:00 an ordinary unit begins, not a first one.
    QTest::newRow("first unit 120, out of the free hours")
        << withFreeHours(perUnit(60, 120), QTime(1, 0), QTime(7, 0)) << QTime(6, 59, 30) << QList<int> {100}
        << qint64(3600) << QStringLiteral("31=60 91=60");
    // Second 61 falls on 23:00:00 exactly and is free. The second connection begins at 23:00:06,
    // inside the window, so it does not pay even a first unit.
    QTest::newRow("free hours across midnight")
        << withFreeHours(unit60, QTime(23, 0), QTime(6, 0)) << QTime(22, 59, 0) << QList<int> {61, 10}
        << qint64(3600) << QStringLiteral("1=60");
}

void TestCharging::charges()
{
    QFETCH(Tariff, tariff);
    QFETCH(QTime, start);
    QFETCH(QList<int>, connections);
    QFETCH(qint64, left);
    ChargeMeter meter;
    meter.setTariff(tariff);
    // The leading :: reaches the helper at the top; inside the class the plain name means this
    // slot.
    QTEST(::charges(meter, QDateTime(day, start), connections, left), "taken");
}

void TestCharging::resumes_data()
{
    QTest::addColumn<qint64>("restartAfter");
    QTest::addColumn<bool>("connectedAtRestart");
    QTest::addColumn<qint64>("setBackWhilePaid");
    QTest::addColumn<QString>("taken");
    // Units of 60 s, the first 120 s, paid from a poll 700 ms into its second: second 30 of the first unit,
    // 90 s of it still paid. The run after polls at another point of the second.
    QTest::newRow("restart inside the unit")
        << qint64(0) << true << qint64(0) << QStringLiteral("91=60 151=60");
    // The new run begins 30 + 89.5 = 119.5 s after the unit did, so its first second is still
    // covered. The next, at 120.5 s, takes 60 and not 120, because the connection is taken to have
    // gone on.
    QTest::newRow("restart in the unit's last second")
        << qint64(89500) << true << qint64(0) << QStringLiteral("2=60 62=60 122=60");
    // At exactly 120 s the unit is over: its end is not paid time. With nothing left to go on
    // with, the connection counts as new and owes the first unit of 120.
    QTest::newRow("restart as the unit ends")
        << qint64(90000) << true << qint64(0) << QStringLiteral("1=120 121=60");
    QTest::newRow("restart after the unit ended")
        << qint64(200000) << true << qint64(0) << QStringLiteral("1=120 121=60");
    QTest::newRow("offline at the restart")
        << qint64(0) << false << qint64(0) << QStringLiteral("1=120 121=60");
    // 30 s forward and 60 s back put the restart 30 s before the unit began. The end alone would
    // still lie ahead and look paid; the kept beginning shows that this moment is outside the
    // unit.
    QTest::newRow("clock set back a minute")
        << qint64(-60000) << true << qint64(0) << QStringLiteral("1=120 121=60");
    QTest::newRow("clock set back a day")
        << qint64(-86400000) << true << qint64(0) << QStringLiteral("1=120 121=60");
    // Here the clock jumps while the meter is running, so the meter has to move both ends of the
    // unit with it, and the restart still falls inside.
    QTest::newRow("clock set back an hour while the unit ran")
        << qint64(0) << true << qint64(3600000) << QStringLiteral("91=60 151=60");
}

void TestCharging::resumes()
{
    QFETCH(qint64, restartAfter);
    QFETCH(bool, connectedAtRestart);
    QFETCH(qint64, setBackWhilePaid);
    TempWorkDir dir;
    // The connection goes on while the program is gone: its end is not counted.
    const QDateTime start(day, QTime(10, 0, 0, 700));
    ChargeMeter paid;
    paid.setTariff(perUnit(60, 120));
    qint64 left = 3600;
    for (int i = 0; i < 30; ++i)
        paid.charge(start.addSecs(i + 1).addMSecs(i >= 15 ? -setBackWhilePaid : 0), left);
    QVERIFY(PaidUntilFile::write(paid.paidFrom(), paid.paidUntil()));
    const PaidUntilFile::Unit kept = PaidUntilFile::read();
    QCOMPARE(kept.from, start.addMSecs(-setBackWhilePaid).toUTC());
    QCOMPARE(kept.until, start.addSecs(120).addMSecs(-setBackWhilePaid).toUTC());

    ChargeMeter after;
    after.setTariff(perUnit(60, 120));
    after.resume(kept.from, kept.until);
    QCOMPARE(after.paidUntil(), kept.until);
    if (!connectedAtRestart)
        after.endConnection();
    QTEST(::charges(after, start.addMSecs(30000 + restartAfter - setBackWhilePaid), {180}, left), "taken");
}

void TestCharging::settingsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Tariff>("tariff");
    QTest::newRow("nothing kept") << QByteArray() << Tariff();
    QTest::newRow("per started minute, night free")
        << QByteArray("[tariff]\ncharging=unit\nunit=60\nfirstUnit=0\nfree=01:00-07:00\n")
        << withFreeHours(perUnit(60), QTime(1, 0), QTime(7, 0));
    QTest::newRow("first minute, then per second")
        << QByteArray("[tariff]\ncharging=unit\nunit=1\nfirstUnit=60\n") << perUnit(1, 60);
    QTest::newRow("window across midnight")
        << QByteArray("[tariff]\nfree=23:30-06:15\n") << withFreeHours(Tariff(), QTime(23, 30), QTime(6, 15));
    // Each length falls back by itself: 3601 becomes 60 and -5 becomes 0, while charging=unit
    // still holds.
    QTest::newRow("lengths out of range keep their defaults")
        << QByteArray("[tariff]\ncharging=unit\nunit=3601\nfirstUnit=-5\n") << perUnit(60);
    QTest::newRow("unit of zero") << QByteArray("[tariff]\ncharging=unit\nunit=0\n") << perUnit(60);
    // The unit's length is read even when the charging is per second, so the expected tariff is
    // the default with 30 in it, not the plain default.
    QTest::newRow("unknown charging is per second")
        << QByteArray("[tariff]\ncharging=hourly\nunit=30\n") << [] {
               Tariff tariff;
               tariff.unitSeconds = 30;
               return tariff;
           }();
    // Equal ends mean no free hours, not a whole free day.
    QTest::newRow("window of no time") << QByteArray("[tariff]\nfree=03:00-03:00\n") << Tariff();
    QTest::newRow("window not a window") << QByteArray("[tariff]\nfree=1-7\n") << Tariff();
}

void TestCharging::settingsRead()
{
    QFETCH(QByteArray, file);
    QFETCH(Tariff, tariff);
    TempWorkDir dir;
    const QString path = dir.filePath(QStringLiteral("tariff.conf"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    // QFile buffers what it is given; the bytes must be on disk before QSettings reads the path.
    out.close();
    const QSettings settings(path, QSettings::IniFormat);
    const Tariff read = Tariff::read(settings);
    QCOMPARE(read, tariff);

    // What was read is written back as it is read.
    const QString again = dir.filePath(QStringLiteral("again.conf"));
    {
        // The block ends the life of written, and QSettings stores its changes at the latest when
        // destroyed. Without it the reading below could come too early.
        QSettings written(again, QSettings::IniFormat);
        read.write(written);
    }
    QCOMPARE(Tariff::read(QSettings(again, QSettings::IniFormat)), tariff);
}

void TestCharging::chargesTheCard_data()
{
    QTest::addColumn<Tariff>("tariff");
    QTest::addColumn<QByteArray>("stateFile");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("left");
    const QByteArray hour(" 1  0  0 \r\n21.12.26- 0:10:00|\r\n");
    const QTime morning(10, 0);
    const Tariff unit60 = perUnit(60);
    QTest::newRow("per second") << Tariff() << hour << morning << QStringLiteral("+1 +59 -1 +5")
                                << QStringLiteral("0:59:59 0:59:00 0:59:00 0:58:55");
    // Stretches of 1, 59, 60, 61 and 125 s as the seconds of one connection go by.
    QTest::newRow("unit 60") << unit60 << hour << morning << QStringLiteral("+1 +58 +1 +1 +64 +1")
                             << QStringLiteral("0:59:00 0:59:00 0:59:00 0:58:00 0:57:00 0:57:00");
    QTest::newRow("unit 60, a connection each")
        << unit60 << hour << morning << QStringLiteral("+1 -1 +59 -1 +61 -1 +125")
        << QStringLiteral("0:59:00 0:59:00 0:58:00 0:58:00 0:56:00 "
                          "0:56:00 0:53:00");
    QTest::newRow("first unit 60, then unit 1")
        << perUnit(1, 60) << hour << morning << QStringLiteral("+1 +59 +1 +4")
        << QStringLiteral("0:59:00 0:59:00 0:58:59 0:58:55");
    // What is left is taken; the next connected second finds the card empty.
    QTest::newRow("unit 60, 30 s left") << unit60 << QByteArray(" 0  0  30 \r\n\r\n") << morning
                                        << QStringLiteral("+1 +1") << QStringLiteral("0:00:00 0:00:00 out");
    const Tariff night = withFreeHours(unit60, QTime(1, 0), QTime(7, 0));
    QTest::newRow("into the free hours") << night << hour << QTime(0, 59, 30) << QStringLiteral("+60 +90")
                                         << QStringLiteral("0:59:00 0:59:00");
    QTest::newRow("out of the free hours")
        << night << hour << QTime(6, 59, 30) << QStringLiteral("+30 +1 +60")
        << QStringLiteral("1:00:00 0:59:00 0:58:00");
    QTest::newRow("restart at second 30 of a paid unit")
        << unit60 << hour << morning << QStringLiteral("+30 R +30 +1")
        << QStringLiteral("0:59:00 0:59:00 0:59:00 0:58:00");
    QTest::newRow("restart offline, inside the unit")
        << unit60 << hour << morning << QStringLiteral("+30 R -1 +1")
        << QStringLiteral("0:59:00 0:59:00 0:59:00 0:58:00");
    QTest::newRow("restart after the unit") << unit60 << hour << morning << QStringLiteral("+30 -31 R +1")
                                            << QStringLiteral("0:59:00 0:59:00 0:59:00 0:58:00");
    // The old card paid the minute; the new one pays the next.
    QTest::newRow("new card inside a unit") << unit60 << hour << morning << QStringLiteral("+10 N +50 +1")
                                            << QStringLiteral("0:59:00 2:00:00 2:00:00 1:59:00");
    // 132 s online, 18 of them with the process stopped: three minutes begun, as the operator counts.
    QTest::newRow("unit 60, a stall of 18 s in 132 s")
        << unit60 << hour << morning << QStringLiteral("+60 ~19 +53")
        << QStringLiteral("0:59:00 0:58:00 0:57:00");
    // A changed connection makes up for nothing: the poll counts its one second.
    QTest::newRow("unit 60, a route changed in the stall")
        << unit60 << hour << morning << QStringLiteral("+60 ~19! +53")
        << QStringLiteral("0:59:00 0:58:00 0:58:00");
    QTest::newRow("per second, a stall of 18 s")
        << Tariff() << hour << morning << QStringLiteral("+10 ~19 +1")
        << QStringLiteral("0:59:50 0:59:31 0:59:30");
    // The seconds made up for begin at their own moments: the first after the free hours begins a unit.
    QTest::newRow("unit 60, a stall across the free hours' end")
        << withFreeHours(unit60, QTime(1, 0), QTime(7, 0)) << hour << QTime(6, 59, 0)
        << QStringLiteral("+30 ~40 +1") << QStringLiteral("1:00:00 0:59:00 0:59:00");
    QTest::newRow("midnight inside a unit") << unit60 << QByteArray(" 1  0  0 \r\n\r\n") << QTime(23, 59, 30)
                                            << QStringLiteral("+60 +1") << QStringLiteral("0:59:00 0:58:00");
}

void TestCharging::chargesTheCard()
{
    QFETCH(Tariff, tariff);
    QFETCH(QByteArray, stateFile);
    QFETCH(QTime, start);
    QFETCH(QString, steps);
    Run run(tariff, stateFile, QDateTime(day, start));
    QTEST(run.play(steps.split(QLatin1Char(' '))), "left");
    // Line 1 holds the time left after the charges.
    run.account->save();
    const qint64 left = run.account->state().cardTotalSeconds();
    // The numbers are not padded: 3480 s left must stand as " 0  58  0 ", followed by the line
    // end.
    QVERIFY2(fileBytes().startsWith(QStringLiteral(" %1  %2  %3 \r\n")
                                        .arg(left / 3600)
                                        .arg(left / 60 % 60)
                                        .arg(left % 60)
                                        .toLatin1()),
             fileBytes().constData());
}

void TestCharging::defaultKeepsEveryByte()
{
    Run run(Tariff(), QByteArray(" 0  1  5 \r\n21.12.26- 0:10:00|\r\n"), QDateTime(day, QTime(10, 0)));
    run.polls(3, true);
    QCOMPARE(run.platform->caption(), QStringLiteral(" 0:00:03 Остаток: 0:01:02"));
    run.polls(1, false);
    // No save() is called here: the one offline poll is enough to have the file written. 1:05 less
    // 3 s leaves 1:02, and the old day's entry stays as it was.
    QCOMPARE(fileBytes(), QByteArray(" 0  1  2 \r\n21.12.26- 0:10:00|22.12.26- 0:00:03|\r\n"));
    QVERIFY(!QFile::exists(PaidUntilFile::filePath()));
}

void TestCharging::unitStepsPastALevel()
{
    Run run(perUnit(120), QByteArray(" 1  0  30 \r\n\r\n"), QDateTime(day, QTime(10, 0)));
    // The first unit goes from 1:00:30 to 0:58:30 and never stands at 1:00:00. The notice must
    // come all the same, once, and name the time really left.
    QCOMPARE(run.play({QStringLiteral("+1"), QStringLiteral("+120")}), QStringLiteral("0:58:30 0:56:30"));
    QCOMPARE(run.platform->m_notices, texts({"Остался 1 час|На карте осталось 0:58:30."}));
}

void TestCharging::correction_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QList<qint32>>("told");
    QTest::addColumn<QStringList>("notices");
    // Levels 1:00:00, 0:10:00 and 0:01:00 on a card of 1:00:05.
    QTest::newRow("down") << QStringLiteral("+10 =0:10:30 +30 +1")
                          << QStringLiteral("0:59:55 0:10:30 0:10:00 0:09:59") << QList<qint32> {3600, 600}
                          << texts({"Остался 1 час|На карте осталось 1:00:00.",
                                    "Осталось 10 минут|На карте осталось 0:10:00."});
    QTest::newRow("up") << QStringLiteral("+10 =3:00:00 +7200") << QStringLiteral("0:59:55 3:00:00 1:00:00")
                        << QList<qint32> {3600}
                        << texts({"Остался 1 час|На карте осталось 1:00:00.",
                                  "Остался 1 час|На карте осталось 1:00:00."});
    QTest::newRow("to a level") << QStringLiteral("=0:10:00 +1") << QStringLiteral("0:10:00 0:09:59")
                                << QList<qint32> {3600, 600} << QStringList {};
    QTest::newRow("to zero") << QStringLiteral("=0:00:00 -3 +1")
                             << QStringLiteral("0:00:00 0:00:00 0:00:00 out") << QList<qint32> {3600, 600, 60}
                             << QStringList {Notices::cardOut().summary + QLatin1Char('|')
                                             + Notices::cardOut().body};
    QTest::newRow("an empty card filled again")
        << QStringLiteral("=0:00:01 +2 =0:01:00 +1") << QStringLiteral("0:00:01 0:00:00 out 0:01:00 0:00:59")
        << QList<qint32> {3600, 600, 60}
        << QStringList {Notices::cardOut().summary + QLatin1Char('|') + Notices::cardOut().body};
}

void TestCharging::correction()
{
    QFETCH(QString, steps);
    Run run(Tariff(), QByteArray(" 1  0  5 \r\n21.12.26- 0:10:00|\r\n"), QDateTime(day, QTime(10, 0)));
    QTEST(run.play(steps.split(QLatin1Char(' '))), "left");
    QTEST(run.account->cardMemory().toldLevels(), "told");
    QTEST(run.platform->m_notices, "notices");
    // The history and the day's count stay; the correction is saved at once.
    Preferences kept;
    kept.load();
    CardMemory keptCard(kept);
    keptCard.load();
    QCOMPARE(keptCard.toldLevels(), run.account->cardMemory().toldLevels());
    const QByteArray history = fileBytes().mid(fileBytes().indexOf("\r\n") + 2);
    QVERIFY2(history.startsWith("21.12.26- 0:10:00|22.12.26- "), history.constData());
}

void TestCharging::randomSteps_data()
{
    QTest::addColumn<quint32>("seed");
    const QByteArray asked = qgetenv("QUELLORA_CHARGING_SEED");
    if (!asked.isEmpty()) {
        // Text that is not a number gives seed 0, under a row named after the text.
        QTest::newRow(asked.constData()) << quint32(asked.toUInt());
        return;
    }
    for (const quint32 seed : {1u, 7u, 19u, 2026u, 65537u})
        QTest::newRow(QByteArray::number(seed).constData()) << seed;
}

// Random steps from a printed seed (QUELLORA_CHARGING_SEED=n runs one): online, offline, a restart, a new
// card, a correction, a night gone by offline; after each, every second cost what its place in its
// connection says, and the card went down by exactly that.
void TestCharging::randomSteps()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const qint32 units[] = {1, 6, 30, 60, 120};
    const qint32 firsts[] = {0, 0, 1, 60, 90};
    Tariff tariff;
    tariff.perUnit = random.bounded(4) != 0;
    tariff.unitSeconds = units[random.bounded(5)];
    tariff.firstUnitSeconds = firsts[random.bounded(5)];
    ChargeModel model;
    model.unit = tariff.unit();
    model.first = tariff.firstUnit();
    Run run(tariff, QByteArray(" 0  30  0 \r\n21.12.26- 0:10:00|\r\n"), QDateTime(day, QTime(9, 0)));
    run.listener = &model;
    run.account->addListener(&model);
    model.left_ = run.account->state().cardTotalSeconds();
    QStringList done;
    for (int step = 0; step < 150 && model.faults.isEmpty(); ++step) {
        switch (random.bounded(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const int seconds = 1 + random.bounded(130);
            done << QStringLiteral("+%1").arg(seconds);
            run.polls(seconds, true);
            break;
        }
        case 4:
            done << QStringLiteral("-1");
            run.polls(1, false);
            model.counted = 0;
            break;
        case 5: {
            done << QStringLiteral("R");
            run.restart();
            // The next run goes on with the connection only inside a unit already paid.
            if (!PaidUntilFile::read().until.isValid())
                model.counted = 0;
            if (run.account->state().cardTotalSeconds() != model.left_)
                model.faults << QStringLiteral("the restart found %1 s left, not %2")
                                    .arg(run.account->state().cardTotalSeconds())
                                    .arg(model.left_);
            break;
        }
        case 6:
            done << QStringLiteral("N");
            run.account->newCard(0, 40, 0);
            model.left_ = 2400;
            break;
        case 7: {
            const qint64 to = random.bounded(1800);
            done << QStringLiteral("=%1").arg(to);
            run.account->correctBalance(to);
            model.left_ = to;
            if (to > 0 && !run.platform->isTimerEnabled())
                model.faults << QStringLiteral("the corrected card does not count");
            break;
        }
        case 8: {
            // The process stopped a while, the connection unchanged or not; the bound included. An online
            // poll on time comes first: a run's first poll finds whether it goes on inside a unit paid
            // before by the wall clock, which a stall moves on.
            const int seconds = 2 + random.bounded(80);
            const bool changed = random.bounded(3) == 0;
            done << QStringLiteral("+1 ~%1%2").arg(seconds).arg(changed ? QStringLiteral("!") : QString());
            run.polls(1, true);
            run.stalled(seconds, changed);
            break;
        }
        default:
            // Offline over a night: midnight and a clock far ahead.
            done << QStringLiteral("night");
            run.polls(1, false);
            model.counted = 0;
            run.platform->m_now = QDateTime(run.platform->m_now.date().addDays(1), QTime(23, 59, 50));
            break;
        }
        if (run.account->state().cardTotalSeconds() < 0)
            model.faults << QStringLiteral("the card went below nothing");
    }
    QVERIFY2(model.faults.isEmpty(),
             qPrintable(QStringLiteral("seed %1, after %2: %3")
                            .arg(seed)
                            .arg(done.join(QLatin1Char(' ')), model.faults.join(QStringLiteral("; ")))));
}

// No window is needed, so the tests run without a display. The moc file is included because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCharging)
#include "tst_charging.moc"

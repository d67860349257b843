#include "TempWorkDir.h"
#include "core/ChargeMeter.h"

#include <QSettings>
#include <QTest>

namespace {

Tariff perUnit(qint32 unit, qint32 firstUnit = 0)
{
    Tariff tariff;
    tariff.perUnit = true;
    tariff.unitSeconds = unit;
    tariff.firstUnitSeconds = firstUnit;
    return tariff;
}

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
            const qint64 charge = meter.charge(start, left);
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

const QDate day(2026, 12, 22);

} // namespace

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
    QString everySecond;
    for (int i = 1; i <= 30; ++i)
        everySecond += QStringLiteral("%1%2=1").arg(i == 1 ? QString() : QStringLiteral(" ")).arg(i);
    QTest::newRow("per second, into the free hours")
        << night << QTime(0, 59, 30) << QList<int> {60} << qint64(3600) << everySecond;
    // The minute paid at 00:59:30 runs on into the free hours; none begins in them.
    QTest::newRow("unit 60, into the free hours")
        << unitNight << QTime(0, 59, 30) << QList<int> {120} << qint64(3600) << QStringLiteral("1=60");
    QString fromSeven;
    for (int i = 31; i <= 60; ++i)
        fromSeven += QStringLiteral("%1%2=1").arg(i == 31 ? QString() : QStringLiteral(" ")).arg(i);
    QTest::newRow("per second, out of the free hours")
        << night << QTime(6, 59, 30) << QList<int> {60} << qint64(3600) << fromSeven;
    // The connection began in the free hours: at 07:00 an ordinary unit begins, not a first one.
    QTest::newRow("first unit 120, out of the free hours")
        << withFreeHours(perUnit(60, 120), QTime(1, 0), QTime(7, 0)) << QTime(6, 59, 30) << QList<int> {100}
        << qint64(3600) << QStringLiteral("31=60 91=60");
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
    QTEST(::charges(meter, QDateTime(day, start), connections, left), "taken");
}

void TestCharging::resumes_data()
{
    QTest::addColumn<qint64>("restartAfter");
    QTest::addColumn<bool>("connectedAtRestart");
    QTest::addColumn<QString>("taken");
    // Units of 60 s, the first 120 s: second 30 of the first unit, 90 s of it still paid.
    QTest::newRow("restart inside the unit") << qint64(0) << true << QStringLiteral("91=60 151=60");
    QTest::newRow("restart after the unit ended") << qint64(200) << true << QStringLiteral("1=120 121=60");
    QTest::newRow("offline at the restart") << qint64(0) << false << QStringLiteral("1=120 121=60");
    QTest::newRow("clock set back a day") << qint64(-86400) << true << QStringLiteral("1=120 121=60");
}

void TestCharging::resumes()
{
    QFETCH(qint64, restartAfter);
    QFETCH(bool, connectedAtRestart);
    // The connection goes on while the program is gone: its end is not counted.
    const QDateTime start(day, QTime(10, 0));
    ChargeMeter paid;
    paid.setTariff(perUnit(60, 120));
    qint64 left = 3600;
    for (int i = 0; i < 30; ++i)
        paid.charge(start.addSecs(i), left);
    const QDateTime paidUntil = paid.paidUntil();
    QCOMPARE(paidUntil, start.addSecs(120).toUTC());

    ChargeMeter after;
    after.setTariff(perUnit(60, 120));
    after.resume(paidUntil);
    QCOMPARE(after.paidUntil(), paidUntil);
    if (!connectedAtRestart)
        after.endConnection();
    QTEST(::charges(after, start.addSecs(30 + restartAfter), {180}, left), "taken");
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
    QTest::newRow("lengths out of range keep their defaults")
        << QByteArray("[tariff]\ncharging=unit\nunit=3601\nfirstUnit=-5\n") << perUnit(60);
    QTest::newRow("unit of zero") << QByteArray("[tariff]\ncharging=unit\nunit=0\n") << perUnit(60);
    QTest::newRow("unknown charging is per second")
        << QByteArray("[tariff]\ncharging=hourly\nunit=30\n") << [] {
               Tariff tariff;
               tariff.unitSeconds = 30;
               return tariff;
           }();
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
    out.close();
    const QSettings settings(path, QSettings::IniFormat);
    const Tariff read = Tariff::read(settings);
    QCOMPARE(read, tariff);

    // What was read is written back as it is read.
    const QString again = dir.filePath(QStringLiteral("again.conf"));
    {
        QSettings written(again, QSettings::IniFormat);
        read.write(written);
    }
    QCOMPARE(Tariff::read(QSettings(again, QSettings::IniFormat)), tariff);
}

QTEST_GUILESS_MAIN(TestCharging)
#include "tst_charging.moc"

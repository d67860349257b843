/*
 * Plays the life of a package against PackageWarnings and compares the notices it gives. told()
 * walks the Steps of a row over one Package and one PackageWarnings, so each step builds on the
 * state left by those before it: Set comes first and fixes which levels are already passed, Look
 * asks for the notices due, Restart sends the state through PackageFile, Correct changes the
 * volume left. The other tests check ByteSize, in both directions, and the reading of
 * PackageLevels from settings.
 */
#include "PackageTerms.h"
#include "SettingsReadBack.h"
#include "TempWorkDir.h"
#include "core/ByteSize.h"
#include "core/PackageFile.h"
#include "core/PackageWarnings.h"

#include <QSettings>
#include <QTest>

using PackageTerms::at;
using PackageTerms::package;

namespace {

// Decimal units, as in the texts expected: 1 ГБ is 1'000 МБ, not 1'024.
constexpr qint64 megabyte = 1'000'000;
constexpr qint64 gigabyte = 1'000'000'000;

// What happens to the package: set anew (with another key), a look after a counting or at the clock with
// the volume left then, the program started again on its file, the volume left set by hand.
struct Step
{
    enum Kind { Set, Look, Restart, Correct };
    Kind kind = Look;
    QDateTime at;
    qint64 left = 0;
    // The key tells packages apart: another one means a new package, for which the levels are told
    // again.
    QString key = QStringLiteral("first");
};

Step set(const QDateTime& at, qint64 left, const QString& key = QStringLiteral("first"))
{
    return {Step::Set, at, left, key};
}
Step look(const QDateTime& at, qint64 left = 0)
{
    return {Step::Look, at, left};
}
Step restart()
{
    return {Step::Restart, {}, 0};
}
Step correct(qint64 left)
{
    return {Step::Correct, {}, left};
}

PackageLevels levels(const QList<qint64>& volume, const QList<qint32>& days, bool noon)
{
    PackageLevels made;
    made.volumeLevels = volume;
    made.dayLevels = days;
    made.lastDayNoon = noon;
    return made;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(PackageLevels)

class TestPackageWarnings : public QObject
{
    Q_OBJECT

private slots:
    void told_data();
    void told();
    void sizeText_data();
    void sizeText();
    void sizeParsed_data();
    void sizeParsed();
    void levelsRead_data();
    void levelsRead();
};

void TestPackageWarnings::told_data()
{
    QTest::addColumn<Package>("package");
    QTest::addColumn<PackageLevels>("levels");
    QTest::addColumn<QList<Step>>("steps");
    // Each notice as "step: summary / body", "!" after the step for a critical one.
    QTest::addColumn<QStringList>("notices");

    // Default levels; the rows show them at work: 1 ГБ, 100 МБ and 10 МБ, 3 days and 1 day, and
    // noon of the last day.
    const PackageLevels usual;
    const QDate jan31(2027, 1, 31);

    // A level counts as reached when the volume left is equal to it, hence the notice for exactly
    // 1 ГБ in step 2. 999 МБ falls under the same level and is silent. The summary names the
    // level, the body what is left, and the lowest level alone is critical.
    QTest::newRow("volume levels one at a time")
        << package(2 * gigabyte) << usual
        << QList<Step> {set(at(20, 9), 2 * gigabyte), look(at(20, 10), 1'500 * megabyte),
                        look(at(20, 11), gigabyte),   look(at(20, 12), 999 * megabyte),
                        look(at(21, 9), 99'500'000),  look(at(22, 9), 5'432'100)}
        << QStringList {QStringLiteral("2: Осталось 1 ГБ трафика / В пакете осталось 1 ГБ."),
                        QStringLiteral("4: Осталось 100 МБ трафика / В пакете осталось 99,5 МБ."),
                        QStringLiteral("5!: Осталось 10 МБ трафика / В пакете осталось 5,43 МБ.")};
    // 50 МБ passes both 1 ГБ and 100 МБ. The higher one counts as told with the lower, so 20 МБ
    // brings nothing.
    QTest::newRow("several levels at once: the lowest alone")
        << package(2 * gigabyte) << usual
        << QList<Step> {set(at(20, 9), 2 * gigabyte), look(at(20, 10), 50 * megabyte),
                        look(at(20, 11), 20 * megabyte), look(at(20, 12), 9 * megabyte)}
        << QStringList {QStringLiteral("1: Осталось 100 МБ трафика / В пакете осталось 50 МБ."),
                        QStringLiteral("3!: Осталось 10 МБ трафика / В пакете осталось 9 МБ.")};
    // Set at 500 МБ, the package is below 1 ГБ from the start; that level is taken as passed, and
    // 400 МБ brings no notice.
    QTest::newRow("a package set below a level")
        << package(500 * megabyte) << usual
        << QList<Step> {set(at(20, 9), 500 * megabyte), look(at(20, 10), 400 * megabyte),
                        look(at(20, 11), 100 * megabyte)}
        << QStringList {QStringLiteral("2: Осталось 100 МБ трафика / В пакете осталось 100 МБ.")};
    QTest::newRow("once across restarts")
        << package(2 * gigabyte) << usual
        << QList<Step> {set(at(20, 9), 2 * gigabyte),
                        look(at(20, 10), 900 * megabyte),
                        restart(),
                        look(at(20, 11), 800 * megabyte),
                        restart(),
                        look(at(20, 12), 90 * megabyte)}
        << QStringList {QStringLiteral("1: Осталось 1 ГБ трафика / В пакете осталось 900 МБ."),
                        QStringLiteral("5: Осталось 100 МБ трафика / В пакете осталось 90 МБ.")};
    QTest::newRow("a new package is told anew")
        << package(2 * gigabyte) << usual
        << QList<Step> {set(at(20, 9), 2 * gigabyte), look(at(20, 10), 900 * megabyte),
                        set(at(20, 11), 2 * gigabyte, QStringLiteral("second")),
                        look(at(20, 12), 900 * megabyte)}
        << QStringList {QStringLiteral("1: Осталось 1 ГБ трафика / В пакете осталось 900 МБ."),
                        QStringLiteral("3: Осталось 1 ГБ трафика / В пакете осталось 900 МБ.")};
    // After the correction to 500 МБ the 100 МБ level lies ahead again and is told at 90 МБ, while
    // 1 ГБ, still above the volume left, stays silent.
    QTest::newRow("a correction told again below it, not above")
        << package(2 * gigabyte) << usual
        << QList<Step> {set(at(20, 9), 2 * gigabyte), look(at(20, 10), 50 * megabyte),
                        correct(500 * megabyte), look(at(20, 11), 500 * megabyte),
                        look(at(20, 12), 90 * megabyte)}
        << QStringList {QStringLiteral("1: Осталось 100 МБ трафика / В пакете осталось 50 МБ."),
                        QStringLiteral("4: Осталось 100 МБ трафика / В пакете осталось 90 МБ.")};
    // Without a time the package lasts to midnight after 31 January. At the start of the 29th
    // exactly 3 days are left and the notice is due; one second earlier it is not. The 1-day level
    // follows at the start of the 31st and the critical one at 12:00.
    QTest::newRow("days: three, one, the last day's noon")
        << package(0, jan31) << usual
        << QList<Step> {set(at(25, 10), 0), look(at(28, 23, 59, 59)), look(at(29, 0)),
                        look(at(30, 23)),   look(at(31, 0)),          look(at(31, 11, 59, 59)),
                        look(at(31, 12)),   look(at(31, 23, 59, 59))}
        << QStringList {
               QStringLiteral(
                   "2: Пакет действует меньше 3 дней / Пакет действует по 31.01.2027 включительно."),
               QStringLiteral(
                   "4: Пакет действует меньше 1 дня / Пакет действует по 31.01.2027 включительно."),
               QStringLiteral(
                   "6!: Сегодня последний день пакета / Пакет действует по 31.01.2027 включительно.")};
    // Nothing was told before the first restart, so at 13:00 on the last day three levels are due
    // at once and the latest stands for all. The second restart must not bring it back.
    QTest::newRow("days passed offline: the lowest alone, once")
        << package(0, jan31) << usual
        << QList<Step> {set(at(20, 10), 0), restart(), look(at(31, 13)), restart(), look(at(31, 14))}
        << QStringList {QStringLiteral(
               "2!: Сегодня последний день пакета / Пакет действует по 31.01.2027 включительно.")};
    // Counted back from 10:00 on the 31st, 24 hours and one second is still the 3-day level, 24
    // hours is the 1-day one. Noon would come after the end, so the last day is told at its first
    // moment.
    QTest::newRow("ending before noon: the last day told at its start")
        << package(0, jan31, QTime(10, 0)) << usual
        << QList<Step> {set(at(20, 10), 0), look(at(30, 9, 59, 59)), look(at(30, 10)), look(at(31, 0)),
                        look(at(31, 10))}
        << QStringList {
               QStringLiteral("1: Пакет действует меньше 3 дней / Пакет действует до 31.01.2027 10:00."),
               QStringLiteral("2: Пакет действует меньше 1 дня / Пакет действует до 31.01.2027 10:00."),
               QStringLiteral("3!: Сегодня последний день пакета / Пакет действует до 31.01.2027 10:00.")};
    // At the setting 1 day and 14 hours are left, so the 3-day level is already passed and not
    // told.
    QTest::newRow("set inside a level of days")
        << package(0, jan31) << usual << QList<Step> {set(at(30, 10), 0), look(at(30, 11)), look(at(31, 0))}
        << QStringList {QStringLiteral(
               "2: Пакет действует меньше 1 дня / Пакет действует по 31.01.2027 включительно.")};
    QTest::newRow("both at once: volume and days")
        << package(2 * gigabyte, jan31) << usual
        << QList<Step> {set(at(20, 10), 2 * gigabyte), look(at(29, 1), 700 * megabyte)}
        << QStringList {
               QStringLiteral("1: Осталось 1 ГБ трафика / В пакете осталось 700 МБ."),
               QStringLiteral(
                   "1: Пакет действует меньше 3 дней / Пакет действует по 31.01.2027 включительно.")};
    // On the 24th 8 days are left, on the 25th 7. Critical goes to the lowest level of each kind,
    // so with noon switched off it falls to 2 days.
    QTest::newRow("levels of the user's own")
        << package(2 * gigabyte, jan31) << levels({500 * megabyte}, {7, 2}, false)
        << QList<Step> {set(at(20, 10), 2 * gigabyte), look(at(24, 0), 900 * megabyte),
                        look(at(25, 0), 450 * megabyte), look(at(30, 0), 100 * megabyte),
                        look(at(31, 12), 10 * megabyte)}
        << QStringList {
               QStringLiteral("2!: Осталось 500 МБ трафика / В пакете осталось 450 МБ."),
               QStringLiteral(
                   "2: Пакет действует меньше 7 дней / Пакет действует по 31.01.2027 включительно."),
               QStringLiteral(
                   "3!: Пакет действует меньше 2 дней / Пакет действует по 31.01.2027 включительно.")};
    QTest::newRow("no levels at all")
        << package(2 * gigabyte, jan31) << levels({}, {}, false)
        << QList<Step> {set(at(20, 10), 2 * gigabyte), look(at(31, 13), 1)} << QStringList {};
    // From the start of the 11th to midnight after the 31st are 21 days; Russian takes дня after
    // 21, but дней after 7.
    QTest::newRow("21 days: genitive of one")
        << package(0, jan31) << levels({}, {21}, false) << QList<Step> {set(at(1, 10), 0), look(at(11, 0))}
        << QStringList {QStringLiteral(
               "1!: Пакет действует меньше 21 дня / Пакет действует по 31.01.2027 включительно.")};
}

void TestPackageWarnings::told()
{
    QFETCH(Package, package);
    QFETCH(PackageLevels, levels);
    QFETCH(QList<Step>, steps);

    const TempWorkDir work;
    PackageWarnings warnings;
    warnings.setLevels(levels);
    QStringList notices;
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        switch (step.kind) {
        case Step::Set:
            package.key = step.key;
            package.volumeLeft = step.left;
            warnings.packageSet(package, step.at);
            break;
        case Step::Look:
            package.volumeLeft = step.left;
            // due() also remembers what it gives, so it is called once per look; a second call
            // would come back without those notices.
            for (const Notice& notice : warnings.due(package, step.at))
                notices.append(
                    QStringLiteral("%1%2: %3 / %4")
                        .arg(i)
                        .arg(notice.urgency == Notice::Urgency::Critical ? QStringLiteral("!") : QString())
                        .arg(notice.summary, notice.body));
            break;
        case Step::Restart: {
            // The levels told go with the package into its file, and come back with it.
            QVERIFY(PackageFile::write({package, warnings.told(), 0}));
            const PackageFile::Contents read = PackageFile::read();
            // A fresh object has to be given both levels and package again. setPackage() brings
            // back the levels told without taking passed ones as told, unlike packageSet(); a
            // level passed while the program was off is thus still due.
            warnings = PackageWarnings();
            warnings.setLevels(levels);
            warnings.setPackage(read.package.key, read.told);
            break;
        }
        case Step::Correct:
            package.volumeLeft = step.left;
            warnings.volumeCorrected(package);
            break;
        }
    }
    QTEST(notices, "notices");
}

void TestPackageWarnings::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    // The casts matter: Qt Test checks the type of each value against its column, and a bare 0
    // would be an int.
    QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 КБ");
    QTest::newRow("below zero") << qint64(-5) << QStringLiteral("0 КБ");
    QTest::newRow("half a kilobyte") << qint64(500) << QStringLiteral("0,5 КБ");
    QTest::newRow("a few bytes") << qint64(9) << QStringLiteral("0 КБ");
    // Digits are cut, not rounded up, so the text does not promise more than is there: 999'999
    // bytes are 999 КБ, not 1000.
    QTest::newRow("just below a megabyte") << qint64(999'999) << QStringLiteral("999 КБ");
    QTest::newRow("a megabyte") << megabyte << QStringLiteral("1 МБ");
    QTest::newRow("ten megabytes") << 10 * megabyte << QStringLiteral("10 МБ");
    QTest::newRow("a tenth, no trailing zero") << 12'300'000LL << QStringLiteral("12,3 МБ");
    QTest::newRow("rounded down") << 1'239'999'999LL << QStringLiteral("1,23 ГБ");
    QTest::newRow("a hundredth") << 1'010'000'000LL << QStringLiteral("1,01 ГБ");
    QTest::newRow("just below a gigabyte") << gigabyte - 1 << QStringLiteral("999 МБ");
    // A fraction is shown only within three digits: 340,999999 becomes 340, 12,3 keeps its decimal
    // and 1,239999999 becomes 1,23.
    QTest::newRow("three hundred forty") << 340 * megabyte + 999'999 << QStringLiteral("340 МБ");
    QTest::newRow("terabytes in gigabytes") << 1'234 * gigabyte << QStringLiteral("1234 ГБ");
}

void TestPackageWarnings::sizeText()
{
    QFETCH(qint64, bytes);
    QTEST(ByteSize::text(bytes), "text");
}

void TestPackageWarnings::sizeParsed_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<qint64>("unit");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("whole gigabytes") << QStringLiteral("10") << gigabyte << 10 * gigabyte;
    QTest::newRow("decimal comma") << QStringLiteral(" 1,5 ") << gigabyte << 1'500'000'000LL;
    QTest::newRow("decimal point") << QStringLiteral("1.25") << megabyte << 1'250'000LL;
    // Half a byte is cut to 0, a valid result; -1 is kept for text that gives no usable amount.
    QTest::newRow("beyond a byte dropped") << QStringLiteral("0,0000005") << megabyte << qint64(0);
    QTest::newRow("two commas") << QStringLiteral("1,2,3") << megabyte << qint64(-1);
    QTest::newRow("below zero") << QStringLiteral("-1") << megabyte << qint64(-1);
    QTest::newRow("letters") << QStringLiteral("1 ГБ") << megabyte << qint64(-1);
    QTest::newRow("empty") << QString() << megabyte << qint64(-1);
    // The product is about 10 to the 21st; qint64 ends near 9.2 times 10 to the 18th, so the
    // answer is -1, not a wrapped figure.
    QTest::newRow("past 64 bits") << QStringLiteral("999999999999") << gigabyte << qint64(-1);
}

void TestPackageWarnings::sizeParsed()
{
    QFETCH(QString, amount);
    QFETCH(qint64, unit);
    QTEST(ByteSize::parse(amount, unit), "bytes");
}

void TestPackageWarnings::levelsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<PackageLevels>("levels");

    QTest::newRow("none: the defaults") << QByteArray() << PackageLevels();
    // Levels come out from the highest down and without repeats, whatever the order in the file.
    QTest::newRow("the user's, out of order, twice")
        << QByteArray("[package]\nvolumeLevels=5000000, 500000000,5000000\ndayLevels=2\nlastDayNoon=false\n")
        << levels({500 * megabyte, 5 * megabyte}, {2}, false);
    // An unreadable value is not the same as an empty one: it keeps the default, while
    // volumeLevels= in the next row switches that kind off.
    QTest::newRow("one that cannot be read keeps the default")
        << QByteArray("[package]\nvolumeLevels=1 ГБ\ndayLevels=-1\n") << PackageLevels();
    QTest::newRow("empty: none of that kind")
        << QByteArray("[package]\nvolumeLevels=\ndayLevels=7\n") << levels({}, {7}, true);
}

void TestPackageWarnings::levelsRead()
{
    readBackFromSettings<PackageLevels>("levels");
}

QTEST_GUILESS_MAIN(TestPackageWarnings)
#include "tst_packagewarnings.moc"

/*
 * Checks the short text PackageCaption::part() makes of a package for a given day. part_data()
 * pairs packages with the text expected, and part() runs once for each row, with 20 January 2027
 * handed over as today, so no result hangs on the clock.
 */
#include "PackageTerms.h"
#include "core/PackageCaption.h"

#include <QTest>

using PackageTerms::package;
using PackageTerms::withLeft;

namespace {

// Works on its own copy and sets end alone; volume, date and endedAt stay as the row built them.
Package ended(Package package, Package::End end)
{
    package.end = end;
    return package;
}

} // namespace

class TestPackageCaption : public QObject
{
    Q_OBJECT

private slots:
    void part_data();
    void part();
};

void TestPackageCaption::part_data()
{
    QTest::addColumn<Package>("package");
    QTest::addColumn<QString>("text");

    const QDate jan31(2027, 1, 31);
    QTest::newRow("no package: nothing") << Package() << QString();
    QTest::newRow("volume left and date")
        << withLeft(package(5'000'000'000, jan31), 1'234'000'000) << QStringLiteral(" · 1,23 ГБ до 31.01");
    QTest::newRow("volume alone") << withLeft(package(5'000'000'000), 340'500'000)
                                  << QStringLiteral(" · 340 МБ");
    QTest::newRow("date alone") << package(0, jan31) << QStringLiteral(" · до 31.01");
    QTest::newRow("date with its time")
        << package(0, jan31, QTime(18, 30)) << QStringLiteral(" · до 31.01 18:30");
    // The year appears because 2028 is not the year of the day passed in; the rows for 31 January
    // 2027 leave it out.
    QTest::newRow("a date of next year")
        << package(0, QDate(2028, 1, 31)) << QStringLiteral(" · до 31.01.2028");
    QTest::newRow("volume without time limit")
        << package(5'000'000'000, {}, {}, true) << QStringLiteral(" · 5 ГБ, время без ограничения");
    QTest::newRow("volume and date without time limit")
        << withLeft(package(5'000'000'000, jan31, {}, true), 900'000)
        << QStringLiteral(" · 900 КБ до 31.01, время без ограничения");
    QTest::newRow("volume used up") << ended(withLeft(package(5'000'000'000, jan31), 0),
                                             Package::End::VolumeUsed)
                                    << QStringLiteral(" · 0 КБ до 31.01");
    // An expiry outranks the rest: 7 МБ are left and a date is set, yet neither is in the text.
    QTest::newRow("expired") << ended(withLeft(package(5'000'000'000, jan31), 7'000'000),
                                      Package::End::Expired)
                             << QStringLiteral(" · срок пакета истёк");
}

void TestPackageCaption::part()
{
    QFETCH(Package, package);
    QTEST(PackageCaption::part(package, QDate(2027, 1, 20)), "text");
}

QTEST_GUILESS_MAIN(TestPackageCaption)
#include "tst_packagecaption.moc"

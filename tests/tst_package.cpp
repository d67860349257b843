/*
 * Plays short histories of a package against PackageCounter and checks the volume left, how and
 * when the package ended, and which steps told of the end. A counting row gives the package, the
 * rule and the steps, which go in order into one counter, so the volume, the unit already paid and
 * the end carry over from step to step. A restart writes the package to its file and goes on with
 * a new counter made from what is read back. Smaller tests check the moment a package's validity
 * ends and the rule read from settings.
 */
#include "PackageTerms.h"
#include "SettingsReadBack.h"
#include "TempWorkDir.h"
#include "core/PackageCounter.h"
#include "core/PackageFile.h"

#include <QSettings>
#include <QTest>

using PackageTerms::at;
using PackageTerms::package;

namespace {

// Decimal, not 1,048,576: the expected figures below rest on it.
constexpr qint64 megabyte = 1'000'000;

// One thing that happens to a package, at a moment: bytes moved online, a look at the clock alone (an
// offline poll or a start), the connection lost, the program started again on what it held, the volume
// left set by hand.
struct Step
{
    enum Kind { Bytes, Clock, Lost, Restart, Correct };
    Kind kind = Clock;
    QDateTime at;
    // For Correct this is the volume to be left, not bytes received.
    qint64 received = 0;
    qint64 sent = 0;
};

Step bytes(const QDateTime& at, qint64 received, qint64 sent = 0)
{
    return {Step::Bytes, at, received, sent};
}
Step clock(const QDateTime& at)
{
    return {Step::Clock, at};
}
Step lost()
{
    // Neither a loss nor a restart passes a time to the counter, so the moment stays null.
    return {Step::Lost, {}};
}
Step restart()
{
    return {Step::Restart, {}};
}
Step correct(const QDateTime& at, qint64 left)
{
    return {Step::Correct, at, left};
}

VolumeRule rule(bool receivedOnly, qint64 unit)
{
    // A unit of 0 counts single bytes; a larger one charges a whole unit as soon as its first byte
    // moves.
    VolumeRule made;
    made.receivedOnly = receivedOnly;
    made.unitBytes = unit;
    return made;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(VolumeRule)
Q_DECLARE_METATYPE(Package::End)

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void counting_data();
    void counting();
    void validUntil_data();
    void validUntil();
    void ruleRead_data();
    void ruleRead();
};

void TestPackage::counting_data()
{
    QTest::addColumn<Package>("package");
    QTest::addColumn<VolumeRule>("rule");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("left");
    QTest::addColumn<Package::End>("end");
    QTest::addColumn<QDateTime>("endedAt");
    // The steps at which an end was told, counted from 0.
    QTest::addColumn<QList<int>>("toldAt");

    const VolumeRule both = rule(false, 0);
    const QDate jan30(2027, 1, 30);
    // The 30th counts to its end, so the package ends at the first moment of the 31st.
    const QDateTime endOf30 = at(31, 0);

    // 10 MB less 3 received and 1 sent, then less 2 more, leaves 4 MB.
    QTest::newRow("volume only, received and sent")
        << package(10 * megabyte) << both
        << QList<Step> {bytes(at(30, 10, 0, 1), 3 * megabyte, megabyte),
                        bytes(at(30, 10, 0, 2), 2 * megabyte)}
        << 4 * megabyte << Package::End::None << QDateTime() << QList<int> {};
    QTest::newRow("volume only, the clock ends nothing")
        << package(10 * megabyte) << both << QList<Step> {clock(QDateTime(QDate(2035, 1, 1), QTime(0, 0)))}
        << 10 * megabyte << Package::End::None << QDateTime() << QList<int> {};
    // The 12 MB sent cost nothing, so only the one received megabyte comes off the 5.
    QTest::newRow("downloads only") << package(5 * megabyte) << rule(true, 0)
                                    << QList<Step> {bytes(at(30, 10, 0, 1), megabyte, 3 * megabyte),
                                                    bytes(at(30, 10, 0, 2), 0, 9 * megabyte)}
                                    << 4 * megabyte << Package::End::None << QDateTime() << QList<int> {};
    // After two steps 4 of the 5 MB are gone. The third moves 2 MB, more than is left: the volume
    // stops at 0, not below, and that step tells the end. The fourth tells nothing and doesn't
    // move the moment.
    QTest::newRow("volume runs out mid-stretch at its second")
        << package(5 * megabyte) << both
        << QList<Step> {bytes(at(30, 10, 0, 1), 2 * megabyte), bytes(at(30, 10, 0, 2), megabyte, megabyte),
                        bytes(at(30, 10, 0, 3), 2 * megabyte), bytes(at(30, 10, 0, 4), megabyte)}
        << qint64(0) << Package::End::VolumeUsed << at(30, 10, 0, 3) << QList<int> {2};
    // The first step leaves a single byte and so no end; the byte sent next brings the volume to
    // exactly 0, which is enough.
    QTest::newRow("volume used to the byte ends it")
        << package(5 * megabyte) << both
        << QList<Step> {bytes(at(30, 10, 0, 1), 5 * megabyte - 1, 0), bytes(at(30, 10, 0, 2), 0, 1)}
        << qint64(0) << Package::End::VolumeUsed << at(30, 10, 0, 2) << QList<int> {1};
    // The first 100 bytes pay for a unit, and the next 900,000 and 99,900 fill it to exactly
    // 1,000,000. One more byte pays for a second. The loss drops what remained of it, so the last
    // byte pays for a third: 10 less 3 leaves 7 MB.
    QTest::newRow("per started unit, a new unit for a new connection")
        << package(10 * megabyte) << rule(false, megabyte)
        << QList<Step> {bytes(at(30, 10, 0, 1), 100),
                        bytes(at(30, 10, 0, 2), 800'000, 100'000), // inside the unit paid
                        bytes(at(30, 10, 0, 3), 99'900), // to its last byte
                        bytes(at(30, 10, 0, 4), 1), // one byte past it: a whole unit
                        lost(),
                        bytes(at(30, 10, 1, 0), 1)} // a new connection's first byte
        << 7 * megabyte << Package::End::None << QDateTime() << QList<int> {};
    // Ten bytes pay for a full unit, leaving 500,000. The next megabyte runs 10 bytes past that
    // unit, and the second unit takes the 500,000 that are left rather than going below 0.
    QTest::newRow("per started unit, what is left when less is")
        << package(1'500'000) << rule(false, megabyte)
        << QList<Step> {bytes(at(30, 10, 0, 1), 10), bytes(at(30, 10, 0, 2), megabyte)} << qint64(0)
        << Package::End::VolumeUsed << at(30, 10, 0, 2) << QList<int> {1};
    // Bytes sent don't start a unit, so 5 MB up cost nothing and one byte down costs a whole
    // megabyte.
    QTest::newRow("per started unit, downloads only")
        << package(10 * megabyte) << rule(true, megabyte)
        << QList<Step> {bytes(at(30, 10, 0, 1), 0, 5 * megabyte), bytes(at(30, 10, 0, 2), 1, 5 * megabyte)}
        << 9 * megabyte << Package::End::None << QDateTime() << QList<int> {};
    // A package bought with volume 0 has no volume limit: its 0 left is not an end, and traffic
    // doesn't lower it. The moment of expiry itself is already outside the validity, so the step
    // at midnight tells it.
    QTest::newRow("date only, passes online")
        << package(0, jan30) << both
        << QList<Step> {bytes(at(30, 23, 59, 59), megabyte), bytes(endOf30, megabyte),
                        bytes(at(31, 0, 0, 1), 1)}
        << qint64(0) << Package::End::Expired << endOf30 << QList<int> {1};
    // The end is dated to when the validity ran out, not to nine o'clock, when the clock check
    // found it.
    QTest::newRow("date only, passes offline, found at the next start")
        << package(0, jan30) << both
        << QList<Step> {bytes(at(30, 20), megabyte), lost(), restart(), clock(at(31, 9))} << qint64(0)
        << Package::End::Expired << endOf30 << QList<int> {3};
    // The end is kept in the file, so the counter after the restart knows of it and doesn't tell
    // it again.
    QTest::newRow("restart across the date: told once")
        << package(0, jan30) << both
        << QList<Step> {clock(at(31, 0, 0, 1)), restart(), clock(at(31, 0, 0, 2))} << qint64(0)
        << Package::End::Expired << endOf30 << QList<int> {0};
    QTest::newRow("restart keeps the volume left")
        << package(10 * megabyte, jan30) << both
        << QList<Step> {bytes(at(30, 10, 0, 1), 3 * megabyte), restart(),
                        bytes(at(30, 11, 0, 1), 3 * megabyte)}
        << 4 * megabyte << Package::End::None << QDateTime() << QList<int> {};
    // Traffic at 11:59:59 is still counted. At 12:00:00 the package has expired, and that step's
    // megabyte is not taken off, which leaves 4.
    QTest::newRow("both with time: the time ends it first")
        << package(5 * megabyte, jan30, QTime(12, 0)) << both
        << QList<Step> {bytes(at(30, 11, 59, 59), megabyte), bytes(at(30, 12, 0, 0), megabyte),
                        bytes(at(30, 12, 0, 1), megabyte)}
        << 4 * megabyte << Package::End::Expired << at(30, 12) << QList<int> {1};
    // The first end stands: passing the date an hour later changes neither the reason nor the
    // moment.
    QTest::newRow("both with time: the volume ends it first")
        << package(5 * megabyte, jan30, QTime(12, 0)) << both
        << QList<Step> {bytes(at(30, 11), 6 * megabyte), clock(at(30, 12, 0, 1))} << qint64(0)
        << Package::End::VolumeUsed << at(30, 11) << QList<int> {0};
    // Once expired, the package stays so at an earlier clock time, and bytes moved then leave the
    // 5 MB untouched.
    QTest::newRow("clock set back does not revive an expiry")
        << package(5 * megabyte, jan30) << both
        << QList<Step> {clock(at(31, 8)), bytes(at(30, 8), megabyte), clock(at(30, 9))} << 5 * megabyte
        << Package::End::Expired << endOf30 << QList<int> {0};
    // Setting 2 MB by hand clears the end told at step 0. Two steps of 1 MB use them up, so a new
    // end is told at step 3 with its own moment.
    QTest::newRow("correction lifts a used volume, which can end again")
        << package(5 * megabyte) << both
        << QList<Step> {bytes(at(30, 10), 6 * megabyte), correct(at(30, 11), 2 * megabyte),
                        bytes(at(30, 11, 0, 1), megabyte), bytes(at(30, 11, 0, 2), megabyte)}
        << qint64(0) << Package::End::VolumeUsed << at(30, 11, 0, 2) << QList<int> {0, 3};
    // The second correction to 0 finds the package already ended, so it tells nothing and the
    // moment stays at 11:00.
    QTest::newRow("correction to zero ends it")
        << package(5 * megabyte) << both << QList<Step> {correct(at(30, 11), 0), correct(at(30, 12), 0)}
        << qint64(0) << Package::End::VolumeUsed << at(30, 11) << QList<int> {0};
    QTest::newRow("correction above the volume bought is kept")
        << package(5 * megabyte) << both << QList<Step> {correct(at(30, 11), 7 * megabyte)} << 7 * megabyte
        << Package::End::None << QDateTime() << QList<int> {};
    // The new volume is stored, but the date still rules: the package stays expired and the later
    // megabyte isn't counted.
    QTest::newRow("correction does not lift an expiry")
        << package(5 * megabyte, jan30) << both
        << QList<Step> {clock(at(31, 1)), correct(at(31, 2), 4 * megabyte), bytes(at(31, 3), megabyte)}
        << 4 * megabyte << Package::End::Expired << endOf30 << QList<int> {0};
    // The first byte pays for a unit with 999,999 bytes to spare. The correction sets 5 MB and
    // drops that remainder, so the next byte pays again and leaves 4 MB.
    QTest::newRow("correction begins a new unit")
        << package(10 * megabyte) << rule(false, megabyte)
        << QList<Step> {bytes(at(30, 10), 1), correct(at(30, 11), 5 * megabyte), bytes(at(30, 11, 0, 1), 1)}
        << 4 * megabyte << Package::End::None << QDateTime() << QList<int> {};
}

void TestPackage::counting()
{
    QFETCH(Package, package);
    QFETCH(VolumeRule, rule);
    QFETCH(QList<Step>, steps);

    const TempWorkDir work;
    PackageCounter counter;
    counter.setPackage(package);
    counter.meter().setRule(rule);
    QList<int> told;
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        Package::End end = Package::End::None;
        switch (step.kind) {
        case Step::Bytes:
            end = counter.countBytes(step.at, {{"eth0", step.received, step.sent}});
            break;
        case Step::Clock:
            end = counter.checkValidity(step.at);
            break;
        case Step::Lost:
            // Gives no result: losing the connection can't end a package, it only closes the unit
            // paid.
            counter.connectionLost();
            break;
        case Step::Restart: {
            // What the next run finds is what the file kept.
            QVERIFY(PackageFile::write({counter.package(), {}, counter.meter().paidAhead()}));
            PackageCounter restarted;
            restarted.setPackage(PackageFile::read().package);
            // The rule isn't among the things written, so the new counter needs it set again. The
            // rows with a restart count single bytes, so what is paid ahead of a unit plays no
            // part in them.
            restarted.meter().setRule(rule);
            counter = restarted;
            break;
        }
        case Step::Correct:
            end = counter.correctVolumeLeft(step.at, step.received);
            break;
        }
        // A step returns an end only when it brings it about, so later steps on an ended package
        // add nothing to the list. What was returned has to agree with the state kept in the
        // package.
        if (end != Package::End::None) {
            told.append(i);
            QCOMPARE(end, counter.package().end);
        }
    }
    QTEST(counter.package().volumeLeft, "left");
    QTEST(counter.package().end, "end");
    QTEST(counter.package().endedAt, "endedAt");
    QTEST(told, "toldAt");
    // Checked for rows with and without an end, so the two ways of asking can't drift apart.
    QCOMPARE(counter.isEnded(), counter.package().end != Package::End::None);
}

// The moment is the first one outside the validity. A date without a time runs to the next
// midnight, also across a month or a year; a date with a time ends at that time; no date gives a
// null moment.
void TestPackage::validUntil_data()
{
    QTest::addColumn<Package>("package");
    QTest::addColumn<QDateTime>("until");

    QTest::newRow("none") << package(megabyte) << QDateTime();
    QTest::newRow("a date holds to its end")
        << package(0, QDate(2027, 1, 31)) << QDateTime(QDate(2027, 2, 1), QTime(0, 0));
    QTest::newRow("a date with its time") << package(0, QDate(2027, 1, 31), QTime(18, 30)) << at(31, 18, 30);
    QTest::newRow("the year's last day")
        << package(0, QDate(2027, 12, 31)) << QDateTime(QDate(2028, 1, 1), QTime(0, 0));
}

void TestPackage::validUntil()
{
    QFETCH(Package, package);
    QTEST(package.validUntil(), "until");
}

void TestPackage::ruleRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<VolumeRule>("rule");

    QTest::newRow("none: every byte both ways") << QByteArray() << rule(false, 0);
    QTest::newRow("downloads per 100 КБ")
        << QByteArray("[package]\ncounted=received\nunit=100000\n") << rule(true, 100'000);
    // Each bad value falls back by itself: the unit to 0, the count to both ways.
    QTest::newRow("a unit beyond any operator's, a count of another name")
        << QByteArray("[package]\ncounted=sent\nunit=1000000000\n") << rule(false, 0);
    QTest::newRow("a unit that is no number") << QByteArray("[package]\nunit=1 МБ\n") << rule(false, 0);
}

void TestPackage::ruleRead()
{
    readBackFromSettings<VolumeRule>("rule");
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"

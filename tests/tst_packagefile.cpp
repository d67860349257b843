/*
 * Checks how a package's Contents go to the disk and back, and how files changed by hand are
 * judged. Tests that touch the disk first make a TempWorkDir, inside which PackageFile::filePath()
 * then lies, so the directory has to exist before the first PackageFile call and outlive the last.
 * Two ways of reading are held apart: read() keeps what it can use and drops the rest, while
 * problemOf() and look() name a problem for a file that cannot be taken whole. The helpers build
 * Contents, and put or fetch raw bytes past the class under test.
 */
#include "TempWorkDir.h"
#include "core/PackageFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

namespace {

PackageFile::Contents contentsOf(qint64 volume, qint64 left, const QDate& date, const QTime& time,
                                 bool timeUnlimited)
{
    PackageFile::Contents contents;
    contents.package.volume = volume;
    contents.package.volumeLeft = left;
    contents.package.validDate = date;
    // An invalid time, {} in the rows, stands for a package that lasts to the end of its date.
    contents.package.hasValidTime = time.isValid();
    contents.package.validTime = time;
    contents.package.timeUnlimited = timeUnlimited;
    // Each package built here has this key, so rows whose bytes carry no key line must clear it
    // before comparing.
    contents.package.key = QStringLiteral("2027-01-30T10:00:00Z");
    return contents;
}

QByteArray fileBytes()
{
    QFile file(PackageFile::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because QVERIFY leaves the function with a plain return. The local QFile closes at
// the end, which writes out its buffer before the test reads.
void putFile(const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(PackageFile::filePath()).path());
    QFile file(PackageFile::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

Q_DECLARE_METATYPE(PackageFile::Contents)

class TestPackageFile : public QObject
{
    Q_OBJECT

private slots:
    void keptAcrossRuns_data();
    void keptAcrossRuns();
    void noPackageNoFile();
    void readsWhatAHandLeft_data();
    void readsWhatAHandLeft();
    void notAFileOfOurs();
    void replacesADamagedFile();
    void failureIsReported();
    void handWrittenProblem_data();
    void handWrittenProblem();
    void lookedAtNeverWaits();
};

void TestPackageFile::keptAcrossRuns_data()
{
    QTest::addColumn<PackageFile::Contents>("contents");

    const QDate date(2027, 1, 31);
    QTest::newRow("volume only") << contentsOf(10'000'000'000, 1'234'567'890, {}, {}, false);
    QTest::newRow("date only") << contentsOf(0, 0, date, {}, false);
    QTest::newRow("both with time") << contentsOf(5'000'000, 4'000'000, date, QTime(18, 30), false);
    QTest::newRow("volume without time limit") << contentsOf(5'000'000, 5'000'000, {}, {}, true);
    // A used-up package has nothing left, an end and the moment it ended; endedAt has 3 seconds
    // here, so a format that stops at minutes would fail the row.
    PackageFile::Contents used = contentsOf(5'000'000, 0, date, {}, false);
    used.package.end = Package::End::VolumeUsed;
    used.package.endedAt = QDateTime(QDate(2027, 1, 30), QTime(10, 0, 3));
    used.told = {QStringLiteral("v1000000"), QStringLiteral("d3")};
    QTest::newRow("used up, warnings told") << used;
    PackageFile::Contents expired = contentsOf(0, 0, date, QTime(12, 0), false);
    expired.package.end = Package::End::Expired;
    expired.package.endedAt = QDateTime(date, QTime(12, 0));
    expired.paidAhead = 99'900;
    QTest::newRow("expired, a unit paid") << expired;
}

void TestPackageFile::keptAcrossRuns()
{
    QFETCH(PackageFile::Contents, contents);
    const TempWorkDir work;

    QVERIFY(PackageFile::write(contents));
    QCOMPARE(PackageFile::read(), contents);
    // Beside the journal and the paid unit, never beside the card's two lines.
    QVERIFY(PackageFile::filePath().startsWith(work.filePath(QStringLiteral("data/quellora/"))));
    // Only plain files directly in the work directory count; the data folder itself is a directory
    // and does not show here.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList());
    // Written again, it is the same file: nothing drifts with each save.
    const QByteArray first = fileBytes();
    QVERIFY(PackageFile::write(PackageFile::read()));
    QCOMPARE(fileBytes(), first);
}

void TestPackageFile::noPackageNoFile()
{
    const TempWorkDir work;
    QCOMPARE(PackageFile::read(), PackageFile::Contents());
    QVERIFY(PackageFile::write(contentsOf(1'000'000, 1'000'000, {}, {}, false)));
    QVERIFY(QFileInfo::exists(PackageFile::filePath()));
    // Contents without a package are stored as no file at all: writing them removes the old one,
    // and doing so again with nothing there still succeeds.
    QVERIFY(PackageFile::write(PackageFile::Contents()));
    QVERIFY(!QFileInfo::exists(PackageFile::filePath()));
    QVERIFY(PackageFile::write(PackageFile::Contents()));
}

void TestPackageFile::readsWhatAHandLeft_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PackageFile::Contents>("contents");

    const QDate date(2027, 1, 31);
    PackageFile::Contents plain = contentsOf(5'000'000, 3'000'000, {}, {}, false);
    plain.package.key.clear();
    QTest::newRow("blanks and a Windows editor's line ends")
        << QByteArray(" volume = 5000000 \r\nleft=3000000\r\n\r\n") << plain;
    PackageFile::Contents full = contentsOf(5'000'000, 5'000'000, {}, {}, false);
    full.package.key.clear();
    QTest::newRow("no volume left given: the whole volume") << QByteArray("volume=5000000\n") << full;
    PackageFile::Contents dated = contentsOf(0, 0, date, {}, false);
    dated.package.key.clear();
    // left=77 has no volume to belong to, so volumeLeft stays 0.
    QTest::newRow("a time without its date, a left without a volume")
        << QByteArray("until=2027-01-31\nleft=77\n") << dated;
    // 30 February and -5 are dropped on their own; the good time then has no date left to belong
    // to, so nothing remains.
    QTest::newRow("a date that is none, a volume below zero")
        << QByteArray("volume=-5\nuntil=2027-02-30\nuntilTime=18:30\n") << PackageFile::Contents();
    QTest::newRow("a time that is none is the day's end")
        << QByteArray("until=2027-01-31\nuntilTime=25:00\n") << dated;
    // The figure is above 9'223'372'036'854'775'807, the largest qint64; it has to be dropped, not
    // wrapped to some other volume.
    QTest::newRow("a volume past 64 bits")
        << QByteArray("volume=99999999999999999999\n") << PackageFile::Contents();
    PackageFile::Contents notEnded = contentsOf(5'000'000, 2'000'000, {}, {}, false);
    notEnded.package.key.clear();
    // end=volume claims the volume is used up, but 2'000'000 bytes are left; the volume left wins,
    // and both end and endedAt are dropped.
    QTest::newRow("an end that does not fit the volume left")
        << QByteArray("volume=5000000\nleft=2000000\nend=volume\nendedAt=2027-01-30T10:00:00Z\n") << notEnded;
    QTest::newRow("an expiry without a date")
        << QByteArray("volume=5000000\nleft=2000000\nend=expired\n") << notEnded;
    QTest::newRow("an end of another name")
        << QByteArray("volume=5000000\nleft=2000000\nend=später\n") << notEnded;
    static const char junk[] = "\x00\xff\xfe=\x01\n=\n==\nvolume\n";
    // The length is given because the first byte is zero and would end a plain C string; minus 1
    // leaves out the closing zero of the literal.
    QTest::newRow("binary junk") << QByteArray(junk, sizeof junk - 1) << PackageFile::Contents();
    PackageFile::Contents paid = contentsOf(5'000'000, 2'000'000, {}, {}, false);
    paid.package.key.clear();
    // 900'000'000'000 is cut to this upper bound, not dropped; the line later=1 is passed over.
    paid.paidAhead = 100'000'000;
    QTest::newRow("a unit paid beyond any unit, keys unknown")
        << QByteArray("volume=5000000\nleft=2000000\npaidAhead=900000000000\nlater=1\n") << paid;
}

void TestPackageFile::readsWhatAHandLeft()
{
    QFETCH(QByteArray, bytes);
    const TempWorkDir work;
    putFile(bytes);
    QTEST(PackageFile::read(), "contents");
}

void TestPackageFile::notAFileOfOurs()
{
    const TempWorkDir work;
    // A folder, a pipe nobody writes into (a read would wait for ever), a file far larger than ours.
    QDir().mkpath(PackageFile::filePath());
    QCOMPARE(PackageFile::read(), PackageFile::Contents());
    // Only the folder at the file's own path goes; its parent stays and is needed for the pipe.
    QVERIFY(QDir().rmdir(PackageFile::filePath()));
    QCOMPARE(mkfifo(QFile::encodeName(PackageFile::filePath()).constData(), 0600), 0);
    QCOMPARE(PackageFile::read(), PackageFile::Contents());
    QVERIFY(!PackageFile::write(contentsOf(1'000'000, 1'000'000, {}, {}, false)));
    QVERIFY(QFile::remove(PackageFile::filePath()));
    // 15 bytes over the limit, with a good first line: the file is refused as a whole, not read up
    // to the limit.
    putFile("volume=5000000\n" + QByteArray(PackageFile::maxFileSize, '#'));
    QCOMPARE(PackageFile::read(), PackageFile::Contents());
}

void TestPackageFile::replacesADamagedFile()
{
    const TempWorkDir work;
    putFile(QByteArray(100, '\xff'));
    const PackageFile::Contents contents = contentsOf(1'000'000, 1'000, {}, {}, false);
    QVERIFY(PackageFile::write(contents));
    QCOMPARE(PackageFile::read(), contents);
}

// Slips that read() passes over count as problems here: 30 February, for one, is merely dropped
// there but makes the whole file refused here.
void TestPackageFile::handWrittenProblem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Whether the bytes can be taken whole for the package counted.
    QTest::addColumn<bool>("taken");

    QTest::newRow("the program's own")
        << PackageFile::bytesOf(contentsOf(5'000'000, 2'000'000, QDate(2027, 1, 20), QTime(18, 30), true))
        << true;
    PackageFile::Contents ended = contentsOf(5'000'000, 0, {}, {}, false);
    ended.package.end = Package::End::VolumeUsed;
    ended.package.endedAt = QDateTime(QDate(2027, 1, 12), QTime(9, 30));
    ended.told = QStringList {QStringLiteral("v1000000")};
    ended.paidAhead = 999;
    QTest::newRow("the program's own, ended") << PackageFile::bytesOf(ended) << true;
    QTest::newRow("written from nothing, with blanks, a comment and CRLF")
        << QByteArray("  # mine\r\n volume = 5000000 \r\n\r\nuntil=2027-01-20\r\n") << true;
    QTest::newRow("a date alone") << QByteArray("until=2027-01-20\n") << true;
    QTest::newRow("empty, as an editor leaves it before writing") << QByteArray() << false;
    // left=30 could be the start of left=3000000; only the missing line end tells that the last
    // line was cut.
    QTest::newRow("cut in its last line") << QByteArray("volume=5000000\nleft=30") << false;
    QTest::newRow("a line that is no setting") << QByteArray("volume=5000000\nhello\n") << false;
    QTest::newRow("a name of no package") << QByteArray("volume=5000000\nvolumen=1\n") << false;
    QTest::newRow("a figure that is none") << QByteArray("volume=5 ГБ\n") << false;
    QTest::newRow("a figure below nothing") << QByteArray("volume=5000000\nleft=-1\n") << false;
    QTest::newRow("a date that is none") << QByteArray("until=2027-02-30\n") << false;
    QTest::newRow("an end of no kind") << QByteArray("volume=5000000\nend=soon\n") << false;
    QTest::newRow("neither volume nor date") << QByteArray("left=5000000\n") << false;
    // 15 bytes of the first line, the zero byte and a line end make 17; without the length the
    // array would stop at the zero and the row would test a good file.
    QTest::newRow("a zero byte") << QByteArray("volume=5000000\n\0\n", 17) << false;
    QTest::newRow("not UTF-8") << QByteArray("volume=5000000\nkey=\xff\n") << false;
}

void TestPackageFile::handWrittenProblem()
{
    QFETCH(const QByteArray, bytes);
    QFETCH(const bool, taken);
    QCOMPARE(PackageFile::problemOf(bytes).isEmpty(), taken);
}

void TestPackageFile::lookedAtNeverWaits()
{
    const TempWorkDir work;
    QVERIFY(!PackageFile::look().exists);
    QVERIFY(PackageFile::look().problem.isEmpty());
    // A pipe nobody writes into is told, not read; so is a file far larger than ours, whose bytes are
    // not kept.
    QVERIFY(QDir().mkpath(QFileInfo(PackageFile::filePath()).path()));
    QCOMPARE(mkfifo(QFile::encodeName(PackageFile::filePath()).constData(), 0600), 0);
    QVERIFY(PackageFile::look().exists);
    QVERIFY(!PackageFile::look().problem.isEmpty());
    QVERIFY(QFile::remove(PackageFile::filePath()));
    // The closing line end matters: without it the text would also count as cut, and the size
    // would not be the only reason for the problem.
    putFile("volume=5000000\n" + QByteArray(PackageFile::maxFileSize, '#') + '\n');
    const PackageFile::OnDisk big = PackageFile::look();
    QVERIFY(!big.problem.isEmpty());
    QVERIFY(big.bytes.isEmpty());
}

void TestPackageFile::failureIsReported()
{
    const TempWorkDir work;
    const PackageFile::Contents contents = contentsOf(1'000'000, 1'000, {}, {}, false);
    QVERIFY(PackageFile::write(contents));
    // A folder nobody may write to: even root's write goes through, so the file itself is made
    // unwritable instead, which the state file's writer takes as protected.
    QVERIFY(QFile::setPermissions(PackageFile::filePath(), QFileDevice::ReadOwner));
    QString cause;
    // Another volume than before, so a write that went through in spite of the failure would show
    // in the read() below.
    QVERIFY(!PackageFile::write(contentsOf(2'000'000, 1'000, {}, {}, false), &cause));
    QVERIFY(!cause.isEmpty());
    QCOMPARE(PackageFile::read(), contents);
}

QTEST_GUILESS_MAIN(TestPackageFile)
#include "tst_packagefile.moc"

/*
 * Runs StateFile's read and write against real files in a temporary folder and pins down the exact
 * bytes, the tolerant parsing and the refusals. A test puts a file, link, pipe or folder at the
 * state file's name, calls StateFile directly or reportedWrite, then checks the result, the bytes
 * on disk and the messages FakeView collected. Bare file names resolve against the current folder,
 * so a test that changes into another one has to come back. Many cases branch on whether root runs
 * them, because permission bits do not hold root back.
 */
#include "FakeView.h"
#include "ReportedWrite.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "platform/DescriptorReserve.h"
#include "statefile/StateFile.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Sets or clears the immutable flag through the chattr command. A file system without the flag,
// missing privilege or a missing chattr gives a non-zero code and so false, which lets callers
// skip instead of fail.
bool setImmutable(const QString& path, bool on)
{
    return QProcess::execute(QStringLiteral("chattr"),
                             {on ? QStringLiteral("+i") : QStringLiteral("-i"), path})
        == 0;
}

} // namespace

class TestStateFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each data row too, so no row sees the files another one
    // left.
    void init() { m_dir = std::make_unique<TempWorkDir>(); }
    void cleanup() { m_dir.reset(); }

    void writesTheExamplesBytes_data();
    void writesTheExamplesBytes();
    void reads_data();
    void reads();
    void missingFileChangesNothing();
    void roundTrip();
    void readOnlyFileIsProtected();
    void unwritableFolderIsProtected();
    void otherFailureCannotSave();
    void deletedFolderIsStillNamed();
    void silentWriteShowsNothing();
    void awkwardPlaces_data();
    void awkwardPlaces();
    void pipeIsNeitherReadNorWritten();
    void writtenWithNoDescriptorLeft();

private:
    // Held by pointer so that cleanup can destroy the folder after one test and init can make a
    // new one for the next.
    std::unique_ptr<TempWorkDir> m_dir;
};

void TestStateFile::writesTheExamplesBytes_data()
{
    QTest::addColumn<qint32>("h");
    QTest::addColumn<qint32>("m");
    QTest::addColumn<qint32>("s");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("new card of 5:30:00") << 5 << 30 << 0 << QString()
                                         << QByteArray::fromHex("20352020333020203020"
                                                                "0D0A"
                                                                "0D0A");
    QTest::newRow("saved day") << 2 << 5 << 9 << QStringLiteral("03.02.09- 1:02:03|04.02.09- 0:45:10|")
                               << QByteArray(" 2  5  9 \r\n03.02.09- 1:02:03|04.02.09- 0:45:10|\r\n");
    // The minus sign takes the place of the leading blank, so the line starts with "-1" and not "
    // -1".
    QTest::newRow("negative value") << -1 << 0 << 0 << QString() << QByteArray("-1  0  0 \r\n\r\n");
}

void TestStateFile::writesTheExamplesBytes()
{
    QFETCH(qint32, h);
    QFETCH(qint32, m);
    QFETCH(qint32, s);
    QFETCH(QString, history);
    QFETCH(QByteArray, bytes);
    FakeView platform;
    // The old content has 51 bytes and the longest new one, the saved day, 49. A write that did
    // not cut the file would leave a tail and fail the comparison.
    QVERIFY(putFile("something older and longer than the new content\r\n\r\n"));
    QCOMPARE(reportedWrite(platform, {h, m, s, history}), StateFile::WriteResult::Written);
    QCOMPARE(fileBytes(), bytes);
    QVERIFY(platform.m_messages.isEmpty());
}

// A -1 or "old" among the expected values marks a field the read must leave alone; see the
// starting values in reads().
void TestStateFile::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint32>("h");
    QTest::addColumn<qint32>("m");
    QTest::addColumn<qint32>("s");
    QTest::addColumn<QString>("history");
    const QString twoDays = QStringLiteral("03.02.09- 1:02:03|04.02.09- 0:45:10|");
    QTest::newRow("as written") << QByteArray(" 2  5  9 \r\n03.02.09- 1:02:03|04.02.09- 0:45:10|\r\n") << 2
                                << 5 << 9 << twoDays;
    QTest::newRow("many blanks") << QByteArray("   2      5   9\r\n") << 2 << 5 << 9 << QStringLiteral("old");
    QTest::newRow("padded fields") << QByteArray(" 5            30            0 \r\n") << 5 << 30 << 0
                                   << QStringLiteral("old");
    // A comma separates numbers just as blanks do, and blanks around it do not create an empty
    // field.
    QTest::newRow("commas") << QByteArray("2,5,9\r\nx\r\n") << 2 << 5 << 9 << QStringLiteral("x");
    QTest::newRow("commas and blanks")
        << QByteArray(" 2 , 5 , 9 \r\n") << 2 << 5 << 9 << QStringLiteral("old");
    QTest::newRow("unix line ends") << QByteArray("2 5 9\n04.02.09- 0:45:10|\n") << 2 << 5 << 9
                                    << QStringLiteral("04.02.09- 0:45:10|");
    // Without a line 2 the history read finds the file's end and keeps what it held.
    QTest::newRow("empty line 2") << QByteArray(" 1  0  0 \r\n\r\n") << 1 << 0 << 0 << QString();
    QTest::newRow("ends after line 1") << QByteArray(" 1  0  0 \r\n") << 1 << 0 << 0 << QStringLiteral("old");
    QTest::newRow("ends without line end") << QByteArray(" 1  0  0") << 1 << 0 << 0 << QStringLiteral("old");
    // Only a hand edit puts a comma there; cut at it, the next save would drop every row after it.
    QTest::newRow("comma in line 2") << QByteArray("1 0 0\r\nab|cd,ef|\r\n") << 1 << 0 << 0
                                     << QStringLiteral("ab|cd,ef|");
    // The three bytes EF BB BF are passed over before the first number, so the hours read as 5. In
    // the literal the blank also ends the hex escape; with the 5 directly after BF the compiler
    // would take it for another hex digit.
    QTest::newRow("byte order mark of an editor")
        << QByteArray("\xEF\xBB\xBF 5  0  0 \r\nab|\r\n") << 5 << 0 << 0 << QStringLiteral("ab|");
    QTest::newRow("leading blanks of line 2")
        << QByteArray("1 0 0\r\n   ab|\r\n") << 1 << 0 << 0 << QStringLiteral("ab|");
    // A field that is no number reads as 0 but still uses up its place: the 3 goes to the seconds,
    // not to the minutes.
    QTest::newRow("not a number") << QByteArray("1 x5 3\r\nab|\r\n") << 1 << 0 << 3 << QStringLiteral("ab|");
    // The first two values lie one step beyond the 32-bit range and become 0, neither clamped nor
    // wrapped round. The third is the largest value that fits and is kept.
    QTest::newRow("outside 32 bits") << QByteArray("2147483648 -2147483649 2147483647\r\n") << 0 << 0
                                     << 2147483647 << QStringLiteral("old");
    QTest::newRow("two numbers only")
        << QByteArray("4 5\r\nab|\r\n") << 4 << 5 << -1 << QStringLiteral("ab|");
    QTest::newRow("empty file") << QByteArray() << -1 << -1 << -1 << QStringLiteral("old");
    QTest::newRow("lines after line 2 ignored")
        << QByteArray("1 2 3\r\nab|\r\n9 9 9\r\n") << 1 << 2 << 3 << QStringLiteral("ab|");
}

void TestStateFile::reads()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(putFile(bytes));
    // Fields the file does not reach keep what they held.
    StateRecord record;
    // The values differ from the 0 of an unreadable field and from an empty history, so a field
    // that was skipped can be told from one that was set.
    record.cardHours = record.cardMinutes = record.cardSeconds = -1;
    record.history = QStringLiteral("old");
    StateFile::read(record);
    QTEST(record.cardHours, "h");
    QTEST(record.cardMinutes, "m");
    QTEST(record.cardSeconds, "s");
    QFETCH(QString, history);
    QCOMPARE(record.history, history);
}

// With no file the record stays as constructed, zeros and an empty history, and reading does not
// create the file.
void TestStateFile::missingFileChangesNothing()
{
    StateRecord record;
    StateFile::read(record);
    QCOMPARE(record.cardHours, 0);
    QCOMPARE(record.cardMinutes, 0);
    QCOMPARE(record.cardSeconds, 0);
    QVERIFY(record.history.isEmpty());
    QVERIFY(!QFile::exists(StateFile::fileName));
}

// Something has used up every descriptor the process may have (a flood, a leak): the card is still saved,
// twice, from the few held back for it.
void TestStateFile::writtenWithNoDescriptorLeft()
{
    // The reserve has to be taken first, while descriptors can still be had.
    DescriptorReserve::hold(4);
    QVERIFY(DescriptorReserve::held() >= 3);
    rlimit limit {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    // Only the soft limit is lowered. It keeps the loop below short, and since the hard limit
    // stays put, the old value can be restored without privilege.
    limit.rlim_cur = 256;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> taken;
    // A failed check returns from the test at once; the guard still frees the descriptors and
    // restores the limit for the tests that follow.
    const auto release = qScopeGuard([&] {
        for (const int fd : taken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    });
    // Copies descriptor 0 until the process has none left.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        taken.push_back(fd);
    // Tells a reached limit from another reason for dup to fail, such as a closed descriptor 0. It
    // has to come before any call that could change errno.
    QCOMPARE(errno, EMFILE);
    // The second round succeeds only if the first gave back what it used. The seconds differ, so
    // reading 8 proves that the second write arrived and not just the first.
    for (const qint32 seconds : {9, 8}) {
        QCOMPARE(StateFile::write({1, 2, seconds, QString()}).result, StateFile::WriteResult::Written);
        StateRecord record;
        StateFile::read(record);
        QCOMPARE(record.cardSeconds, seconds);
    }
    // Nothing left open by the writes: the reserve is whole again, and the limit still reached.
    QCOMPARE(::dup(0), -1);
}

void TestStateFile::roundTrip()
{
    FakeView platform;
    // The hours above go beyond a day and must not wrap at 24; the rows hold both one-digit and
    // two-digit hours.
    const QString history = QStringLiteral("20.12.26- 1:02:03|21.12.26- 12:00:59|22.12.26- 0:00:01|");
    reportedWrite(platform, {120, 5, 9, history});
    StateRecord record;
    StateFile::read(record);
    QCOMPARE(record.cardHours, 120);
    QCOMPARE(record.cardMinutes, 5);
    QCOMPARE(record.cardSeconds, 9);
    QCOMPARE(record.history, history);
}

void TestStateFile::readOnlyFileIsProtected()
{
    const QByteArray old(" 7  0  0 \r\nold|\r\n");
    QVERIFY(putFile(old));
    const QString path = m_dir->filePath(StateFile::fileName);
    bool immutable = false;
    if (geteuid() == 0) {
        // Permission bits do not stop root; the immutable flag does.
        immutable = setImmutable(path, true);
        if (!immutable)
            QSKIP(
                "running as root on a file system without the immutable flag: a read-only file is writable");
    } else {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    }

    FakeView platform;
    // The result is kept and the flag cleared before anything is checked. A failed check returns
    // at once and would leave behind a file that cannot be deleted.
    const auto result = reportedWrite(platform, {1, 2, 3, QStringLiteral("new|")});
    if (immutable)
        setImmutable(path, false);
    QCOMPARE(result, StateFile::WriteResult::Protected);
    QCOMPARE(fileBytes(), old);
    QCOMPARE(platform.m_messages.size(), 1);
    QCOMPARE(platform.m_messages.at(0).text,
             QStringLiteral("Файл Quellora.ini защищён от записи.\nПуть: ")
                 + m_dir->filePath(StateFile::fileName));
    QCOMPARE(platform.m_messages.at(0).title, QStringLiteral("Квеллора"));
    QCOMPARE(platform.m_messages.at(0).icon, AccountView::Icon::Information);
    QCOMPARE(platform.m_messages.at(0).buttons, AccountView::Buttons::Ok);
}

// Here no file exists yet, so saving needs a new entry in the folder. With an existing writable
// file the same kind of folder is no obstacle, as the "closed folder" row of awkwardPlaces shows.
void TestStateFile::unwritableFolderIsProtected()
{
    const QString dir = m_dir->path();
    bool immutable = false;
    if (geteuid() == 0) {
        immutable = setImmutable(dir, true);
        if (!immutable)
            QSKIP("running as root on a file system without the immutable flag: every folder is writable");
    } else {
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    FakeView platform;
    const auto result = reportedWrite(platform, {1, 2, 3, QString()});
    // Reopened ahead of the checks, because one that fails would end the test with the folder
    // still closed.
    if (immutable)
        setImmutable(dir, false);
    else
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(result, StateFile::WriteResult::Protected);
    QVERIFY(!QFile::exists(StateFile::fileName));
    QCOMPARE(platform.m_messages.size(), 1);
    QCOMPARE(platform.m_messages.at(0).text,
             QStringLiteral("Файл Quellora.ini защищён от записи.\nПуть: ")
                 + m_dir->filePath(StateFile::fileName));
}

// Differs from the protected cases in both result and wording: the message says the file cannot be
// saved, not that it is write-protected.
void TestStateFile::otherFailureCannotSave()
{
    // A folder in the file's place cannot be replaced by a file, whoever runs the test.
    QVERIFY(QDir().mkdir(StateFile::fileName));
    FakeView platform;
    QCOMPARE(reportedWrite(platform, {1, 2, 3, QString()}), StateFile::WriteResult::Failed);
    QVERIFY(QFileInfo(StateFile::fileName).isDir());
    QCOMPARE(platform.m_messages.size(), 1);
    QCOMPARE(platform.m_messages.at(0).text,
             QStringLiteral("Файл Quellora.ini сохранить не возможно.\nПуть: ")
                 + m_dir->filePath(StateFile::fileName));
    QCOMPARE(platform.m_messages.at(0).icon, AccountView::Icon::Information);
}

void TestStateFile::deletedFolderIsStillNamed()
{
    // The card's folder deleted under the running program: the message says which folder that was.
    const QString gone = m_dir->filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(gone));
    // Linux lets an empty folder be removed while it is the current one. The process then stands
    // in a folder without a name, where no file can be created and getcwd() fails.
    QVERIFY(QDir::setCurrent(gone));
    QVERIFY(QDir().rmdir(gone));
    FakeView platform;
    QCOMPARE(reportedWrite(platform, {1, 2, 3, QString()}), StateFile::WriteResult::Failed);
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QCOMPARE(platform.m_messages.size(), 1);
    // QDir::filePath only joins the names, so it gives the expected path although the folder is
    // gone.
    QCOMPARE(platform.m_messages.at(0).text,
             QStringLiteral("Файл Quellora.ini сохранить не возможно.\nПуть: ")
                 + QDir(gone).filePath(StateFile::fileName));
}

// The same failure as in otherFailureCannotSave, but through StateFile::write itself, which hands
// the result back without going through the view.
void TestStateFile::silentWriteShowsNothing()
{
    QVERIFY(QDir().mkdir(StateFile::fileName));
    FakeView platform;
    QCOMPARE(StateFile::write({1, 2, 3, QString()}).result, StateFile::WriteResult::Failed);
    QVERIFY(platform.m_messages.isEmpty());
}

void TestStateFile::awkwardPlaces_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("result");
    const int written = int(StateFile::WriteResult::Written);
    const int failed = int(StateFile::WriteResult::Failed);
    // The folder allows neither a temporary file nor a rename, so the content has to go into the
    // existing file.
    QTest::newRow("writable file, folder takes no new file") << QStringLiteral("closed folder") << written;
    QTest::newRow("folder named in CP1251") << QStringLiteral("cp1251 folder") << written;
    // Expected for root as well, whom the mode bits alone would not stop from opening the file.
    QTest::newRow("file nobody may write")
        << QStringLiteral("0444") << int(StateFile::WriteResult::Protected);
    QTest::newRow("mode, owner and group kept") << QStringLiteral("owned") << written;
    QTest::newRow("own link to a file elsewhere") << QStringLiteral("own link") << written;
    QTest::newRow("link into a folder that takes no new file")
        << QStringLiteral("link, closed folder") << written;
    QTest::newRow("link to a character device") << QStringLiteral("device link") << failed;
    // Mirrors the kernel's protected_symlinks rule: in a sticky, world-writable folder a link is
    // followed only if its owner is the one following it or the folder's owner. Here the link
    // belongs to 4321, while the test runs as root.
    QTest::newRow("another user's link in a shared sticky folder")
        << QStringLiteral("planted link") << failed;
}

// The file is written where the user would expect it, or refused as the kernel would refuse it, and
// nothing outside it changes.
void TestStateFile::awkwardPlaces()
{
    QFETCH(QString, place);
    QFETCH(int, result);
    const bool root = geteuid() == 0;
    const QByteArray old(" 7  0  0 \r\nold|\r\n");
    const QByteArray fresh(" 1  2  3 \r\nnew|\r\n");
    // Where the content should end up, and a folder to open again afterwards.
    QString target = StateFile::fileName;
    QString closed;
    auto closeFolder = [&](const QString& folder) {
        closed = folder;
        if (root ? !setImmutable(folder, true)
                 : !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner))
            QSKIP("this file system cannot close a folder to root");
    };
    // Forgets the folder once it is open, so the call after the write and the one from the guard
    // can both run. The guard holds a copy of this lambda, but the copy refers to the same
    // variables.
    auto reopen = [&] {
        if (closed.isEmpty())
            return;
        if (root)
            setImmutable(closed, false);
        else
            QFile::setPermissions(closed,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        closed.clear();
    };
    const auto reopenAtTheEnd = qScopeGuard(reopen);

    if (place == QLatin1String("closed folder")) {
        QVERIFY(putFile(old));
        closeFolder(m_dir->path());
    } else if (place == QLatin1String("cp1251 folder")) {
        // "Привет" in CP1251: no valid UTF-8.
        const QByteArray name("\xcf\xf0\xe8\xe2\xe5\xf2");
        // Plain system calls take the name as raw bytes; a QString would be encoded as UTF-8 and
        // name another folder.
        QCOMPARE(::mkdir(name.constData(), 0700), 0);
        QCOMPARE(::chdir(name.constData()), 0);
        QVERIFY(putFile(old));
    } else if (place == QLatin1String("0444")) {
        QVERIFY(putFile(old));
        QCOMPARE(::chmod("Quellora.ini", 0444), 0);
    } else if (place == QLatin1String("owned")) {
        QVERIFY(putFile(old));
        // 0640 is not what a new file gets under the common umask of 022, which gives 0644, so a
        // file created afresh without copying the mode would be noticed.
        QCOMPARE(::chmod("Quellora.ini", 0640), 0);
        // Only root may give a file away. Owner and group get different numbers so that mixing
        // them up would show.
        if (root)
            QCOMPARE(::chown("Quellora.ini", 4321, 4322), 0);
    } else if (place == QLatin1String("own link") || place == QLatin1String("link, closed folder")) {
        QVERIFY(QDir().mkdir(QStringLiteral("elsewhere")));
        target = QStringLiteral("elsewhere/real.ini");
        QVERIFY(putFile(old, target));
        QCOMPARE(::symlink("elsewhere/real.ini", "Quellora.ini"), 0);
        // Closes the folder of the link's target, not the one holding the link: the content must
        // reach real.ini without a new file beside it.
        if (place == QLatin1String("link, closed folder"))
            closeFolder(m_dir->filePath(QStringLiteral("elsewhere")));
    } else if (place == QLatin1String("device link")) {
        // Writing to the null device would succeed and lose the card, so it has to count as a
        // failure.
        QCOMPARE(::symlink("/dev/null", "Quellora.ini"), 0);
        target = QStringLiteral("/dev/null");
    } else if (place == QLatin1String("planted link")) {
        if (!root)
            QSKIP("only root can plant another user's link");
        QVERIFY(QDir().mkdir(QStringLiteral("victim")));
        target = QStringLiteral("victim/file");
        QVERIFY(putFile(old, target));
        QCOMPARE(::chmod(".", 01777), 0);
        QCOMPARE(::symlink("victim/file", "Quellora.ini"), 0);
        // lchown changes the link itself; chown would follow it and give away victim/file instead.
        QCOMPARE(::lchown("Quellora.ini", 4321, 4321), 0);
    }

    // The keyword struct is needed because the function stat hides the type of the same name; the
    // braces zero the variable.
    struct stat before
    {
    };
    ::stat(QFile::encodeName(target).constData(), &before);
    const StateFile::WriteOutcome outcome = StateFile::write({1, 2, 3, QStringLiteral("new|")});
    const QString& cause = outcome.cause;
    QCOMPARE(int(outcome.result), result);
    // A cause is given exactly when the write did not succeed.
    QCOMPARE(cause.isEmpty(), result == int(StateFile::WriteResult::Written));
    reopen();

    struct stat after
    {
    };
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
    if (place == QLatin1String("device link")) {
        QVERIFY(S_ISCHR(after.st_mode));
    } else {
        QCOMPARE(fileBytes(target), result == int(StateFile::WriteResult::Written) ? fresh : old);
        // st_mode holds the file type as well as the permissions, so this also catches a target
        // replaced by something else.
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
    }
    struct stat link
    {
    };
    // lstat looks at the link itself. A save that renamed a new file over the name would have
    // turned the link into a plain file.
    if (target != StateFile::fileName) {
        QCOMPARE(::lstat("Quellora.ini", &link), 0);
        QVERIFY(S_ISLNK(link.st_mode));
    }
    if (place == QLatin1String("cp1251 folder")) {
        StateRecord record;
        StateFile::read(record);
        QCOMPARE(record.history, QStringLiteral("new|"));
        // Removed here: a folder of that name is beyond QDir's reach.
        QCOMPARE(::unlink("Quellora.ini"), 0);
        // Leaves the folder before removing it, so that its name resolves again and cleanup starts
        // from a folder that exists.
        QCOMPARE(::chdir(".."), 0);
        QCOMPARE(::rmdir("\xcf\xf0\xe8\xe2\xe5\xf2"), 0);
    }
}

void TestStateFile::pipeIsNeitherReadNorWritten()
{
    QCOMPARE(::mkfifo("Quellora.ini", 0600), 0);
    // Reading would wait for a writer that never comes, before the program had a window.
    StateRecord record;
    // A value other than the default 0, so that a record reset by the read would be noticed.
    record.cardHours = 4;
    StateFile::read(record);
    QCOMPARE(record.cardHours, 4);
    // Opening a pipe for writing would likewise wait, here for a reader, so the write has to
    // refuse it by its type or without blocking.
    QCOMPARE(StateFile::write({1, 2, 3, QString()}).result, StateFile::WriteResult::Failed);
    struct stat status
    {
    };
    QCOMPARE(::lstat("Quellora.ini", &status), 0);
    // The pipe is still there, not replaced by a regular file.
    QVERIFY(S_ISFIFO(status.st_mode));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestStateFile)
#include "tst_statefile.moc"

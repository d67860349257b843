/*
 * Counts the process's inotify descriptors and the signals each set emits, to show that several
 * sets share one kernel watch yet stay independent. Every test works in a fresh temporary folder.
 * Those that count signals put a spy in place before the change, then let the event loop run until
 * the expected count is reached. Two of them also wait a fixed 100 ms for a signal that must not
 * come.
 */
#include "core/FileWatchSet.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The parts of the program that watch files (the journal, the package's file, a late session bus's folder)
// share one inotify descriptor between them, and each still hears only of its own paths.
class TestFileWatchSet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void oneDescriptorForEverySet();
    void eachSetHearsOfItsOwnPaths();
    void aPathWatchedTwiceStaysUntilBothLetGo();
    void aFileDeletedLeavesEverySetAndCanComeBack();
    void theLastSetEndsTheWatch();

private:
    static int inotifyDescriptors();
    static void write(const QString& path, const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileWatchSet::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

int TestFileWatchSet::inotifyDescriptors()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System lets these links in: their target names no real file, and Qt lists broken links
    // only with that flag. The target comes back as an absolute path, so only its end is compared.
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(name)).endsWith(QLatin1String("anon_inode:inotify")))
            ++count;
    return count;
}

void TestFileWatchSet::write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Append keeps the old bytes, so writing to an existing file is a single change; truncating it
    // first would be another, and the tests count signals exactly.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestFileWatchSet::oneDescriptorForEverySet()
{
    // Taken first, since the process may hold inotify descriptors of other makers; only the
    // difference counts.
    const int before = inotifyDescriptors();
    const QString file = m_dir->filePath(QStringLiteral("journal.sqlite"));
    write(file, "a");
    FileWatchSet journal;
    FileWatchSet package;
    FileWatchSet bus;
    QVERIFY(journal.addPath(file));
    QVERIFY(package.addPath(m_dir->path()));
    QVERIFY(bus.addPath(m_dir->path()));
    QCOMPARE(inotifyDescriptors(), before + 1);
}

void TestFileWatchSet::eachSetHearsOfItsOwnPaths()
{
    const QString mine = m_dir->filePath(QStringLiteral("mine"));
    const QString theirs = m_dir->filePath(QStringLiteral("theirs"));
    write(mine, "a");
    write(theirs, "a");
    FileWatchSet one;
    FileWatchSet other;
    QVERIFY(one.addPath(mine));
    QVERIFY(other.addPath(theirs));
    QCOMPARE(one.files(), QStringList {mine});
    QCOMPARE(other.files(), QStringList {theirs});
    QSignalSpy oneHeard(&one, &FileWatchSet::fileChanged);
    QSignalSpy otherHeard(&other, &FileWatchSet::fileChanged);
    write(theirs, "b");
    QTRY_COMPARE(otherHeard.count(), 1);
    // The right set has heard by now; a signal wrongly sent to the other one gets time to arrive
    // before its count is checked.
    QTest::qWait(100);
    QCOMPARE(oneHeard.count(), 0);
    QCOMPARE(otherHeard.first().first().toString(), theirs);
}

void TestFileWatchSet::aPathWatchedTwiceStaysUntilBothLetGo()
{
    const QString file = m_dir->filePath(QStringLiteral("package"));
    write(file, "a");
    FileWatchSet one;
    FileWatchSet other;
    QVERIFY(one.addPath(file));
    QVERIFY(other.addPath(file));
    QSignalSpy otherHeard(&other, &FileWatchSet::fileChanged);
    // If this ended the shared watch, the write of "b" below would never reach the other set.
    one.removePath(file);
    QVERIFY(one.files().isEmpty());
    QCOMPARE(other.files(), QStringList {file});
    write(file, "b");
    QTRY_COMPARE(otherHeard.count(), 1);
    other.removePath(file);
    write(file, "c");
    QTest::qWait(100);
    QCOMPARE(otherHeard.count(), 1);
}

void TestFileWatchSet::aFileDeletedLeavesEverySetAndCanComeBack()
{
    const QString file = m_dir->filePath(QStringLiteral("journal.sqlite"));
    write(file, "a");
    FileWatchSet one;
    FileWatchSet other;
    QVERIFY(one.addPath(file));
    QVERIFY(other.addPath(file));
    QSignalSpy oneHeard(&one, &FileWatchSet::fileChanged);
    QSignalSpy otherHeard(&other, &FileWatchSet::fileChanged);
    QVERIFY(QFile::remove(file));
    QTRY_COMPARE(oneHeard.count(), 1);
    QTRY_COMPARE(otherHeard.count(), 1);
    // A deleted path drops out of both sets by itself, with no call to removePath().
    QVERIFY(one.files().isEmpty());
    QVERIFY(other.files().isEmpty());
    // The file made anew is watched again by whoever adds it.
    write(file, "b");
    QVERIFY(one.addPath(file));
    write(file, "c");
    QTRY_COMPARE(oneHeard.count(), 2);
    // Only the first set added the new file, so it goes from 1 to 2 while this one stays at the 1
    // from the deletion.
    QCOMPARE(otherHeard.count(), 1);
}

void TestFileWatchSet::theLastSetEndsTheWatch()
{
    const int before = inotifyDescriptors();
    {
        FileWatchSet one;
        QVERIFY(one.addPath(m_dir->path()));
        QCOMPARE(inotifyDescriptors(), before + 1);
    }
    // The scope has destroyed the only set, and the descriptor must be gone at once, with no event
    // loop run in between.
    QCOMPARE(inotifyDescriptors(), before);
    // And a set made afterwards works on a watch of its own making.
    FileWatchSet again;
    QSignalSpy heard(&again, &FileWatchSet::directoryChanged);
    QVERIFY(again.addPath(m_dir->path()));
    write(m_dir->filePath(QStringLiteral("new")), "a");
    QTRY_COMPARE(heard.count(), 1);
}

QTEST_GUILESS_MAIN(TestFileWatchSet)
#include "tst_filewatchset.moc"

/*
 * Drives the state file's save into two real write failures and checks the result, the message
 * shown and the bytes left on disk. main() tries to enter a mount namespace and keeps the reason
 * if it cannot; init() skips on that reason, or else makes a temporary folder. Each test mounts a
 * small tmpfs there and makes it the current folder, since the save goes by a bare file name.
 * cleanup() undoes all of it.
 */
#include "FakeView.h"
#include "MountNamespace.h"
#include "ReportedWrite.h"
#include "StateFileBytes.h"
#include "statefile/StateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

namespace {

// Set by main(): whether this process has a mount namespace of its own, and why not.
bool ownMounts = false;
QString noMountsReason;

// Remounts the folder read-only for everyone, root included.
bool bindReadOnly(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    // Two calls are needed: Linux ignores MS_RDONLY on the call that creates a bind mount and
    // takes it only on a remount.
    return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0
        && ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

const QByteArray oldContent(" 7  0  0 \r\n20.12.26- 1:00:00|\r\n");

} // namespace

// Write failures that only a file system of the test's own can bring about for real: a full disk, and a
// read-only mount, which stops root too.
class TestDiskFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fullDiskCannotSave();
    void readOnlyMountIsProtected_data();
    void readOnlyMountIsProtected();

private:
    // Stays null when init() skips, which tells cleanup() that there is nothing to undo.
    QTemporaryDir* m_base = nullptr;
    QString m_previous;
};

void TestDiskFailures::init()
{
    if (!ownMounts)
        QSKIP(qPrintable(noMountsReason));
    m_base = new QTemporaryDir;
    m_previous = QDir::currentPath();
}

void TestDiskFailures::cleanup()
{
    if (!m_base)
        return;
    // The folder is left first, since a current folder inside a mount keeps it busy; the mount
    // goes before the folder under it is deleted.
    QDir::setCurrent(m_previous);
    MountNamespace::unmount(m_base->path());
    delete m_base;
    m_base = nullptr;
}

void TestDiskFailures::fullDiskCannotSave()
{
    QVERIFY(MountNamespace::mountTmpfs(m_base->path(), "size=16k,mode=0755"));
    QVERIFY(QDir::setCurrent(m_base->path()));
    {
        QFile file(StateFile::fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(oldContent);
    }
    // Fill every block that is left.
    QFile filler(QStringLiteral("filler"));
    // Unbuffered, so that write() itself meets the full disk and ends the loop. With 4096-byte
    // pages the 16k are four: one holds the old content, three go to the filler, and its fourth
    // block fails.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) > 0) { }
    filler.close();

    FakeView platform;
    const QString history = QStringLiteral("20.12.26- 1:00:00|21.12.26- 2:00:00|22.12.26- 0:00:05|");
    QCOMPARE(reportedWrite(platform, {6, 59, 55, history}), StateFile::WriteResult::Failed);
    QCOMPARE(fileBytes(StateFile::fileName), oldContent);
    QCOMPARE(platform.m_messages.size(), 1);
    QCOMPARE(platform.m_messages.at(0).text,
             QStringLiteral("Файл Quellora.ini сохранить не возможно.\nПуть: ")
                 + QDir(m_base->path()).filePath(StateFile::fileName));
    // No half-written new file is left behind.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestDiskFailures::readOnlyMountIsProtected_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("read-only file") << true;
    QTest::newRow("folder that takes no new file") << false;
}

void TestDiskFailures::readOnlyMountIsProtected()
{
    QFETCH(bool, fileExists);
    QVERIFY(MountNamespace::mountTmpfs(m_base->path(), "size=64k,mode=0755"));
    const QString path = QDir(m_base->path()).filePath(StateFile::fileName);
    if (fileExists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(oldContent);
    }
    QVERIFY(bindReadOnly(m_base->path()));
    // Entered only now: a current folder taken before the bind mount would still lie on the
    // writable tmpfs beneath it.
    QVERIFY(QDir::setCurrent(m_base->path()));

    FakeView platform;
    QCOMPARE(reportedWrite(platform, {1, 2, 3, QString()}), StateFile::WriteResult::Protected);
    QCOMPARE(fileBytes(path), fileExists ? oldContent : QByteArray("<missing>"));
    QCOMPARE(platform.m_messages.size(), 1);
    QCOMPARE(platform.m_messages.at(0).text,
             QStringLiteral("Файл Quellora.ini защищён от записи.\nПуть: ") + path);
    MountNamespace::unmount(m_base->path());
}

int main(int argc, char* argv[])
{
    // Done before the application exists, so that any thread started later inherits the namespace.
    // An empty reason means success.
    noMountsReason = MountNamespace::enter();
    ownMounts = noMountsReason.isEmpty();
    QCoreApplication app(argc, argv);
    TestDiskFailures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_diskfailures.moc"

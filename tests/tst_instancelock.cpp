/*
 * Tries InstanceLock on lock files in various states and compares its outcome and error text with
 * what is expected. outcomes() prepares one kind of path for each row and takes the lock within
 * this process. staleLockOfAnotherUser() needs root: it leaves a root-owned file in a folder given
 * to another user, then lets outcomeAsNobody() try the lock from a child process without root's
 * rights.
 */
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Serves as the user id and the group id alike.
constexpr uid_t nobody = 65534;

// The outcome of a lock taken as another user, in a child process.
int outcomeAsNobody(const QString& path)
{
    // Giving up root cannot be undone, so a child does it and the test itself stays root.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: after setuid() the process would no longer have the right to
        // change it.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(100);
        InstanceLock lock(path);
        ::_exit(int(lock.tryLock()));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which no exit status can be.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The lock says "another instance runs" only while another process holds it, and says why when it can
// do neither.
class TestInstanceLock : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void staleLockOfAnotherUser_data();
    void staleLockOfAnotherUser();
};

void TestInstanceLock::outcomes_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("outcome");
    // What the user reads of a lock that could not be taken.
    QTest::addColumn<QString>("cause");
    // Outcomes are kept as int, the form in which a child's exit status brings them back too.
    const int taken = int(InstanceLock::Outcome::Taken);
    const int failed = int(InstanceLock::Outcome::Failed);
    QTest::newRow("no file") << QStringLiteral("none") << taken << QString();
    QTest::newRow("empty file of a crashed run") << QStringLiteral("empty") << taken << QString();
    QTest::newRow("garbage in the file") << QStringLiteral("garbage") << taken << QString();
    QTest::newRow("held by a live process")
        << QStringLiteral("held") << int(InstanceLock::Outcome::HeldByAnother) << QString();
    QTest::newRow("a folder in its place")
        << QStringLiteral("folder") << failed << QStringLiteral("это каталог");
    // No file can be created directly in /proc, even by root, so the row fails alike for every
    // user.
    QTest::newRow("a folder that takes no file")
        << QStringLiteral("proc") << failed << QStringLiteral("нет такого файла или каталога");
}

void TestInstanceLock::outcomes()
{
    QFETCH(QString, place);
    QFETCH(int, outcome);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("quellora.lock"));
    int holder = -1;
    // A "held" file is created here as well, because the open() below has no O_CREAT.
    if (place == QLatin1String("empty") || place == QLatin1String("garbage")
        || place == QLatin1String("held")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (place == QLatin1String("garbage"))
            file.write("\x01\x02 not a lock\n");
    }
    if (place == QLatin1String("held")) {
        // flock() belongs to the open file description, so this descriptor conflicts with another
        // open() of the file even in the same process. It stays open until the lock has been
        // tried.
        holder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    } else if (place == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (place == QLatin1String("proc")) {
        path = QStringLiteral("/proc/quellora-test.lock");
    }

    InstanceLock lock(path);
    QCOMPARE(int(lock.tryLock()), outcome);
    // QTEST compares with the row's "cause" column directly; it is empty for a lock taken or held
    // by another.
    QTEST(lock.errorString(), "cause");
    if (outcome == int(InstanceLock::Outcome::Taken)) {
        // Taken, it keeps the next one out.
        InstanceLock second(path);
        QCOMPARE(second.tryLock(), InstanceLock::Outcome::HeldByAnother);
    }
    if (holder >= 0)
        ::close(holder);
}

void TestInstanceLock::staleLockOfAnotherUser_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("left behind") << false;
    QTest::newRow("its owner still runs") << true;
}

// A run with sudo -E leaves a lock file of root's in the user's runtime folder that the user may not
// even read.
void TestInstanceLock::staleLockOfAnotherUser()
{
    QFETCH(bool, held);
    if (::geteuid() != 0)
        QSKIP("needs root to leave a lock file of another user's");
    QTemporaryDir dir;
    // QTemporaryDir makes a folder for its owner alone, so without this nobody could not even
    // reach the file.
    QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), nobody, nobody), 0);
    const QString path = dir.filePath(QStringLiteral("quellora.lock"));
    const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(file >= 0);
    if (held)
        QCOMPARE(::flock(file, LOCK_EX | LOCK_NB), 0);
    // The descriptor is closed after the attempt, since closing it sooner would release the lock
    // of the "still runs" row. In the other row the file is open but not locked, and that must not
    // count as held.
    const int outcome = outcomeAsNobody(path);
    ::close(file);
    QCOMPARE(outcome, int(held ? InstanceLock::Outcome::HeldByAnother : InstanceLock::Outcome::Taken));
}

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instancelock.moc"

#include "MountNamespace.h"
#include "VersionThreeJournal.h"
#include "journal/CsvExport.h"
#include "journal/SqliteJournal.h"
#include "platform/InstanceLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set by main(): why this process has no mount namespace of its own; empty when it has one.
QString noMountsReason;

// An export from an earlier day, which the next one replaces.
const QByteArray oldContent("start,end,seconds,duration,interface,card,charged\r\n"
                            "2026-12-01T09:00:00Z,2026-12-01T09:00:05Z,5,0:00:05,ppp0,card,5\r\n");
// A file of the user's that happens to have the name given.
const QByteArray userContent("Квартальный отчёт\nstart,end,seconds,\n");

// A folder's names as the system's bytes, which QDir would decode.
QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* entries = ::opendir(folder.constData());
    if (!entries)
        return names;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(entries);
    return names;
}

} // namespace

// The command line's export: what it writes, where it refuses, and that a failure is never a success.
class TestCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unreadableJournalWritesNothing_data();
    void unreadableJournalWritesNothing();
    void unreadableJournalSaysWhyInRussian_data();
    void unreadableJournalSaysWhyInRussian();
    void target_data();
    void target();
    void journalItselfIsNoTarget_data();
    void journalItselfIsNoTarget();
    void programsOwnFilesAreNoTarget_data();
    void programsOwnFilesAreNoTarget();
    void standardOutput_data();
    void standardOutput();
    void nameIsTheBytesGiven_data();
    void nameIsTheBytesGiven();
    void trafficColumns_data();
    void trafficColumns();

private:
    void makeJournal();

    // Held by pointer so that init() can make a new folder for a row and cleanup() can delete it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_journal;
    // The folder target() exports into. The journal lies beside it, not in it, so a tmpfs mounted
    // here does not hide the journal.
    QString m_place;
};

void TestCsvExport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_journal = m_dir->filePath(QStringLiteral("journal.sqlite"));
    m_place = m_dir->filePath(QStringLiteral("place"));
    QVERIFY(QDir().mkpath(m_place));
}

void TestCsvExport::cleanup()
{
    // The unmount comes first, since a folder that is still a mount point cannot be removed.
    MountNamespace::unmount(m_place);
    m_dir.reset();
}

void TestCsvExport::makeJournal()
{
    SqliteJournal journal(m_journal);
    Stretch stretch;
    stretch.start = QDateTime(QDate(2026, 12, 22), QTime(9, 0), Qt::UTC);
    // 75 seconds, so the row of the CSV ends at 09:01:15 and has a duration of 0:01:15.
    stretch.end = stretch.start.addSecs(75);
    stretch.seconds = 75;
    stretch.interface = "ppp0";
    // The comma and the quotes force the field to be quoted in the CSV, with its inner quotes
    // doubled: "card, ""one""".
    stretch.card = QStringLiteral("card, \"one\"");
    stretch.day = QDate(2026, 12, 22);
    // Two started minutes.
    stretch.charged = 120;
    QVERIFY(journal.record(stretch));
}

void TestCsvExport::unreadableJournalWritesNothing_data()
{
    QTest::addColumn<QString>("journal");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("random bytes") << QStringLiteral("random");
    QTest::newRow("held by another process") << QStringLiteral("locked");
    // Put in the journal's place by hand: opened for reading, a FIFO without a writer never answers.
    QTest::newRow("a FIFO") << QStringLiteral("fifo");
    QTest::newRow("a link to /dev/zero") << QStringLiteral("zero");
}

void TestCsvExport::unreadableJournalWritesNothing()
{
    QFETCH(QString, journal);
    QSqlDatabase holder;
    const auto release = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("holder")); });
    if (journal == QLatin1String("random")) {
        QFile file(m_journal);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray noise(8192, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        file.write(noise);
    } else if (journal == QLatin1String("locked")) {
        makeJournal();
        holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(m_journal);
        QVERIFY(holder.open());
        QSqlQuery hold(holder);
        QVERIFY(hold.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(hold.exec(QStringLiteral("INSERT INTO days (day, seconds) VALUES ('2020-01-01', 1)")));
    } else if (journal == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(m_journal).constData(), 0600), 0);
    } else if (journal == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_journal));
    }
    const QString target = m_dir->filePath(QStringLiteral("out.csv"));
    auto exported = std::async(std::launch::async, [&] { return CsvExport::run(target, m_journal); });
    if (exported.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A writer that comes and goes lets each waiting opening go, so that the test can end.
        while (exported.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            ::close(::open(QFile::encodeName(m_journal).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        QFAIL("the export waited for the journal's file");
    }
    QCOMPARE(exported.get(), 1);
    QVERIFY(!QFile::exists(target));
    if (holder.isOpen()) {
        QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
        holder.close();
    }
    holder = QSqlDatabase();
    // Nothing was moved or made beside the journal either.
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*damaged*")}), QStringList());
    if (journal == QLatin1String("missing"))
        QVERIFY(!QFile::exists(m_journal));
}

void TestCsvExport::unreadableJournalSaysWhyInRussian_data()
{
    QTest::addColumn<QString>("journal");
    // What a journal removed while the program ran, or another program's file put in its place, leaves.
    QTest::newRow("an empty file") << QStringLiteral("empty");
    QTest::newRow("a database without the journal's tables") << QStringLiteral("foreign");
}

void TestCsvExport::unreadableJournalSaysWhyInRussian()
{
    QFETCH(QString, journal);
    {
        QFile file(m_journal);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (journal == QLatin1String("foreign")) {
        QSqlDatabase database
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        database.setDatabaseName(m_journal);
        QVERIFY(database.open());
        QVERIFY(QSqlQuery(database).exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    SqliteJournal reader(m_journal, SqliteJournal::Access::ReadOnly);
    QByteArray csv;
    QString cause;
    QVERIFY(!CsvExport::csv(reader, csv, &cause));
    // Past the path, not a Latin letter.
    const QString words = cause.mid(cause.indexOf(m_journal) + m_journal.size());
    QVERIFY2(std::none_of(words.cbegin(), words.cend(),
                          [](QChar c) { return c.isLetter() && c.unicode() < 0x80; }),
             qPrintable(cause));
    QVERIFY2(cause.contains(m_journal), qPrintable(cause));
}

void TestCsvExport::target_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("new file") << QStringLiteral("new") << 0;
    QTest::newRow("a file of mode 0640 keeps its mode") << QStringLiteral("0640") << 0;
    QTest::newRow("a file nobody may write") << QStringLiteral("0444") << 1;
    QTest::newRow("a folder") << QStringLiteral("folder") << 1;
    QTest::newRow("a device node") << QStringLiteral("device") << 1;
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << 1;
    QTest::newRow("another user's link in a sticky folder") << QStringLiteral("planted") << 1;
    QTest::newRow("one's own link") << QStringLiteral("ownlink") << 0;
    QTest::newRow("a file of the user's that is no export") << QStringLiteral("text") << 1;
    QTest::newRow("an empty file") << QStringLiteral("empty") << 1;
    QTest::newRow("one's own link to a file that is no export") << QStringLiteral("ownlinktext") << 1;
}

void TestCsvExport::target()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    const bool needsRoot = kind == QLatin1String("device") || kind == QLatin1String("planted");
    if (needsRoot && (::geteuid() != 0 || !noMountsReason.isEmpty()))
        QSKIP("a device node and another user's link need root and a mount namespace of the test's own");
    // A folder of the test's own, as /tmp is: sticky and writable for all.
    if (noMountsReason.isEmpty())
        QVERIFY(MountNamespace::mountTmpfs(m_place, "size=1m,mode=1777"));
    else
        QVERIFY(QFile::setPermissions(m_place, QFileDevice::Permissions(0x7777)));
    makeJournal();
    const QByteArray place = QFile::encodeName(m_place);
    const QString target = QDir(m_place).filePath(QStringLiteral("out.csv"));
    const QByteArray path = QFile::encodeName(target);
    const QString linkTarget = QDir(m_place).filePath(QStringLiteral("victim"));
    if (kind == QLatin1String("0640") || kind == QLatin1String("0444")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(oldContent);
        file.close();
        QCOMPARE(::chmod(path.constData(), kind == QLatin1String("0640") ? 0640 : 0444), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(target));
    } else if (kind == QLatin1String("device")) {
        // /dev/null's numbers, made here and not in the machine's /dev.
        QCOMPARE(::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0666), 0);
    } else if (kind == QLatin1String("text") || kind == QLatin1String("empty")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kind == QLatin1String("text") ? userContent : QByteArray());
    } else if (kind == QLatin1String("planted") || kind.startsWith(QLatin1String("ownlink"))) {
        QFile victim(linkTarget);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write(kind == QLatin1String("ownlinktext") ? userContent : oldContent);
        victim.close();
        QCOMPARE(::symlink(QFile::encodeName(linkTarget).constData(), path.constData()), 0);
        if (kind == QLatin1String("planted"))
            QCOMPARE(::lchown(path.constData(), 4321, 4321), 0);
    }
    Q_UNUSED(place);

    QCOMPARE(CsvExport::run(target, m_journal), status);

    struct stat after
    {
    };
    QCOMPARE(::lstat(path.constData(), &after), 0);
    if (kind == QLatin1String("device"))
        QVERIFY(S_ISCHR(after.st_mode));
    if (kind == QLatin1String("fifo"))
        QVERIFY(S_ISFIFO(after.st_mode));
    if (kind == QLatin1String("0640") || kind == QLatin1String("0444"))
        QCOMPARE(after.st_mode & 07777, kind == QLatin1String("0640") ? 0640u : 0444u);
    if (kind == QLatin1String("planted") || kind == QLatin1String("ownlinktext")) {
        QVERIFY(S_ISLNK(after.st_mode));
        QFile victim(linkTarget);
        QVERIFY(victim.open(QIODevice::ReadOnly));
        QCOMPARE(victim.readAll(), kind == QLatin1String("planted") ? oldContent : userContent);
    }
    const QString written = kind == QLatin1String("ownlink") ? linkTarget : target;
    if (status == 0) {
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray csv = file.readAll();
        QCOMPARE(csv,
                 QByteArray("start,end,seconds,duration,interface,card,charged,rx_bytes,tx_bytes\r\n"
                            "2026-12-22T09:00:00Z,2026-12-22T09:01:15Z,75,0:01:15,ppp0,\"card, "
                            "\"\"one\"\"\",120,0,0\r\n"));
    } else if (kind == QLatin1String("0444") || kind == QLatin1String("text")
               || kind == QLatin1String("empty")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 kind == QLatin1String("0444")       ? oldContent
                     : kind == QLatin1String("text") ? userContent
                                                     : QByteArray());
    }
    // No temporary file is left behind.
    QCOMPARE(QDir(m_place).entryList({QStringLiteral("*.new")}, QDir::AllEntries | QDir::System),
             QStringList());
}

void TestCsvExport::journalItselfIsNoTarget_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the journal") << QStringLiteral("journal");
    QTest::newRow("a link to it") << QStringLiteral("link");
    QTest::newRow("its log, the program running") << QStringLiteral("log");
}

void TestCsvExport::journalItselfIsNoTarget()
{
    QFETCH(QString, name);
    makeJournal();
    // The program, running, keeps the journal's log open.
    SqliteJournal running(m_journal);
    Stretch stretch;
    stretch.start = QDateTime(QDate(2026, 12, 23), QTime(9, 0), Qt::UTC);
    stretch.end = stretch.start.addSecs(5);
    stretch.seconds = 5;
    stretch.day = QDate(2026, 12, 23);
    // This second stretch is written while the journal stays open, so the log that the "log" row
    // aims at exists.
    QVERIFY(running.record(stretch));
    QString target = m_journal;
    const QByteArray journalPath = QFile::encodeName(m_journal);
    if (name == QLatin1String("link")) {
        // The link is the user's own, a kind target() expects to be followed; here it must be
        // refused for where it leads.
        target = m_dir->filePath(QStringLiteral("stretches.csv"));
        QCOMPARE(::symlink(journalPath.constData(), QFile::encodeName(target).constData()), 0);
    } else if (name == QLatin1String("log")) {
        target = m_journal + QStringLiteral("-wal");
        QVERIFY(QFile::exists(target));
    }
    QCOMPARE(CsvExport::run(target, m_journal), 1);
    // The journal is whole, with both stretches, for the program and for a reader.
    QCOMPARE(running.stretches().size(), 2);
    SqliteJournal reader(m_journal, SqliteJournal::Access::ReadOnly);
    QCOMPARE(reader.stretches().size(), 2);
}

void TestCsvExport::programsOwnFilesAreNoTarget_data()
{
    QTest::addColumn<QString>("file");
    // Begun as an export does, a file of the program's own is refused by what it is, not by its bytes.
    QTest::addColumn<bool>("asAnExport");
    QTest::addColumn<int>("status");
    QTest::newRow("the card in the current folder") << QStringLiteral("card") << false << 1;
    QTest::newRow("the card in the current folder, begun as an export")
        << QStringLiteral("card") << true << 1;
    QTest::newRow("the running program's card, in the folder it started in")
        << QStringLiteral("running") << true << 1;
    QTest::newRow("the settings") << QStringLiteral("settings") << true << 1;
    QTest::newRow("paid-until") << QStringLiteral("paid") << true << 1;
    QTest::newRow("the journal's rollback log") << QStringLiteral("rollback") << true << 1;
    QTest::newRow("an earlier export beside the card") << QStringLiteral("export") << true << 0;
    // `quellora --export-csv - >> Quellora.ini`: the card would have the export after its two lines.
    QTest::newRow("the card as standard output, appended to") << QStringLiteral("card on -") << false << 1;
    QTest::newRow("the journal's rollback log as /dev/stdout, appended to")
        << QStringLiteral("rollback on /dev/stdout") << true << 1;
}

void TestCsvExport::programsOwnFilesAreNoTarget()
{
    QFETCH(QString, file);
    QFETCH(bool, asAnExport);
    QFETCH(int, status);
    // Given as standard output, opened for appending as the shell does.
    const QString output = file.section(QStringLiteral(" on "), 1);
    file = file.section(QStringLiteral(" on "), 0, 0);
    // The program's folders are the test's own; the export runs in the folder of a card.
    const QDir root(m_dir->path());
    for (const char* folder : {"config/quellora", "data/quellora", "runtime", "here", "elsewhere"})
        QVERIFY(root.mkpath(QString::fromLatin1(folder)));
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QString previous = QDir::currentPath();
    QProcess running;
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_DATA_HOME", data);
        qputenv("XDG_RUNTIME_DIR", runtime);
        QDir::setCurrent(previous);
        running.kill();
        running.waitForFinished();
    });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
    QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("here"))));
    makeJournal();
    QString cause;
    QByteArray csv;
    {
        SqliteJournal journal(m_journal, SqliteJournal::Access::ReadOnly);
        QVERIFY(CsvExport::csv(journal, csv, &cause));
    }

    const QString name = file == QLatin1String("card") ? root.filePath(QStringLiteral("here/Quellora.ini"))
        : file == QLatin1String("running")  ? root.filePath(QStringLiteral("elsewhere/Quellora.ini"))
        : file == QLatin1String("settings") ? root.filePath(QStringLiteral("config/quellora/quellora.conf"))
        : file == QLatin1String("paid")     ? root.filePath(QStringLiteral("data/quellora/paid-until"))
        : file == QLatin1String("rollback") ? m_journal + QStringLiteral("-journal")
                                            : root.filePath(QStringLiteral("here/stretches.csv"));
    const QByteArray before = asAnExport ? oldContent : QByteArray(" 5  30  0 \r\n\r\n");
    {
        QFile existing(name);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write(before);
    }
    if (file == QLatin1String("running")) {
        // A program holding the instance lock, started in another folder: its card is there.
        running.setWorkingDirectory(root.filePath(QStringLiteral("elsewhere")));
        running.start(QStringLiteral("flock"),
                      {QStringLiteral("-n"), root.filePath(QStringLiteral("runtime/quellora.lock")),
                       QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(running.waitForStarted());
        QVERIFY(QTest::qWaitFor([] { return InstanceLock().holder() > 0; }));
    }
    // Named as the user would: by a bare name in the current folder where it is there.
    const QString target
        = name.startsWith(QDir::currentPath() + QLatin1Char('/')) ? QFileInfo(name).fileName() : name;
    if (output.isEmpty()) {
        QCOMPARE(CsvExport::write(target, csv, &cause, m_journal) ? 0 : 1, status);
    } else {
        const int appended = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        QVERIFY(appended >= 0);
        const int saved = ::dup(STDOUT_FILENO);
        QVERIFY(::dup2(appended, STDOUT_FILENO) >= 0);
        ::close(appended);
        const bool written = CsvExport::write(output, csv, &cause, m_journal);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        QCOMPARE(written ? 0 : 1, status);
    }
    QFile after(name);
    QVERIFY(after.open(QIODevice::ReadOnly));
    if (status == 0) {
        QCOMPARE(after.readAll(), csv);
        return;
    }
    QCOMPARE(after.readAll(), before);
    QVERIFY2(cause.contains(file == QLatin1String("rollback") ? QStringLiteral("журнала")
                                                              : QStringLiteral("Квеллоры")),
             qPrintable(cause));
}

void TestCsvExport::standardOutput_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("-") << QStringLiteral("-");
    QTest::newRow("/dev/stdout") << QStringLiteral("/dev/stdout");
}

void TestCsvExport::standardOutput()
{
    QFETCH(QString, target);
    makeJournal();
    // Standard output is a pipe here, as in `quellora --export-csv - | …`.
    int pipe[2];
    QCOMPARE(::pipe(pipe), 0);
    const int saved = ::dup(STDOUT_FILENO);
    QVERIFY(::dup2(pipe[1], STDOUT_FILENO) >= 0);
    ::close(pipe[1]);
    const int status = CsvExport::run(target, m_journal);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    QByteArray out(4096, '\0');
    const ssize_t got = ::read(pipe[0], out.data(), size_t(out.size()));
    ::close(pipe[0]);
    QCOMPARE(status, 0);
    QVERIFY(got > 0);
    out.truncate(got);
    QVERIFY(out.startsWith(
        "start,end,seconds,duration,interface,card,charged,rx_bytes,tx_bytes\r\n2026-12-22T09:00:00Z,"));
}

void TestCsvExport::nameIsTheBytesGiven_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("joined");
    QTest::newRow("a name in UTF-8") << QByteArray("отчёт.csv") << false;
    // Copied from a system of another encoding: Latin-1 "é", and a byte no encoding has.
    QTest::newRow("a name that is not UTF-8") << QByteArray("r\xe9sum\xe9-\xff.csv") << false;
    QTest::newRow("a name that is not UTF-8, joined to the option")
        << QByteArray("r\xe9sum\xe9-\xff.csv") << true;
}

// The real program's command line: the file made has the very bytes of the name, and no other is made.
void TestCsvExport::nameIsTheBytesGiven()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, joined);
    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("data/quellora")));
    QVERIFY(root.mkpath(QStringLiteral("out")));
    m_journal = root.filePath(QStringLiteral("data/quellora/journal.sqlite"));
    makeJournal();
    const QByteArray out = QFile::encodeName(root.filePath(QStringLiteral("out")));
    const QByteArray option = joined ? "--export-csv=" + name : QByteArray("--export-csv");
    QList<QByteArray> arguments = {QByteArray(QUELLORA_PROGRAM), option};
    if (!joined)
        arguments.append(name);
    QList<char*> argv;
    for (QByteArray& argument : arguments)
        argv.append(argument.data());
    argv.append(nullptr);
    QList<QByteArray> environment
        = {"XDG_DATA_HOME=" + QFile::encodeName(root.filePath(QStringLiteral("data"))), "PATH=/usr/bin:/bin",
           "LANG=C.UTF-8", "QT_QPA_PLATFORM=offscreen"};
    QList<char*> envp;
    for (QByteArray& variable : environment)
        envp.append(variable.data());
    envp.append(nullptr);
    // Spawned with the bytes as they are: QProcess would take the name as text first.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, out.constData());
    pid_t child = 0;
    const int spawned = posix_spawn(&child, QUELLORA_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    QCOMPARE(spawned, 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    struct stat written
    {
    };
    QCOMPARE(::stat((out + '/' + name).constData(), &written), 0);
    QVERIFY(S_ISREG(written.st_mode));
    QCOMPARE(namesIn(out), QList<QByteArray>({name}));
}

void TestCsvExport::trafficColumns_data()
{
    QTest::addColumn<bool>("previousVersion");
    QTest::addColumn<QByteArray>("rows");
    // Written before the bytes were counted, and still so when exported: every stretch moved none.
    QTest::newRow("a journal of the previous version")
        << true
        << QByteArray("2026-12-21T09:00:00Z,2026-12-21T09:01:10Z,70,0:01:10,ppp0,old,120,0,0\r\n"
                      "2026-12-22T09:00:00Z,2026-12-22T09:00:05Z,5,0:00:05,wwan0,old,60,0,0\r\n");
    // More than 32 bits of bytes, and a stretch that moved none.
    QTest::newRow("a journal with traffic")
        << false
        << QByteArray("2026-12-21T09:00:00Z,2026-12-21T09:01:10Z,70,0:01:10,ppp0,old,120,5000000000,300\r\n"
                      "2026-12-22T09:00:00Z,2026-12-22T09:00:05Z,5,0:00:05,wwan0,old,60,0,0\r\n");
}

// The real program's `--export-csv -`: the bytes' two columns come after the old ones, which stay as they
// were, and a stretch from before the bytes has 0 in them, not nothing.
void TestCsvExport::trafficColumns()
{
    QFETCH(bool, previousVersion);
    QFETCH(QByteArray, rows);
    const QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("data/quellora")));
    m_journal = root.filePath(QStringLiteral("data/quellora/journal.sqlite"));
    const QDateTime first(QDate(2026, 12, 21), QTime(9, 0), Qt::UTC);
    const QDateTime second(QDate(2026, 12, 22), QTime(9, 0), Qt::UTC);
    if (previousVersion) {
        const QString made = makeVersionThreeJournal(
            m_journal,
            {QStringLiteral("INSERT INTO stretches VALUES (1, '2026-12-21T09:00:00Z', "
                            "'2026-12-21T09:01:10Z', 70, 'ppp0', 'old', '2026-12-21', 120)"),
             QStringLiteral("INSERT INTO stretches VALUES (2, '2026-12-22T09:00:00Z', "
                            "'2026-12-22T09:00:05Z', 5, 'wwan0', 'old', '2026-12-22', 60)"),
             QStringLiteral("INSERT INTO days VALUES ('2026-12-21', 70, 'old', 0, 120)"),
             QStringLiteral("INSERT INTO days VALUES ('2026-12-22', 5, 'old', 0, 60)")});
        QVERIFY2(made.isEmpty(), qPrintable(made));
    } else {
        SqliteJournal journal(m_journal);
        Stretch moved {0, first, first.addSecs(70), 70, "ppp0", QStringLiteral("old"), first.date(), 0, 120};
        moved.received = 5000000000;
        moved.sent = 300;
        moved.interfaces = {{"ppp0", 5000000000, 300}};
        QVERIFY(journal.record(moved));
        Stretch still {0, second, second.addSecs(5), 5, "wwan0", QStringLiteral("old"), second.date(), 0, 60};
        QVERIFY(journal.record(still));
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_place);
    program.start(QStringLiteral(QUELLORA_PROGRAM), {QStringLiteral("--export-csv"), QStringLiteral("-")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(),
             QByteArray("start,end,seconds,duration,interface,card,charged,rx_bytes,tx_bytes\r\n") + rows);
    if (previousVersion) {
        // The export left it as it was; the program, opening it, reads it as before, with no bytes.
        SqliteJournal journal(m_journal);
        QVERIFY2(journal.isOpen(), qPrintable(journal.problem()));
        const QList<Stretch> stretches = journal.stretches();
        QCOMPARE(stretches.size(), 2);
        QCOMPARE(stretches.at(1).charged, 120);
        QCOMPARE(stretches.at(1).received, 0);
        QCOMPARE(journal.days().value(first.date()), 70);
        QVERIFY(journal.allDaysFrom(QDate()).received.isEmpty());
        QCOMPARE(CsvExport::csv(journal.stretches()),
                 QByteArray("start,end,seconds,duration,interface,card,charged,rx_bytes,tx_bytes\r\n")
                     + rows);
    }
}

int main(int argc, char* argv[])
{
    // An empty answer means the namespace was made. Otherwise the tests still run, target() in a
    // plain folder and without its "device" and "planted" rows.
    noMountsReason = MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestCsvExport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_csvexport.moc"

#include "JournalFile.h"

#include "core/FileWatchSet.h"
#include "platform/ErrorCause.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace {

// Whether the file the connection has open is still the one at its path, as SQLite itself compares them.
bool stillAtPath(sqlite3* connection)
{
    int moved = 1;
    return connection && sqlite3_file_control(connection, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK
        && moved == 0;
}

sqlite3* connectionOf(const QSqlDatabase& database)
{
    const QVariant handle = database.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3* const*>(handle.constData())
        : nullptr;
}

} // namespace

JournalFile::JournalFile(QString path, Access access, QList<QStringList> migrationSteps)
    : m_path(std::move(path))
    , m_connection(QStringLiteral("journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_access(access)
    , m_steps(std::move(migrationSteps))
{ }

JournalFile::~JournalFile()
{
    // Closed on a file that was moved, SQLite copies nothing and leaves the log at the path, where the
    // file put there would read it as its own: a verdict not taken and a file not let go yet go as a
    // swap noticed in time would.
    if (m_pending.valid()) {
        Check result = m_pending.get();
        if (result.file == FileIdentity() || identityOf(m_path) != result.file)
            releaseKeeper(m_path, result);
    }
    if (m_open && replacedMeanwhile())
        letGo();
    {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

JournalFile::Check JournalFile::verdictOf(const QSqlError& error)
{
    const int code = error.nativeErrorCode().toInt();
    // Only the file's own bytes make it damaged; busy, locked, full, read-only and cannot-open are the
    // moment's trouble, and the file is left as it is.
    const int primary = code & 0xff;
    return {primary == SqliteCorrupt || primary == SqliteNotADatabase ? Verdict::Damaged
                                                                      : Verdict::Unavailable,
            ErrorCause::ofSqlite(code, error.databaseText().isEmpty() ? error.text() : error.databaseText()),
            QString(),
            nullptr,
            {},
            {},
            {}};
}

JournalFile::Check JournalFile::check(const QString& path, Access access, const QList<QStringList>& steps)
{
    // Put in the journal's place by hand, a FIFO opened for reading waits for a writer forever, and a
    // device such as /dev/zero takes every write and keeps none: only a regular file is a journal.
    if (const QFileInfo file(path); file.exists() && !file.isFile())
        return {Verdict::Unavailable,
                QCoreApplication::translate("JournalFile", "это не обычный файл"),
                QString(),
                nullptr,
                {},
                {},
                {}};
    // A connection of its own, so that it may run on a thread of its own.
    const QString name
        = QStringLiteral("journal-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Check result;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        database.setConnectOptions(access == Access::ReadOnly
                                       ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000")
                                       : QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        if (!database.open()) {
            result = verdictOf(database.lastError());
        } else {
            // The file named now, and whether it is the one SQLite opened: another may have been put at
            // the path in between.
            const FileIdentity checked = identityOf(path);
            const bool opened = stillAtPath(connectionOf(database));
            QSqlQuery query(database);
            // A newer program's file is left as it is, also where its schema is more than this SQLite
            // can read: its version is in the file's header, which is read without the schema.
            const bool newer = access == Access::ReadWrite
                && query.exec(QStringLiteral("PRAGMA user_version")) && query.next()
                && query.value(0).toInt() > steps.size();
            query.finish();
            // The export reads every row anyway and fails on a damaged one; the program checks all of
            // it once, on this thread, before it writes.
            const QString statement = access == Access::ReadOnly
                ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master")
                : QStringLiteral("PRAGMA integrity_check(1)");
            if (newer) {
                result.verdict = Verdict::Newer;
            } else if (!query.exec(statement) || !query.next()) {
                result = verdictOf(query.lastError());
            } else if (access == Access::ReadWrite && query.value(0).toString() != QLatin1String("ok")) {
                result = {Verdict::Damaged, query.value(0).toString(), QString(), nullptr, {}, {}, {}};
            } else if (access == Access::ReadWrite) {
                query.finish();
                if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
                    result = verdictOf(query.lastError());
                } else {
                    query.finish();
                    result = migrate(database, steps);
                }
            }
            query.finish();
            if (opened && stillAtPath(connectionOf(database)))
                result.file = checked;
        }
        // Only the file that was checked is moved aside or written (its version, by the log's keeper): one
        // put at the path meanwhile is checked in its turn.
        if (identityOf(path) != result.file)
            result.file = FileIdentity();
        // Moved while SQLite still has it open: closing a file it cannot read, SQLite removes its log
        // and index, which must go aside with it.
        if (result.verdict == Verdict::Damaged && access == Access::ReadWrite
            && result.file != FileIdentity())
            result.aside = moveAside(path);
        if (result.verdict == Verdict::Sound && access == Access::ReadWrite && result.file != FileIdentity())
            result.logKeeper = keepLog(path, result.file, int(steps.size()));
        if (result.logKeeper) {
            result.log = identityOf(path + QStringLiteral("-wal"));
            result.index = identityOf(path + QStringLiteral("-shm"));
        }
        if (identityOf(path) != result.file)
            result.file = FileIdentity();
        if (result.file == FileIdentity() && access == Access::ReadWrite) {
            // Another file is at the path now: what this check wrote to the log goes into the file it
            // checked, through its connections' own descriptors, and the log is emptied, as the file now
            // at the path would read it as its own.
            releaseKeeper(path, result);
            QSqlQuery(database).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

std::shared_ptr<sqlite3> JournalFile::keepLog(const QString& path, FileIdentity checked, int version)
{
    // A log begun anew is synced once to the disk: here, off the poll's thread. Kept open, this idle
    // connection stops the closing check from removing the log again; it holds no lock and keeps no
    // write waiting.
    sqlite3* keeper = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &keeper, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        sqlite3_close(keeper);
        return nullptr;
    }
    std::shared_ptr<sqlite3> kept(keeper, sqlite3_close);
    // Only into the file that was checked: another put at the path meanwhile may be a newer version's.
    // Opened by name, the keeper has the file at the path when it opened; until its first statement it
    // has read nothing, nor opened the log that file would share with the checked one.
    if (!stillAtPath(keeper) || identityOf(path) != checked || !stillAtPath(keeper))
        return nullptr;
    const QByteArray statement = "PRAGMA user_version=" + QByteArray::number(version);
    if (sqlite3_exec(keeper, statement.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return nullptr;
    return kept;
}

void JournalFile::releaseKeeper(const QString& path, Check& result)
{
    if (!result.logKeeper)
        return;
    bool copied = false;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(result.logKeeper.get(), "PRAGMA wal_checkpoint(TRUNCATE)", -1, &statement, nullptr)
            == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        copied = sqlite3_column_int(statement, 0) == 0;
    sqlite3_finalize(statement);
    result.logKeeper.reset();
    // Its file gone from the path, SQLite leaves the log and index there on closing: the very ones the
    // keeper used go, empty, so that the file now there begins its own. A log another program still
    // reads stays as it is.
    if (!copied)
        return;
    for (const auto& [suffix, identity] :
         {std::pair {"-wal", result.log}, std::pair {"-shm", result.index}}) {
        const QString name = path + QLatin1String(suffix);
        if (identity != FileIdentity() && identityOf(name) == identity)
            QFile::remove(name);
    }
}

void JournalFile::openInBackground()
{
    m_background = true;
    if (m_open || m_pending.valid())
        return;
    if (m_access == Access::ReadOnly) {
        m_pending = std::async(std::launch::async, &JournalFile::check, m_path, m_access, m_steps);
        return;
    }
    QDir().mkpath(QFileInfo(m_path).path());
    // Watched from the check on, and its verdict taken as soon as it is done: meanwhile the checked file's
    // log keeper holds its log at the path, which a file put there would read as its own.
    watchFile();
    const quint64 number = ++m_checks;
    m_pending = std::async(std::launch::async, [this, number, path = m_path, steps = m_steps] {
        Check result = check(path, Access::ReadWrite, steps);
        QMetaObject::invokeMethod(
            m_watch.get(), [this, number] { checkDone(number); }, Qt::QueuedConnection);
        return result;
    });
}

void JournalFile::checkDone(quint64 number)
{
    // Told just before its thread hands the verdict over; a check begun since is not waited for.
    if (number != m_checks || !m_pending.valid())
        return;
    m_pending.wait();
    m_tried = true;
    take(m_pending.get());
}

void JournalFile::waitUntilReady(int milliseconds)
{
    if (!m_background || stillRefused())
        return;
    // What the next write would only begin to check, off this thread, is begun now: a file put in the
    // journal's place, or one that was busy at the last try.
    if (!m_pending.valid() && (!m_open || replacedMeanwhile())) {
        if (m_open)
            letGo();
        openInBackground();
    }
    if (m_pending.valid())
        m_pending.wait_for(std::chrono::milliseconds(milliseconds));
}

bool JournalFile::ensureOpen()
{
    if (m_open && !replacedMeanwhile())
        return true;
    if (m_open) {
        letGo();
        if (m_background) {
            // The file now in its place is checked as at start, off this thread.
            openInBackground();
            return false;
        }
    }
    if (stillRefused())
        return false;
    Check result;
    if (m_pending.valid()) {
        // Not ready yet: nothing to tell, the write is asked again at the next moment.
        if (m_pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        result = m_pending.get();
    } else if (m_background && m_tried) {
        // The last check found the file busy or locked: checked again meanwhile, off this thread.
        openInBackground();
        return false;
    } else {
        if (m_access == Access::ReadOnly && !QFileInfo::exists(m_path))
            return fail(QCoreApplication::translate("JournalFile", "журнал %1 не найден").arg(m_path));
        if (m_access == Access::ReadWrite)
            QDir().mkpath(QFileInfo(m_path).path());
        result = check(m_path, m_access, m_steps);
    }
    m_tried = true;
    return take(std::move(result));
}

bool JournalFile::take(Check result)
{
    // The verdict may wait for the next write, an hour away offline: a file put at the path since it was
    // checked (a newer program's, one of an older schema) is checked in its turn before it is written.
    if (m_access == Access::ReadWrite
        && (result.verdict == Verdict::Sound || result.verdict == Verdict::Newer)
        && (result.file == FileIdentity() || identityOf(m_path) != result.file)) {
        // The checked file's log keeper goes first: held open, it keeps the index beside the path in use,
        // and the next check would read the checked file's log as the new file's own pages.
        releaseKeeper(m_path, result);
        if (m_background) {
            openInBackground();
            return false;
        }
        return take(check(m_path, m_access, m_steps));
    }
    switch (result.verdict) {
    case Verdict::Sound:
        m_logKeeper = result.logKeeper;
        return openConnection();
    case Verdict::Newer:
        m_refused = true;
        m_refusedStamp = stampOf(m_path);
        // Watched as an open file is: the sound journal the user puts back is checked as it comes.
        if (m_access == Access::ReadWrite)
            watchFile();
        return fail(
            QCoreApplication::translate("JournalFile", "журнал %1 записан более новой версией программы")
                .arg(m_path));
    case Verdict::Unavailable:
        return fail(QCoreApplication::translate("JournalFile", "журнал %1: %2").arg(m_path, result.cause));
    case Verdict::Damaged:
        break;
    }
    if (m_access == Access::ReadOnly)
        return fail(
            QCoreApplication::translate("JournalFile", "журнал %1 повреждён: %2").arg(m_path, result.cause));
    m_movedAside = !result.aside.isEmpty();
    if (!m_movedAside)
        return fail(QCoreApplication::translate("JournalFile", "журнал %1 повреждён и не может быть отложен")
                        .arg(m_path));
    m_notice
        = QCoreApplication::translate(
              "JournalFile", "Журнал %1 был повреждён; он отложен рядом как %1.damaged-… и начат заново.")
              .arg(m_path);
    // A new file: its check and its first version take no time worth a thread.
    return take(check(m_path, m_access, m_steps));
}

bool JournalFile::openConnection()
{
    QSqlDatabase database = QSqlDatabase::contains(m_connection)
        ? QSqlDatabase::database(m_connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    database.setDatabaseName(m_path);
    // The program's writes never wait for another process's lock; an export may wait a little.
    database.setConnectOptions(m_access == Access::ReadOnly
                                   ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000")
                                   : QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!database.open())
        return failBecause(database.lastError());
    if (m_access == Access::ReadWrite) {
        // A commit in WAL mode then costs no sync of its own; a crash loses at most the last commits.
        QSqlQuery(database).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    m_open = true;
    ++m_openings;
    m_file = identityOf(m_path);
    m_log = identityOf(m_path + QStringLiteral("-wal"));
    m_index = identityOf(m_path + QStringLiteral("-shm"));
    if (m_access == Access::ReadWrite)
        watchFile();
    return true;
}

void JournalFile::watchFile()
{
    if (!m_watch) {
        m_watch = std::make_unique<FileWatchSet>();
        QObject::connect(m_watch.get(), &FileWatchSet::fileChanged, m_watch.get(), [this] { fileChanged(); });
    }
    // Watched from the check on: the watch goes to the file opened, which may be another by now.
    if (m_watch->files().contains(m_path))
        m_watch->removePath(m_path);
    // With no watch left (the user's other programs hold them all), the file is looked at each second.
    if (!m_watch->addPath(m_path)) {
        if (!m_look) {
            m_look = std::make_unique<QTimer>();
            m_look->setInterval(1000);
            QObject::connect(m_look.get(), &QTimer::timeout, m_look.get(), [this] { fileChanged(); });
        }
        m_look->start();
    } else if (m_look) {
        // Looked at each second while there was no file to watch (a first start, a journal deleted):
        // watched now, the looks would only wake the program each second for nothing.
        m_look->stop();
    }
}

bool JournalFile::stillRefused()
{
    if (!m_refused)
        return false;
    // The same bytes as when they were refused: nothing to check again.
    if (stampOf(m_path) == m_refusedStamp)
        return true;
    m_refused = false;
    m_tried = false;
    if (m_watch && !m_watch->files().isEmpty())
        m_watch->removePaths(m_watch->files());
    if (m_look)
        m_look->stop();
    return false;
}

void JournalFile::fileChanged()
{
    if (m_refused) {
        // Whatever is at the path now is checked off this thread, as at start.
        if (!stillRefused() && m_background)
            openInBackground();
        return;
    }
    // A check done: its verdict is taken at once, the checked file gone or not.
    if (m_pending.valid()) {
        if (m_pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            m_tried = true;
            take(m_pending.get());
        }
        return;
    }
    // Also every checkpoint of this program's own: only a file of another identity counts.
    if (!m_open || !replacedMeanwhile())
        return;
    letGo();
    if (m_background)
        openInBackground();
}

QString JournalFile::movedTo() const
{
    const QFileInfo journal(m_path);
    const QDir folder = journal.dir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder.filePath(name);
        if (path != m_path && identityOf(path) == m_file)
            return path;
    }
    return QString();
}

JournalFile::FileIdentity JournalFile::identityOf(const QString& path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

JournalFile::FileStamp JournalFile::stampOf(const QString& path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {{quint64(status.st_dev), quint64(status.st_ino)},
            qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            qint64(status.st_size)};
}

bool JournalFile::replacedMeanwhile() const
{
    return m_access == Access::ReadWrite && identityOf(m_path) != m_file;
}

void JournalFile::letGo()
{
    // A file moved or deleted is no longer watched already.
    if (m_watch && !m_watch->files().isEmpty())
        m_watch->removePaths(m_watch->files());
    if (m_look)
        m_look->stop();
    m_logKeeper.reset();
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    // SQLite would not copy the log into a file that was moved on closing it: done here, through this
    // connection's own descriptors, which are the old file's, so that the journal kept under another
    // name has all it took, and the log is left empty.
    QSqlQuery checkpoint(database);
    const bool copied = checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))
        && checkpoint.next() && checkpoint.value(0).toInt() == 0;
    checkpoint.finish();
    checkpoint = QSqlQuery();
    database.close();
    m_open = false;
    m_tried = false;
    // Not all of it copied: the log goes with the file where it can be found.
    const QString moved = copied ? QString() : movedTo();
    // SQLite leaves the log of a file that was moved; only the very files this connection used go.
    for (const auto& [suffix, identity] : {std::pair {"-wal", m_log}, std::pair {"-shm", m_index}}) {
        const QString name = m_path + QLatin1String(suffix);
        if (identity == FileIdentity() || identityOf(name) != identity)
            continue;
        if (moved.isEmpty() || !QFile::rename(name, moved + QLatin1String(suffix)))
            QFile::remove(name);
    }
}

QString JournalFile::takeNotice()
{
    ensureOpen();
    return std::exchange(m_notice, QString());
}

bool JournalFile::fail(const QString& what)
{
    m_problem = what;
    return false;
}

bool JournalFile::failBecause(const QSqlError& error)
{
    const Check verdict = verdictOf(error);
    if (verdict.verdict == Verdict::Damaged && m_open) {
        // Damage found at a write: the whole file is checked again before anything else is written.
        QSqlDatabase::database(m_connection, false).close();
        m_logKeeper.reset();
        m_open = false;
        m_tried = false;
        if (m_background)
            openInBackground();
    }
    return fail(QCoreApplication::translate("JournalFile", "журнал %1: %2").arg(m_path, verdict.cause));
}

JournalFile::Check JournalFile::migrate(QSqlDatabase& database, const QList<QStringList>& steps)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return verdictOf(query.lastError());
    const int version = query.value(0).toInt();
    query.finish();
    if (version > steps.size())
        return {Verdict::Newer, QString(), QString(), nullptr, {}, {}, {}};
    // Each step in a transaction of its own, with the version it reaches: a step cut short is run whole
    // at the next opening.
    for (int next = version; next < steps.size(); ++next) {
        if (!database.transaction())
            return verdictOf(database.lastError());
        for (const QString& statement : steps[next]) {
            if (!query.exec(statement)) {
                const Check failed = verdictOf(query.lastError());
                database.rollback();
                return failed;
            }
        }
        query.exec(QStringLiteral("PRAGMA user_version=%1").arg(next + 1));
        if (!database.commit()) {
            const Check failed = verdictOf(database.lastError());
            database.rollback();
            return failed;
        }
    }
    return {};
}

QString JournalFile::moveAside(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside))
        return QString();
    // Its write-ahead log and index go with it under the same name: they may hold the last commits.
    for (const char* suffix : {"-wal", "-shm"}) {
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
    }
    return aside;
}

bool JournalFile::abandon(const QSqlError& error)
{
    QSqlDatabase::database(m_connection, false).rollback();
    return failBecause(error);
}

QSqlDatabase JournalFile::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

sqlite3* JournalFile::connection() const
{
    return connectionOf(database());
}

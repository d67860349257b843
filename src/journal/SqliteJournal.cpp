#include "SqliteJournal.h"

#include "platform/ErrorCause.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <initializer_list>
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

// Moments are kept in UTC: read back without a time zone's rules to apply, which is what makes ten years
// of stretches quick to load; they are shown in local time.
QString text(const QDateTime& moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

QDateTime moment(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

QString SqliteJournal::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quellora/journal.sqlite"));
}

void SqliteJournal::prepareForExitHandlers()
{
    QSqlDatabase::contains(QString());
    QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
    QSqlQuery nothing;
}

SqliteJournal::SqliteJournal(QString path, Access access)
    : m_path(std::move(path))
    , m_connection(QStringLiteral("journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_access(access)
{ }

SqliteJournal::~SqliteJournal()
{
    if (m_pending.valid())
        m_pending.wait();
    {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

SqliteJournal::Check SqliteJournal::verdictOf(const QSqlError& error)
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
            {}};
}

SqliteJournal::Check SqliteJournal::check(const QString& path, Access access)
{
    // Put in the journal's place by hand, a FIFO opened for reading waits for a writer forever, and a
    // device such as /dev/zero takes every write and keeps none: only a regular file is a journal.
    if (const QFileInfo file(path); file.exists() && !file.isFile())
        return {Verdict::Unavailable, QStringLiteral("это не обычный файл"), QString(), nullptr, {}};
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
                && query.value(0).toInt() > schemaVersion;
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
                result = {Verdict::Damaged, query.value(0).toString(), QString(), nullptr, {}};
            } else if (access == Access::ReadWrite) {
                query.finish();
                if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
                    result = verdictOf(query.lastError());
                } else {
                    query.finish();
                    result = migrate(database);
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
            result.logKeeper = keepLog(path);
        if (identityOf(path) != result.file)
            result.file = FileIdentity();
        if (result.file == FileIdentity() && access == Access::ReadWrite) {
            // Another file is at the path now: what this check wrote to the log goes into the file it
            // checked, through its connections' own descriptors, and the log is emptied, as the file now
            // at the path would read it as its own.
            if (result.logKeeper)
                sqlite3_exec(result.logKeeper.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr,
                             nullptr);
            result.logKeeper.reset();
            QSqlQuery(database).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

std::shared_ptr<sqlite3> SqliteJournal::keepLog(const QString& path)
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
    if (!stillAtPath(keeper))
        return nullptr;
    const QByteArray version = "PRAGMA user_version=" + QByteArray::number(schemaVersion);
    if (sqlite3_exec(keeper, version.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return nullptr;
    return kept;
}

void SqliteJournal::openInBackground()
{
    m_background = true;
    if (m_open || m_pending.valid())
        return;
    if (m_access == Access::ReadWrite)
        QDir().mkpath(QFileInfo(m_path).path());
    m_pending = std::async(std::launch::async, &SqliteJournal::check, m_path, m_access);
}

void SqliteJournal::waitUntilReady(int milliseconds)
{
    if (!m_background || m_refused)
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

bool SqliteJournal::ensureOpen()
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
    if (m_refused)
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
            return fail(QStringLiteral("журнал %1 не найден").arg(m_path));
        if (m_access == Access::ReadWrite)
            QDir().mkpath(QFileInfo(m_path).path());
        result = check(m_path, m_access);
    }
    m_tried = true;
    return take(std::move(result));
}

bool SqliteJournal::take(Check result)
{
    // The verdict may wait for the next write, an hour away offline: a file put at the path since it was
    // checked (a newer program's, one of an older schema) is checked in its turn before it is written.
    if (m_access == Access::ReadWrite
        && (result.verdict == Verdict::Sound || result.verdict == Verdict::Newer)
        && (result.file == FileIdentity() || identityOf(m_path) != result.file)) {
        // The checked file's log keeper goes first: held open, it keeps the index beside the path in use,
        // and the next check would read the checked file's log as the new file's own pages.
        if (result.logKeeper) {
            sqlite3_exec(result.logKeeper.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr,
                         nullptr);
            result.logKeeper.reset();
        }
        if (m_background) {
            openInBackground();
            return false;
        }
        return take(check(m_path, m_access));
    }
    switch (result.verdict) {
    case Verdict::Sound:
        m_logKeeper = result.logKeeper;
        return openConnection();
    case Verdict::Newer:
        m_refused = true;
        return fail(QStringLiteral("журнал %1 записан более новой версией программы").arg(m_path));
    case Verdict::Unavailable:
        return fail(QStringLiteral("журнал %1: %2").arg(m_path, result.cause));
    case Verdict::Damaged:
        break;
    }
    if (m_access == Access::ReadOnly)
        return fail(QStringLiteral("журнал %1 повреждён: %2").arg(m_path, result.cause));
    m_movedAside = !result.aside.isEmpty();
    if (!m_movedAside)
        return fail(QStringLiteral("журнал %1 повреждён и не может быть отложен").arg(m_path));
    m_notice = QStringLiteral("Журнал %1 был повреждён; он отложен рядом как %1.damaged-… и начат заново.")
                   .arg(m_path);
    // A new file: its check and its first version take no time worth a thread.
    return take(check(m_path, m_access));
}

bool SqliteJournal::openConnection()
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
    ++m_revision;
    m_file = identityOf(m_path);
    m_log = identityOf(m_path + QStringLiteral("-wal"));
    m_index = identityOf(m_path + QStringLiteral("-shm"));
    if (m_access == Access::ReadWrite)
        watchFile();
    return true;
}

void SqliteJournal::watchFile()
{
    if (!m_watch) {
        m_watch = std::make_unique<QFileSystemWatcher>();
        QObject::connect(m_watch.get(), &QFileSystemWatcher::fileChanged, m_watch.get(),
                         [this] { fileChanged(); });
    }
    // With no watch left (the user's other programs hold them all), the file is looked at each second.
    if (!m_watch->addPath(m_path)) {
        if (!m_look) {
            m_look = std::make_unique<QTimer>();
            m_look->setInterval(1000);
            QObject::connect(m_look.get(), &QTimer::timeout, m_look.get(), [this] { fileChanged(); });
        }
        m_look->start();
    }
}

void SqliteJournal::fileChanged()
{
    // Also every checkpoint of this program's own: only a file of another identity counts.
    if (!m_open || !replacedMeanwhile())
        return;
    letGo();
    if (m_background)
        openInBackground();
}

QString SqliteJournal::movedTo() const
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

SqliteJournal::FileIdentity SqliteJournal::identityOf(const QString& path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

bool SqliteJournal::replacedMeanwhile() const
{
    return m_access == Access::ReadWrite && identityOf(m_path) != m_file;
}

void SqliteJournal::letGo()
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

QString SqliteJournal::takeNotice()
{
    ensureOpen();
    return std::exchange(m_notice, QString());
}

bool SqliteJournal::fail(const QString& what)
{
    m_problem = what;
    return false;
}

bool SqliteJournal::failBecause(const QSqlError& error)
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
    return fail(QStringLiteral("журнал %1: %2").arg(m_path, verdict.cause));
}

SqliteJournal::Check SqliteJournal::migrate(QSqlDatabase& database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return verdictOf(query.lastError());
    const int version = query.value(0).toInt();
    query.finish();
    if (version > schemaVersion)
        return {Verdict::Newer, QString(), QString(), nullptr, {}};
    // Each step takes the schema one version further; version 1 is the first. A later version adds a
    // step at the end and never changes one before it: every step ran on somebody's journal.
    const QStringList steps[] = {
        {QStringLiteral(
             "CREATE TABLE stretches (id INTEGER PRIMARY KEY, start TEXT NOT NULL, end TEXT NOT NULL, "
             "seconds INTEGER NOT NULL, interface BLOB, card TEXT)"),
         QStringLiteral("CREATE INDEX stretches_start ON stretches (start)"),
         QStringLiteral("CREATE TABLE days (day TEXT PRIMARY KEY, seconds INTEGER NOT NULL, card TEXT)")},
        // Version 2: a day's total is the sum of its stretches and of what was taken over from the state
        // file for it (imported). Version 1 kept the card's day counter as the total: what it held beyond
        // the day's stretches is kept as imported, so that no day shrinks.
        {QStringLiteral("ALTER TABLE stretches ADD COLUMN day TEXT"),
         QStringLiteral("UPDATE stretches SET day = date(start, 'localtime')"),
         QStringLiteral("CREATE INDEX stretches_day ON stretches (day)"),
         QStringLiteral("ALTER TABLE days ADD COLUMN imported INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("UPDATE days SET imported = MAX(0, seconds - (SELECT COALESCE(SUM(s.seconds), 0) "
                        "FROM stretches s WHERE s.day = days.day))"),
         QStringLiteral("UPDATE days SET seconds = imported + (SELECT COALESCE(SUM(s.seconds), 0) "
                        "FROM stretches s WHERE s.day = days.day)")},
        // Version 3: what the tariff took off the card beside what was counted, per stretch and per day
        // (imported + the stretches' charges), and the corrections of the time left. Every second before
        // was taken as it was counted.
        {QStringLiteral("ALTER TABLE stretches ADD COLUMN charged INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("UPDATE stretches SET charged = seconds"),
         QStringLiteral("ALTER TABLE days ADD COLUMN charged INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("UPDATE days SET charged = seconds"),
         QStringLiteral("CREATE TABLE corrections (id INTEGER PRIMARY KEY, at TEXT NOT NULL, "
                        "from_seconds INTEGER NOT NULL, to_seconds INTEGER NOT NULL, card TEXT)")},
    };
    for (int next = version; next < schemaVersion; ++next) {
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

QString SqliteJournal::moveAside(const QString& path)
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

bool SqliteJournal::abandon(const QSqlError& error)
{
    QSqlDatabase::database(m_connection, false).rollback();
    return failBecause(error);
}

bool SqliteJournal::record(Stretch& stretch)
{
    if (!ensureOpen())
        return false;
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.transaction())
        return failBecause(database.lastError());
    const QString day = stretch.day.toString(Qt::ISODate);
    QSqlQuery query(database);
    const auto bindStretch = [&] {
        query.addBindValue(text(stretch.start));
        query.addBindValue(text(stretch.end));
        query.addBindValue(stretch.seconds);
        query.addBindValue(stretch.interface);
        query.addBindValue(stretch.card);
        query.addBindValue(day);
        query.addBindValue(stretch.charged);
    };
    qint64 id = stretch.id;
    if (id != 0) {
        query.prepare(QStringLiteral("UPDATE stretches SET start = ?, end = ?, seconds = ?, interface = ?, "
                                     "card = ?, day = ?, charged = ? WHERE id = ? AND start = ?"));
        bindStretch();
        query.addBindValue(id);
        // Its id and its start: in a file begun anew or put in the journal's place, the same id may be
        // another stretch's.
        query.addBindValue(text(stretch.start));
        if (!query.exec())
            return abandon(query.lastError());
        // A stretch that is not there any more is written as a new one.
        if (query.numRowsAffected() == 0)
            id = 0;
    }
    if (id == 0) {
        query.prepare(
            QStringLiteral("INSERT INTO stretches (start, end, seconds, interface, card, day, charged) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        bindStretch();
        if (!query.exec())
            return abandon(query.lastError());
        // Its own statement's row, read before any other statement runs on the connection.
        id = query.lastInsertId().toLongLong();
    }
    QSqlQuery dayQuery(database);
    dayQuery.prepare(QStringLiteral("INSERT INTO days (day, seconds, imported, card) VALUES (?, 0, 0, ?) "
                                    "ON CONFLICT (day) DO UPDATE SET card = excluded.card"));
    dayQuery.addBindValue(day);
    dayQuery.addBindValue(stretch.card);
    if (!dayQuery.exec())
        return abandon(dayQuery.lastError());
    dayQuery.prepare(QStringLiteral("UPDATE days SET seconds = imported + (SELECT COALESCE(SUM(seconds), 0) "
                                    "FROM stretches WHERE day = ?), charged = imported + (SELECT "
                                    "COALESCE(SUM(charged), 0) FROM stretches WHERE day = ?) WHERE day = ?"));
    dayQuery.addBindValue(day);
    dayQuery.addBindValue(day);
    dayQuery.addBindValue(day);
    if (!dayQuery.exec())
        return abandon(dayQuery.lastError());
    if (!database.commit())
        return abandon(database.lastError());
    stretch.id = id;
    stretch.recorded = stretch.seconds;
    stretch.chargedRecorded = stretch.charged;
    ++m_revision;
    m_problem.clear();
    return true;
}

bool SqliteJournal::importHistory(const QMap<QDate, qint32>& days, const QString& card)
{
    if (!ensureOpen())
        return false;
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.transaction())
        return failBecause(database.lastError());
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM days) OR EXISTS (SELECT 1 FROM stretches)"))
        || !query.next())
        return abandon(query.lastError());
    if (!query.value(0).toBool()) {
        query.prepare(QStringLiteral(
            "INSERT INTO days (day, seconds, imported, card, charged) VALUES (?, ?, ?, ?, ?)"));
        for (auto day = days.cbegin(); day != days.cend(); ++day) {
            query.addBindValue(day.key().toString(Qt::ISODate));
            query.addBindValue(day.value());
            query.addBindValue(day.value());
            query.addBindValue(card);
            query.addBindValue(day.value());
            if (!query.exec())
                return abandon(query.lastError());
        }
    }
    if (!database.commit())
        return abandon(database.lastError());
    ++m_revision;
    m_problem.clear();
    return true;
}

bool SqliteJournal::isEmpty()
{
    if (!ensureOpen())
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    return query.exec(
               QStringLiteral("SELECT EXISTS (SELECT 1 FROM days) OR EXISTS (SELECT 1 FROM stretches)"))
        && query.next() && !query.value(0).toBool();
}

qint64 SqliteJournal::stretchCount()
{
    if (!ensureOpen())
        return 0;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM stretches")) && query.next()
        ? query.value(0).toLongLong()
        : 0;
}

QList<Stretch> SqliteJournal::stretches(qint64 offset, qint64 count)
{
    QList<Stretch> result;
    if (!ensureOpen())
        return result;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT id, start, end, seconds, interface, card, day, charged FROM stretches "
                       "ORDER BY start DESC, id DESC LIMIT ? OFFSET ?"));
    query.addBindValue(count);
    query.addBindValue(offset);
    if (!query.exec())
        return result;
    while (query.next()) {
        Stretch stretch;
        stretch.id = query.value(0).toLongLong();
        stretch.start = moment(query.value(1).toString());
        stretch.end = moment(query.value(2).toString());
        stretch.seconds = query.value(3).toInt();
        stretch.interface = query.value(4).toByteArray();
        stretch.card = query.value(5).toString();
        stretch.day = QDate::fromString(query.value(6).toString(), Qt::ISODate);
        stretch.recorded = stretch.seconds;
        stretch.charged = query.value(7).toInt();
        stretch.chargedRecorded = stretch.charged;
        result.append(stretch);
    }
    return result;
}

bool SqliteJournal::readStretchRows(const std::function<void(const StoredStretch&)>& take)
{
    if (!ensureOpen())
        return false;
    // Qt's driver hands out its connection: years of rows go through no QVariant or QString each.
    const QVariant handle = QSqlDatabase::database(m_connection, false).driver()->handle();
    sqlite3* const database = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3* const*>(handle.constData())
        : nullptr;
    if (!database)
        return fail(QStringLiteral("журнал %1: нет соединения с SQLite").arg(m_path));
    sqlite3_stmt* statement = nullptr;
    // An export does not migrate: a journal from before the charges took every second as counted.
    int status = sqlite3_prepare_v2(database, "PRAGMA user_version", -1, &statement, nullptr);
    const bool charges = status == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW
        && sqlite3_column_int(statement, 0) >= 3;
    sqlite3_finalize(statement);
    statement = nullptr;
    status
        = sqlite3_prepare_v2(database,
                             charges ? "SELECT start, end, seconds, interface, card, charged FROM stretches "
                                       "ORDER BY start, id"
                                     : "SELECT start, end, seconds, interface, card, seconds FROM stretches "
                                       "ORDER BY start, id",
                             -1, &statement, nullptr);
    const auto text = [&statement](int column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArrayView(bytes, sqlite3_column_bytes(statement, column));
    };
    while (status == SQLITE_OK && (status = sqlite3_step(statement)) == SQLITE_ROW) {
        take({text(0), text(1), sqlite3_column_int64(statement, 2), text(3), text(4),
              sqlite3_column_int64(statement, 5)});
        status = SQLITE_OK;
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(database));
    sqlite3_finalize(statement);
    if (status != SQLITE_DONE) {
        const int primary = status & 0xff;
        // SQLite's own words for a file without the journal's tables (one left empty, another program's
        // database) are English, and say nothing a user can act on.
        if (primary == SqliteError)
            return fail(QStringLiteral("журнал %1: в файле нет таблиц журнала Квеллоры").arg(m_path));
        const QString cause = ErrorCause::ofSqlite(status, message);
        return fail(primary == SqliteCorrupt || primary == SqliteNotADatabase
                        ? QStringLiteral("журнал %1 повреждён: %2").arg(m_path, cause)
                        : QStringLiteral("журнал %1: %2").arg(m_path, cause));
    }
    return true;
}

QMap<QDate, QString> SqliteJournal::dayCardsFrom(const QDate& first)
{
    return allDaysFrom(first).cards;
}

QMap<QDate, qint32> SqliteJournal::daysFrom(const QDate& first)
{
    QMap<QDate, qint32> result;
    readDays(first, [&result](const QDate& day, qint32 seconds, QByteArrayView, qint32) {
        result.insert(result.cend(), day, seconds);
    });
    return result;
}

QMap<QDate, qint32> SqliteJournal::chargedDaysFrom(const QDate& first)
{
    QMap<QDate, qint32> result;
    readDays(first, [&result](const QDate& day, qint32, QByteArrayView, qint32 charged) {
        result.insert(result.cend(), day, charged);
    });
    return result;
}

Journal::Days SqliteJournal::allDaysFrom(const QDate& first)
{
    Days result;
    QString card;
    QByteArray cardBytesBefore;
    bool any = false;
    readDays(first, [&](const QDate& day, qint32 seconds, QByteArrayView cardBytes, qint32 charged) {
        // A card lasts for weeks of days: they share its text rather than each making its own.
        if (!any || cardBytes != cardBytesBefore || cardBytes.isNull() != cardBytesBefore.isNull()) {
            card = QString::fromUtf8(cardBytes);
            cardBytesBefore = cardBytes.toByteArray();
            any = true;
        }
        result.seconds.insert(result.seconds.cend(), day, seconds);
        result.charged.insert(result.charged.cend(), day, charged);
        result.cards.insert(result.cards.cend(), day, card);
    });
    return result;
}

bool SqliteJournal::recordCorrection(const BalanceCorrection& correction)
{
    if (!ensureOpen())
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(
        QStringLiteral("INSERT INTO corrections (at, from_seconds, to_seconds, card) VALUES (?, ?, ?, ?)"));
    query.addBindValue(text(correction.at));
    query.addBindValue(correction.from);
    query.addBindValue(correction.to);
    query.addBindValue(correction.card);
    if (!query.exec())
        return failBecause(query.lastError());
    ++m_revision;
    m_problem.clear();
    return true;
}

QList<BalanceCorrection> SqliteJournal::corrections()
{
    QList<BalanceCorrection> result;
    if (!ensureOpen())
        return result;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT at, from_seconds, to_seconds, card FROM corrections ORDER BY at, id")))
        return result;
    while (query.next())
        result.append({moment(query.value(0).toString()), query.value(1).toLongLong(),
                       query.value(2).toLongLong(), query.value(3).toString()});
    return result;
}

void SqliteJournal::readDays(const QDate& first,
                             const std::function<void(const QDate&, qint32, QByteArrayView, qint32)>& take)
{
    if (!ensureOpen())
        return;
    // Years of days go through no QVariant or QString each, and their dates are read by hand: the
    // statistics window reads them all as it opens.
    const QVariant handle = QSqlDatabase::database(m_connection, false).driver()->handle();
    sqlite3* const database = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3* const*>(handle.constData())
        : nullptr;
    if (!database)
        return;
    sqlite3_stmt* statement = nullptr;
    // ISO dates sort as text: the day's key finds the range, in the key's order.
    if (sqlite3_prepare_v2(database,
                           "SELECT day, seconds, card, charged FROM days WHERE day >= ? ORDER BY day", -1,
                           &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    const QByteArray from
        = first.isValid() ? first.toString(Qt::ISODate).toLatin1() : QByteArray("0000-00-00");
    sqlite3_bind_text(statement, 1, from.constData(), int(from.size()), SQLITE_STATIC);
    const auto bytes = [&statement](int column) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QByteArrayView(data, sqlite3_column_bytes(statement, column));
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QByteArrayView dayText = bytes(0);
        const auto digits = [&dayText](std::initializer_list<int> at) {
            int value = 0;
            for (const int i : at) {
                if (dayText.at(i) < '0' || dayText.at(i) > '9')
                    return -1;
                value = value * 10 + (dayText.at(i) - '0');
            }
            return value;
        };
        QDate day;
        if (dayText.size() == 10 && dayText.at(4) == '-' && dayText.at(7) == '-') {
            const int year = digits({0, 1, 2, 3});
            const int month = digits({5, 6});
            const int date = digits({8, 9});
            if (year >= 0 && month >= 0 && date >= 0)
                day = QDate(year, month, date);
        }
        // Whatever is not a plain ISO day is read by Qt's parser, as it always was.
        if (!day.isValid())
            day = QDate::fromString(QString::fromUtf8(dayText), Qt::ISODate);
        take(day, qint32(sqlite3_column_int64(statement, 1)), bytes(2),
             qint32(sqlite3_column_int64(statement, 3)));
    }
    sqlite3_finalize(statement);
}

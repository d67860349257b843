#include "SqliteJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>
#include <QVariant>

#include <utility>

namespace {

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

SqliteJournal::SqliteJournal(QString path, Access access)
    : m_path(std::move(path))
    , m_connection(QStringLiteral("journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_access(access)
{ }

bool SqliteJournal::ensureOpen()
{
    if (m_open)
        return true;
    // Opened at the first use rather than at start: the program's window does not wait for it.
    if (m_tried)
        return open();
    m_tried = true;
    if (m_access == Access::ReadOnly && !QFileInfo::exists(m_path))
        return false;
    if (!open() && m_access == Access::ReadWrite && QFileInfo::exists(m_path)
        && m_problem.contains(QLatin1String("damaged"))) {
        moveAside();
        if (m_movedAside)
            m_notice
                = QStringLiteral("Журнал %1 был повреждён; он отложен рядом как %1.damaged-… и начат заново.")
                      .arg(m_path);
        open();
    }
    return m_open;
}

QString SqliteJournal::takeNotice()
{
    ensureOpen();
    return std::exchange(m_notice, QString());
}

SqliteJournal::~SqliteJournal()
{
    {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

bool SqliteJournal::fail(const QString& what)
{
    m_problem = what;
    return false;
}

bool SqliteJournal::failBecause(const QString& cause)
{
    return fail(QStringLiteral("журнал %1: %2").arg(m_path, cause));
}

bool SqliteJournal::open()
{
    if (m_access == Access::ReadWrite)
        QDir().mkpath(QFileInfo(m_path).path());
    QSqlDatabase database = QSqlDatabase::contains(m_connection)
        ? QSqlDatabase::database(m_connection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    database.setDatabaseName(m_path);
    // Never wait for another process's lock.
    database.setConnectOptions(m_access == Access::ReadOnly
                                   ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000")
                                   : QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!database.open())
        return fail(QStringLiteral("журнал %1 не открывается: %2").arg(m_path, database.lastError().text()));
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()
        || query.value(0).toString() != QLatin1String("ok")) {
        database.close();
        return fail(QStringLiteral("журнал %1 повреждён (damaged)").arg(m_path));
    }
    if (m_access == Access::ReadOnly) {
        m_open = true;
        return true;
    }
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // A commit in WAL mode then costs no sync of its own; a crash loses at most the last commits.
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    m_open = migrate();
    return m_open;
}

bool SqliteJournal::migrate()
{
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return failBecause(query.lastError().text());
    const int version = query.value(0).toInt();
    if (version > schemaVersion)
        return fail(QStringLiteral("журнал %1 записан более новой версией программы").arg(m_path));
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
    };
    for (int next = version; next < schemaVersion; ++next) {
        if (!database.transaction())
            return failBecause(database.lastError().text());
        for (const QString& statement : steps[next]) {
            if (!query.exec(statement)) {
                database.rollback();
                return failBecause(query.lastError().text());
            }
        }
        query.exec(QStringLiteral("PRAGMA user_version=%1").arg(next + 1));
        if (!database.commit())
            return failBecause(database.lastError().text());
    }
    return true;
}

void SqliteJournal::moveAside()
{
    {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        database.close();
    }
    const QString base = m_path + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    m_movedAside = QFile::rename(m_path, aside);
    for (const char* suffix : {"-wal", "-shm"})
        QFile::remove(m_path + QLatin1String(suffix));
}

bool SqliteJournal::abandon(const QString& cause)
{
    QSqlDatabase::database(m_connection, false).rollback();
    return failBecause(cause);
}

bool SqliteJournal::record(Stretch& stretch)
{
    if (!ensureOpen())
        return false;
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.transaction())
        return failBecause(database.lastError().text());
    const QString day = stretch.day.toString(Qt::ISODate);
    QSqlQuery query(database);
    const auto bindStretch = [&] {
        query.addBindValue(text(stretch.start));
        query.addBindValue(text(stretch.end));
        query.addBindValue(stretch.seconds);
        query.addBindValue(stretch.interface);
        query.addBindValue(stretch.card);
        query.addBindValue(day);
    };
    qint64 id = stretch.id;
    if (id != 0) {
        query.prepare(QStringLiteral("UPDATE stretches SET start = ?, end = ?, seconds = ?, interface = ?, "
                                     "card = ?, day = ? WHERE id = ?"));
        bindStretch();
        query.addBindValue(id);
        if (!query.exec())
            return abandon(query.lastError().text());
        // A stretch that is not there any more (its journal begun anew) is written as a new one.
        if (query.numRowsAffected() == 0)
            id = 0;
    }
    if (id == 0) {
        query.prepare(QStringLiteral(
            "INSERT INTO stretches (start, end, seconds, interface, card, day) VALUES (?, ?, ?, ?, ?, ?)"));
        bindStretch();
        if (!query.exec())
            return abandon(query.lastError().text());
        // Its own statement's row, read before any other statement runs on the connection.
        id = query.lastInsertId().toLongLong();
    }
    QSqlQuery dayQuery(database);
    dayQuery.prepare(QStringLiteral("INSERT INTO days (day, seconds, imported, card) VALUES (?, 0, 0, ?) "
                                    "ON CONFLICT (day) DO UPDATE SET card = excluded.card"));
    dayQuery.addBindValue(day);
    dayQuery.addBindValue(stretch.card);
    if (!dayQuery.exec())
        return abandon(dayQuery.lastError().text());
    dayQuery.prepare(QStringLiteral("UPDATE days SET seconds = imported + (SELECT COALESCE(SUM(seconds), 0) "
                                    "FROM stretches WHERE day = ?) WHERE day = ?"));
    dayQuery.addBindValue(day);
    dayQuery.addBindValue(day);
    if (!dayQuery.exec())
        return abandon(dayQuery.lastError().text());
    if (!database.commit())
        return abandon(database.lastError().text());
    stretch.id = id;
    m_problem.clear();
    return true;
}

bool SqliteJournal::importHistory(const QMap<QDate, qint32>& days, const QString& card)
{
    if (!ensureOpen())
        return false;
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.transaction())
        return failBecause(database.lastError().text());
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM days) OR EXISTS (SELECT 1 FROM stretches)"))
        || !query.next())
        return abandon(query.lastError().text());
    if (!query.value(0).toBool()) {
        query.prepare(QStringLiteral("INSERT INTO days (day, seconds, imported, card) VALUES (?, ?, ?, ?)"));
        for (auto day = days.cbegin(); day != days.cend(); ++day) {
            query.addBindValue(day.key().toString(Qt::ISODate));
            query.addBindValue(day.value());
            query.addBindValue(day.value());
            query.addBindValue(card);
            if (!query.exec())
                return abandon(query.lastError().text());
        }
    }
    if (!database.commit())
        return abandon(database.lastError().text());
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
    query.prepare(QStringLiteral("SELECT id, start, end, seconds, interface, card, day FROM stretches "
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
        result.append(stretch);
    }
    return result;
}

QMap<QDate, QString> SqliteJournal::dayCards()
{
    QMap<QDate, QString> result;
    readDays(
        [&result](const QDate& day, const QSqlQuery& row) { result.insert(day, row.value(2).toString()); });
    return result;
}

QMap<QDate, qint32> SqliteJournal::days()
{
    QMap<QDate, qint32> result;
    readDays([&result](const QDate& day, const QSqlQuery& row) { result.insert(day, row.value(1).toInt()); });
    return result;
}

void SqliteJournal::readDays(const std::function<void(const QDate&, const QSqlQuery&)>& take)
{
    if (!ensureOpen())
        return;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT day, seconds, card FROM days")))
        return;
    while (query.next())
        take(QDate::fromString(query.value(0).toString(), Qt::ISODate), query);
}

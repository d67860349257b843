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

// A day's total, kept whole: the last write of a day holds all of it.
void prepareDay(QSqlQuery& query, const QDate& day, qint32 seconds, const QString& card)
{
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO days (day, seconds, card) VALUES (?, ?, ?)"));
    query.addBindValue(day.toString(Qt::ISODate));
    query.addBindValue(seconds);
    query.addBindValue(card);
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
    // Each step takes the schema one version further; version 1 is the first.
    const QStringList steps[] = {
        {QStringLiteral(
             "CREATE TABLE stretches (id INTEGER PRIMARY KEY, start TEXT NOT NULL, end TEXT NOT NULL, "
             "seconds INTEGER NOT NULL, interface BLOB, card TEXT)"),
         QStringLiteral("CREATE INDEX stretches_start ON stretches (start)"),
         QStringLiteral("CREATE TABLE days (day TEXT PRIMARY KEY, seconds INTEGER NOT NULL, card TEXT)")},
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

bool SqliteJournal::record(Stretch& stretch, const QDate& day, qint32 daySeconds)
{
    if (!ensureOpen())
        return false;
    QSqlDatabase database = QSqlDatabase::database(m_connection, false);
    if (!database.transaction())
        return failBecause(database.lastError().text());
    QSqlQuery query(database);
    if (stretch.id == 0) {
        query.prepare(QStringLiteral(
            "INSERT INTO stretches (start, end, seconds, interface, card) VALUES (?, ?, ?, ?, ?)"));
    } else {
        query.prepare(QStringLiteral(
            "UPDATE stretches SET start = ?, end = ?, seconds = ?, interface = ?, card = ? WHERE id = ?"));
    }
    query.addBindValue(text(stretch.start));
    query.addBindValue(text(stretch.end));
    query.addBindValue(stretch.seconds);
    query.addBindValue(stretch.interface);
    query.addBindValue(stretch.card);
    if (stretch.id != 0)
        query.addBindValue(stretch.id);
    QSqlQuery dayQuery(database);
    prepareDay(dayQuery, day, daySeconds, stretch.card);
    if (!query.exec() || !dayQuery.exec()) {
        const QString why
            = query.lastError().isValid() ? query.lastError().text() : dayQuery.lastError().text();
        database.rollback();
        return failBecause(why);
    }
    const qint64 id = stretch.id == 0 ? query.lastInsertId().toLongLong() : stretch.id;
    if (!database.commit()) {
        const QString why = database.lastError().text();
        database.rollback();
        return failBecause(why);
    }
    stretch.id = id;
    m_problem.clear();
    return true;
}

bool SqliteJournal::recordDay(const QDate& day, qint32 seconds, const QString& card)
{
    if (!ensureOpen())
        return false;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    prepareDay(query, day, seconds, card);
    if (!query.exec())
        return failBecause(query.lastError().text());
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
    query.prepare(QStringLiteral("SELECT id, start, end, seconds, interface, card FROM stretches "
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

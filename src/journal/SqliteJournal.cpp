#include "SqliteJournal.h"

#include "platform/ErrorCause.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <initializer_list>
#include <sqlite3.h>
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

void SqliteJournal::prepareForExitHandlers()
{
    QSqlDatabase::contains(QString());
    QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
    QSqlQuery nothing;
}

SqliteJournal::SqliteJournal(QString path, Access access)
    : m_file(std::move(path), access, migrationSteps())
{
    Q_ASSERT(m_file.schemaVersion() == schemaVersion);
}

QList<QStringList> SqliteJournal::migrationSteps()
{
    // Each step takes the schema one version further; version 1 is the first. A later version adds a
    // step at the end and never changes one before it: every step ran on somebody's journal.
    return {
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
        // Version 4: the bytes the counted interfaces moved, per stretch and per day (the sums of its
        // stretches), and per interface, for each stretch and each day (the sums of its stretches' own).
        // Nothing was counted before: every old stretch and day moved none.
        {QStringLiteral("ALTER TABLE stretches ADD COLUMN rx_bytes INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("ALTER TABLE stretches ADD COLUMN tx_bytes INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("ALTER TABLE days ADD COLUMN rx_bytes INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("ALTER TABLE days ADD COLUMN tx_bytes INTEGER NOT NULL DEFAULT 0"),
         QStringLiteral("CREATE TABLE stretch_interfaces (stretch INTEGER NOT NULL, interface BLOB NOT NULL, "
                        "rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL, PRIMARY KEY (stretch, "
                        "interface)) WITHOUT ROWID"),
         QStringLiteral("CREATE TABLE day_interfaces (day TEXT NOT NULL, interface BLOB NOT NULL, "
                        "rx_bytes INTEGER NOT NULL, tx_bytes INTEGER NOT NULL, PRIMARY KEY (day, "
                        "interface)) WITHOUT ROWID")},
        // Version 5: the package beside the card. A correction is of the time left or of the package's
        // volume left (bytes in the same columns), and the package's own events. Every correction before
        // was of the time left.
        {QStringLiteral("ALTER TABLE corrections ADD COLUMN kind TEXT NOT NULL DEFAULT 'time'"),
         QStringLiteral("ALTER TABLE corrections ADD COLUMN package TEXT"),
         QStringLiteral(
             "CREATE TABLE package_events (id INTEGER PRIMARY KEY, at TEXT NOT NULL, "
             "event TEXT NOT NULL, package TEXT, volume INTEGER NOT NULL, volume_left INTEGER "
             "NOT NULL, valid_until TEXT, time_unlimited INTEGER NOT NULL, ended TEXT, card TEXT)")},
    };
}

bool SqliteJournal::record(Stretch& stretch)
{
    if (!m_file.ensureOpen())
        return false;
    QSqlDatabase database = m_file.database();
    if (!database.transaction())
        return m_file.failBecause(database.lastError());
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
        query.addBindValue(stretch.received);
        query.addBindValue(stretch.sent);
    };
    qint64 id = stretch.id;
    if (id != 0) {
        query.prepare(
            QStringLiteral("UPDATE stretches SET start = ?, end = ?, seconds = ?, interface = ?, "
                           "card = ?, day = ?, charged = ?, rx_bytes = ?, tx_bytes = ? WHERE id = ? "
                           "AND start = ?"));
        bindStretch();
        query.addBindValue(id);
        // Its id and its start: in a file begun anew or put in the journal's place, the same id may be
        // another stretch's.
        query.addBindValue(text(stretch.start));
        if (!query.exec())
            return m_file.abandon(query.lastError());
        // A stretch that is not there any more is written as a new one.
        if (query.numRowsAffected() == 0)
            id = 0;
    }
    if (id == 0) {
        query.prepare(
            QStringLiteral("INSERT INTO stretches (start, end, seconds, interface, card, day, charged, "
                           "rx_bytes, tx_bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        bindStretch();
        if (!query.exec())
            return m_file.abandon(query.lastError());
        // Its own statement's row, read before any other statement runs on the connection.
        id = query.lastInsertId().toLongLong();
    }
    // The stretch's interfaces as it holds them now, whole: a stretch written again has them all.
    QSqlQuery bytesQuery(database);
    bytesQuery.prepare(QStringLiteral("DELETE FROM stretch_interfaces WHERE stretch = ?"));
    bytesQuery.addBindValue(id);
    if (!bytesQuery.exec())
        return m_file.abandon(bytesQuery.lastError());
    bytesQuery.prepare(QStringLiteral(
        "INSERT INTO stretch_interfaces (stretch, interface, rx_bytes, tx_bytes) VALUES (?, ?, ?, ?)"));
    for (const InterfaceBytes& bytes : std::as_const(stretch.interfaces)) {
        bytesQuery.addBindValue(id);
        bytesQuery.addBindValue(bytes.interface);
        bytesQuery.addBindValue(bytes.received);
        bytesQuery.addBindValue(bytes.sent);
        if (!bytesQuery.exec())
            return m_file.abandon(bytesQuery.lastError());
    }
    QSqlQuery dayQuery(database);
    dayQuery.prepare(QStringLiteral("INSERT INTO days (day, seconds, imported, card) VALUES (?, 0, 0, ?) "
                                    "ON CONFLICT (day) DO UPDATE SET card = excluded.card"));
    dayQuery.addBindValue(day);
    dayQuery.addBindValue(stretch.card);
    if (!dayQuery.exec())
        return m_file.abandon(dayQuery.lastError());
    // The bytes are added up in doubles, exact to the byte below 2^53 (nine petabytes): SUM refuses the
    // whole write where a stretch written by hand holds bytes near 2^63, and the cast keeps a greater sum
    // at the most that 64 bits hold.
    dayQuery.prepare(
        QStringLiteral("UPDATE days SET seconds = imported + (SELECT COALESCE(SUM(seconds), 0) "
                       "FROM stretches WHERE day = ?), charged = imported + (SELECT "
                       "COALESCE(SUM(charged), 0) FROM stretches WHERE day = ?), rx_bytes = "
                       "(SELECT CAST(TOTAL(rx_bytes) AS INTEGER) FROM stretches WHERE day = ?), "
                       "tx_bytes = (SELECT CAST(TOTAL(tx_bytes) AS INTEGER) FROM stretches WHERE "
                       "day = ?) WHERE day = ?"));
    for (int i = 0; i < 5; ++i)
        dayQuery.addBindValue(day);
    if (!dayQuery.exec())
        return m_file.abandon(dayQuery.lastError());
    // The day's interfaces, as its stretches' add up.
    dayQuery.prepare(QStringLiteral("DELETE FROM day_interfaces WHERE day = ?"));
    dayQuery.addBindValue(day);
    if (!dayQuery.exec())
        return m_file.abandon(dayQuery.lastError());
    dayQuery.prepare(QStringLiteral(
        "INSERT INTO day_interfaces (day, interface, rx_bytes, tx_bytes) SELECT s.day, b.interface, "
        "CAST(TOTAL(b.rx_bytes) AS INTEGER), CAST(TOTAL(b.tx_bytes) AS INTEGER) FROM stretch_interfaces b "
        "JOIN stretches s ON s.id = b.stretch "
        "WHERE s.day = ? GROUP BY b.interface"));
    dayQuery.addBindValue(day);
    if (!dayQuery.exec())
        return m_file.abandon(dayQuery.lastError());
    if (!database.commit())
        return m_file.abandon(database.lastError());
    stretch.id = id;
    stretch.recorded = stretch.seconds;
    stretch.chargedRecorded = stretch.charged;
    stretch.receivedRecorded = stretch.received;
    stretch.sentRecorded = stretch.sent;
    ++m_writes;
    m_file.clearProblem();
    return true;
}

bool SqliteJournal::importHistory(const QMap<QDate, qint32>& days, const QString& card)
{
    if (!m_file.ensureOpen())
        return false;
    QSqlDatabase database = m_file.database();
    if (!database.transaction())
        return m_file.failBecause(database.lastError());
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM days) OR EXISTS (SELECT 1 FROM stretches)"))
        || !query.next())
        return m_file.abandon(query.lastError());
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
                return m_file.abandon(query.lastError());
        }
    }
    if (!database.commit())
        return m_file.abandon(database.lastError());
    ++m_writes;
    m_file.clearProblem();
    return true;
}

bool SqliteJournal::isEmpty()
{
    if (!m_file.ensureOpen())
        return false;
    QSqlQuery query(m_file.database());
    return query.exec(
               QStringLiteral("SELECT EXISTS (SELECT 1 FROM days) OR EXISTS (SELECT 1 FROM stretches)"))
        && query.next() && !query.value(0).toBool();
}

qint64 SqliteJournal::stretchCount()
{
    if (!m_file.ensureOpen())
        return 0;
    QSqlQuery query(m_file.database());
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM stretches")) && query.next()
        ? query.value(0).toLongLong()
        : 0;
}

QList<Stretch> SqliteJournal::stretches(qint64 offset, qint64 count)
{
    QList<Stretch> result;
    if (!m_file.ensureOpen())
        return result;
    QSqlQuery query(m_file.database());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT id, start, end, seconds, interface, card, day, charged, %1 FROM stretches "
                       "ORDER BY start DESC, id DESC LIMIT ? OFFSET ?")
            .arg(keepsBytes() ? QLatin1String("rx_bytes, tx_bytes") : QLatin1String("0, 0")));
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
        stretch.received = stretch.receivedRecorded = query.value(8).toLongLong();
        stretch.sent = stretch.sentRecorded = query.value(9).toLongLong();
        result.append(stretch);
    }
    return result;
}

bool SqliteJournal::readStretchRows(const std::function<void(const StoredStretch&)>& take)
{
    if (!m_file.ensureOpen())
        return false;
    // Qt's driver hands out its connection: years of rows go through no QVariant or QString each.
    sqlite3* const database = m_file.connection();
    if (!database)
        return m_file.fail(QCoreApplication::translate("SqliteJournal", "журнал %1: нет соединения с SQLite")
                               .arg(m_file.path()));
    sqlite3_stmt* statement = nullptr;
    // An export does not migrate: a journal from before the charges took every second as counted, and
    // one from before the bytes moved none.
    const int version = storedVersion();
    const char* const select = version >= 4 ? "SELECT start, end, seconds, interface, card, charged, "
                                              "rx_bytes, tx_bytes FROM stretches ORDER BY start, id"
        : version >= 3 ? "SELECT start, end, seconds, interface, card, charged, 0, 0 FROM stretches "
                         "ORDER BY start, id"
                       : "SELECT start, end, seconds, interface, card, seconds, 0, 0 FROM stretches "
                         "ORDER BY start, id";
    int status = sqlite3_prepare_v2(database, select, -1, &statement, nullptr);
    const auto text = [&statement](int column) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArrayView(bytes, sqlite3_column_bytes(statement, column));
    };
    while (status == SQLITE_OK && (status = sqlite3_step(statement)) == SQLITE_ROW) {
        take({text(0), text(1), sqlite3_column_int64(statement, 2), text(3), text(4),
              sqlite3_column_int64(statement, 5), sqlite3_column_int64(statement, 6),
              sqlite3_column_int64(statement, 7)});
        status = SQLITE_OK;
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(database));
    sqlite3_finalize(statement);
    if (status != SQLITE_DONE) {
        const int primary = status & 0xff;
        // SQLite's own words for a file without the journal's tables (one left empty, another program's
        // database) are English, and say nothing a user can act on.
        if (primary == SqliteError)
            return m_file.fail(
                QCoreApplication::translate("SqliteJournal", "журнал %1: в файле нет таблиц журнала Квеллоры")
                    .arg(m_file.path()));
        const QString cause = ErrorCause::ofSqlite(status, message);
        return m_file.fail(
            primary == SqliteCorrupt || primary == SqliteNotADatabase
                ? QCoreApplication::translate("SqliteJournal", "журнал %1 повреждён: %2")
                      .arg(m_file.path(), cause)
                : QCoreApplication::translate("SqliteJournal", "журнал %1: %2").arg(m_file.path(), cause));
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
    readDays(first, [&result](const StoredDay& row) { result.insert(result.cend(), row.day, row.seconds); });
    return result;
}

QMap<QDate, qint32> SqliteJournal::chargedDaysFrom(const QDate& first)
{
    QMap<QDate, qint32> result;
    readDays(first, [&result](const StoredDay& row) { result.insert(result.cend(), row.day, row.charged); });
    return result;
}

Journal::Days SqliteJournal::allDaysFrom(const QDate& first)
{
    Days result;
    QString card;
    QByteArray cardBytesBefore;
    bool any = false;
    readDays(first, [&](const StoredDay& row) {
        const QByteArrayView cardBytes = row.card;
        // A card lasts for weeks of days: they share its text rather than each making its own.
        if (!any || cardBytes != cardBytesBefore || cardBytes.isNull() != cardBytesBefore.isNull()) {
            card = QString::fromUtf8(cardBytes);
            cardBytesBefore = cardBytes.toByteArray();
            any = true;
        }
        result.seconds.insert(result.seconds.cend(), row.day, row.seconds);
        result.charged.insert(result.charged.cend(), row.day, row.charged);
        result.cards.insert(result.cards.cend(), row.day, card);
        if (row.received != 0)
            result.received.insert(result.received.cend(), row.day, row.received);
        if (row.sent != 0)
            result.sent.insert(result.sent.cend(), row.day, row.sent);
    });
    return result;
}

bool SqliteJournal::recordCorrection(const BalanceCorrection& correction)
{
    if (!m_file.ensureOpen())
        return false;
    QSqlQuery query(m_file.database());
    // A row is known by its moment and its figures: one kept for a later run and taken already (the run
    // ended before it could forget it) is not taken twice.
    query.prepare(QStringLiteral(
        "INSERT INTO corrections (at, from_seconds, to_seconds, card, kind, package) "
        "SELECT ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM corrections WHERE at = ? "
        "AND from_seconds = ? AND to_seconds = ? AND card IS ? AND kind = ? AND package IS ?)"));
    const bool volume = correction.kind == BalanceCorrection::Kind::Volume;
    const QVariantList values {text(correction.at),
                               correction.from,
                               correction.to,
                               correction.card,
                               volume ? QStringLiteral("volume") : QStringLiteral("time"),
                               volume ? QVariant(correction.package) : QVariant()};
    // Each value twice: once to be taken, once to be looked for.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QVariant& value : values)
            query.addBindValue(value);
    }
    if (!query.exec())
        return m_file.failBecause(query.lastError());
    ++m_writes;
    m_file.clearProblem();
    return true;
}

bool SqliteJournal::recordPackageEvent(const PackageEvent& event)
{
    if (!m_file.ensureOpen())
        return false;
    const Package& package = event.package;
    QSqlQuery query(m_file.database());
    // Known by its moment and its figures, as a correction is.
    query.prepare(QStringLiteral(
        "INSERT INTO package_events (at, event, package, volume, volume_left, valid_until, time_unlimited, "
        "ended, card) SELECT ?, ?, ?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM "
        "package_events WHERE at = ? AND event = ? AND package IS ? AND volume = ? AND volume_left = ? "
        "AND valid_until IS ? AND time_unlimited = ? AND ended IS ? AND card IS ?)"));
    const bool cleared = event.kind == PackageEvent::Kind::Set && !package.isSet();
    const QVariantList values {
        text(event.at),
        event.kind == PackageEvent::Kind::Ended ? QStringLiteral("ended")
            : cleared                           ? QStringLiteral("cleared")
                                                : QStringLiteral("set"),
        package.key.isEmpty() ? QVariant() : QVariant(package.key), package.volume, package.volumeLeft,
        // The moment as the user gave it, in local time: a date alone holds to its day's end.
        package.hasValidity() ? QVariant(text(package.validUntil())) : QVariant(),
        package.timeUnlimited ? 1 : 0,
        package.end == Package::End::VolumeUsed    ? QVariant(QStringLiteral("volume"))
            : package.end == Package::End::Expired ? QVariant(QStringLiteral("expired"))
                                                   : QVariant(),
        event.card};
    for (int pass = 0; pass < 2; ++pass) {
        for (const QVariant& value : values)
            query.addBindValue(value);
    }
    if (!query.exec())
        return m_file.failBecause(query.lastError());
    ++m_writes;
    m_file.clearProblem();
    return true;
}

QList<BalanceCorrection> SqliteJournal::volumeCorrections()
{
    QList<BalanceCorrection> result;
    if (!m_file.ensureOpen() || (m_file.access() != Access::ReadWrite && storedVersion() < 5))
        return result;
    QSqlQuery query(m_file.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT at, from_seconds, to_seconds, card, package FROM corrections "
                                   "WHERE kind = 'volume' ORDER BY at, id")))
        return result;
    while (query.next())
        result.append({moment(query.value(0).toString()), query.value(1).toLongLong(),
                       query.value(2).toLongLong(), query.value(3).toString(),
                       BalanceCorrection::Kind::Volume, query.value(4).toString()});
    return result;
}

QList<PackageEvent> SqliteJournal::packageEvents()
{
    QList<PackageEvent> result;
    if (!m_file.ensureOpen() || (m_file.access() != Access::ReadWrite && storedVersion() < 5))
        return result;
    QSqlQuery query(m_file.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT at, event, package, volume, volume_left, ended, card FROM "
                                   "package_events ORDER BY at, id")))
        return result;
    while (query.next()) {
        PackageEvent event;
        event.at = moment(query.value(0).toString());
        event.kind = query.value(1).toString() == QLatin1String("ended") ? PackageEvent::Kind::Ended
                                                                         : PackageEvent::Kind::Set;
        event.package.key = query.value(2).toString();
        event.package.volume = query.value(3).toLongLong();
        event.package.volumeLeft = query.value(4).toLongLong();
        event.package.end = Package::endNamed(query.value(5).toString().toUtf8());
        event.card = query.value(6).toString();
        result.append(event);
    }
    return result;
}

QList<InterfaceBytes> SqliteJournal::interfaceBytes(const QDate& first, const QDate& last)
{
    QList<InterfaceBytes> result;
    if (!m_file.ensureOpen() || !keepsBytes())
        return result;
    QSqlQuery query(m_file.database());
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT interface, CAST(TOTAL(rx_bytes) AS INTEGER) AS rx, CAST(TOTAL(tx_bytes) AS "
                       "INTEGER) AS tx FROM day_interfaces "
                       "WHERE day >= ? AND day <= ? GROUP BY interface ORDER BY rx + tx DESC, "
                       "interface"));
    // ISO days sort as text; a null day leaves that end open.
    query.addBindValue(first.isValid() ? first.toString(Qt::ISODate) : QStringLiteral("0000-00-00"));
    query.addBindValue(last.isValid() ? last.toString(Qt::ISODate) : QStringLiteral("9999-99-99"));
    if (!query.exec())
        return result;
    while (query.next())
        result.append(
            {query.value(0).toByteArray(), query.value(1).toLongLong(), query.value(2).toLongLong()});
    return result;
}

int SqliteJournal::storedVersion()
{
    QSqlQuery query(m_file.database());
    return query.exec(QStringLiteral("PRAGMA user_version")) && query.next() ? query.value(0).toInt() : 0;
}

bool SqliteJournal::keepsBytes()
{
    // A journal this program writes is migrated as it opens; an export reads an older one as it is.
    return m_file.access() == Access::ReadWrite || storedVersion() >= 4;
}

QList<BalanceCorrection> SqliteJournal::corrections()
{
    QList<BalanceCorrection> result;
    if (!m_file.ensureOpen())
        return result;
    QSqlQuery query(m_file.database());
    query.setForwardOnly(true);
    // The volume's corrections are none of the time left's; a journal of before them read as it is.
    const bool kinds = m_file.access() == Access::ReadWrite || storedVersion() >= 5;
    if (!query.exec(kinds ? QStringLiteral("SELECT at, from_seconds, to_seconds, card FROM corrections WHERE "
                                           "kind = 'time' ORDER BY at, id")
                          : QStringLiteral("SELECT at, from_seconds, to_seconds, card FROM corrections ORDER "
                                           "BY at, id")))
        return result;
    while (query.next())
        result.append({moment(query.value(0).toString()), query.value(1).toLongLong(),
                       query.value(2).toLongLong(), query.value(3).toString()});
    return result;
}

void SqliteJournal::readDays(const QDate& first, const std::function<void(const StoredDay&)>& take)
{
    if (!m_file.ensureOpen())
        return;
    // Years of days go through no QVariant or QString each, and their dates are read by hand: the
    // statistics window reads them all as it opens.
    sqlite3* const database = m_file.connection();
    if (!database)
        return;
    sqlite3_stmt* statement = nullptr;
    // ISO dates sort as text: the day's key finds the range, in the key's order.
    if (sqlite3_prepare_v2(database,
                           keepsBytes() ? "SELECT day, seconds, card, charged, rx_bytes, tx_bytes FROM days "
                                          "WHERE day >= ? ORDER BY day"
                                        : "SELECT day, seconds, card, charged, 0, 0 FROM days WHERE day >= ? "
                                          "ORDER BY day",
                           -1, &statement, nullptr)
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
        take({day, qint32(sqlite3_column_int64(statement, 1)), bytes(2),
              qint32(sqlite3_column_int64(statement, 3)), sqlite3_column_int64(statement, 4),
              sqlite3_column_int64(statement, 5)});
    }
    sqlite3_finalize(statement);
}

#include "MountNamespace.h"
#include "VersionOneJournal.h"
#include "journal/CsvExport.h"
#include "journal/SqliteJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <limits>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Stretch stretchOf(int seconds, const QDateTime& start)
{
    Stretch stretch;
    stretch.start = start;
    stretch.end = start.addSecs(seconds);
    stretch.seconds = seconds;
    stretch.interface = "ppp0";
    stretch.card = QStringLiteral("card-1");
    stretch.day = start.date();
    return stretch;
}

const QDateTime morning(QDate(2026, 12, 22), QTime(9, 0));

// Set by main(): why this process has no mount namespace of its own; empty when it has one.
QString noMountsReason;

// What SQLite's own check says of the file.
// One pragma's answer, read through a connection of its own; invalid where the file cannot be read.
QVariant pragma(const QString& path, const QString& name)
{
    QVariant answer;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            if (query.exec(QStringLiteral("PRAGMA ") + name) && query.next())
                answer = query.value(0);
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return answer;
}

QString integrity(const QString& path)
{
    return pragma(path, QStringLiteral("integrity_check")).toString();
}

// What another program finds at a name (the user's sqlite3, say): SQLite's check and the stretches'
// count. It may wait for the program's own opening of a new file, as any reader would.
QString outside(const QString& file)
{
    QProcess sqlite;
    sqlite.setProcessChannelMode(QProcess::MergedChannels);
    sqlite.start(QStringLiteral("sqlite3"),
                 {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), file,
                  QStringLiteral("PRAGMA integrity_check; SELECT COUNT(*) FROM stretches;")});
    return sqlite.waitForFinished() ? QString::fromUtf8(sqlite.readAll()).trimmed() : QString();
}

int userVersion(const QString& path)
{
    const QVariant version = pragma(path, QStringLiteral("user_version"));
    return version.isValid() ? version.toInt() : -1;
}

} // namespace

// The journal against a real SQLite file in a folder of the test's own.
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("journal.sqlite"));
    }

    void keepsStretchesAndDays();
    void readsTheDaysInOnePass();
    void migratesFromVersionOne();
    void bytesAddUpByDayAndInterface();
    void bytesNearTheMostDoNotStopTheWrites();
    void damagedFileIsMovedAside_data();
    void damagedFileIsMovedAside();
    void newerFileIsLeftAlone_data();
    void newerFileIsLeftAlone();
    void soundFilePutBackOverANewerOne_data();
    void soundFilePutBackOverANewerOne();
    void replacedFileIsOpenedAgain_data();
    void replacedFileIsOpenedAgain();
    void fileSwappedWhileItRuns_data();
    void fileSwappedWhileItRuns();
    void fileSwappedAfterItsCheck_data();
    void fileSwappedAfterItsCheck();
    void fileSwappedWithNoWatchLeft();
    void fileSwappedBeforeItIsUsed_data();
    void fileSwappedBeforeItIsUsed();
    void fileSwappedManyTimes();
    void watchedFileIsNotLookedAtEachSecond_data();
    void watchedFileIsNotLookedAtEachSecond();
    void waitedForItTakesTheNextWrite();
    void lockedDatabaseRefusesAtOnce();
    void busyAtTheOpeningIsNotDamage();
    void checkRunsOffTheCallersThread();
    void readOnlyFileRefuses();
    void fullDiskRefusesAndLeavesTheJournalWhole();
    void readOnlyMountThatBecomesWritable();
    void exportThatFailsSaysWhyInRussian_data();
    void exportThatFailsSaysWhyInRussian();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestJournal::keepsStretchesAndDays()
{
    {
        SqliteJournal journal(m_path);
        QVERIFY2(journal.isOpen(), qPrintable(journal.problem()));
        QVERIFY(journal.isEmpty());
        // Days of the state file come first, as they do on a first start: the stretches' ids are then
        // not the days' row numbers.
        QVERIFY(journal.importHistory(
            {{QDate(2026, 12, 20), 60}, {QDate(2026, 12, 21), 3600}, {QDate(2026, 12, 22), 100}},
            QStringLiteral("card-1")));
        Stretch first = stretchOf(5, morning);
        QVERIFY(journal.record(first));
        QVERIFY(first.id != 0);
        // The same stretch again, longer: updated, not repeated.
        first.seconds = 9;
        first.end = morning.addSecs(9);
        QVERIFY(journal.record(first));
        Stretch second = stretchOf(3, morning.addSecs(60));
        QVERIFY(journal.record(second));
        QVERIFY(second.id != first.id);
        second.seconds = 65;
        QVERIFY(journal.record(second));
        // A journal with days takes no history in again.
        QVERIFY(journal.importHistory({{QDate(2026, 12, 21), 1}}, QStringLiteral("card-1")));
    }
    SqliteJournal again(m_path);
    const QList<Stretch> stretches = again.stretches();
    QCOMPARE(stretches.size(), 2);
    QCOMPARE(stretches.at(0).seconds, 65);
    QCOMPARE(stretches.at(1).seconds, 9);
    QCOMPARE(stretches.at(1).end, morning.addSecs(9));
    QCOMPARE(stretches.at(1).interface, QByteArray("ppp0"));
    QCOMPARE(stretches.at(1).day, QDate(2026, 12, 22));
    // Each day: what was taken over for it and the sum of its stretches.
    QCOMPARE(again.days(),
             (QMap<QDate, qint32> {{QDate(2026, 12, 20), 60},
                                   {QDate(2026, 12, 21), 3600},
                                   {QDate(2026, 12, 22), 100 + 9 + 65}}));
    QCOMPARE(userVersion(m_path), SqliteJournal::schemaVersion);
}

// Years of days read in one pass, dates by hand, are what a plain query read through Qt's date parser
// gives, from any first day: a second card's day, rows a hand edit left (a date of another form, no day,
// no card, a count too large for a day).
void TestJournal::readsTheDaysInOnePass()
{
    const QDate today(2027, 1, 2);
    {
        SqliteJournal journal(m_path);
        QMap<QDate, qint32> years;
        for (int back = 3650; back > 0; --back)
            years.insert(today.addDays(-back), back % 5000);
        QVERIFY(journal.importHistory(years, QStringLiteral("card-1")));
        Stretch second = stretchOf(65, QDateTime(today, QTime(9, 0)));
        second.card = QStringLiteral("card-2");
        second.charged = 120;
        QVERIFY(journal.record(second));
    }
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
        database.setDatabaseName(m_path);
        QVERIFY(database.open());
        QSqlQuery edit(database);
        for (const char* row : {"('2027-1-5', 5, 'hand', 5)", "('2027-02-30', 6, 'hand', 6)",
                                "('garbage', 7, 'hand', 7)", "('2027-03-01', 8, NULL, 8)",
                                "('2027-03-02', 9, '', 9)", "('2027-03-03', 4294967306, 'card-2', 3)"})
            QVERIFY2(edit.exec(QStringLiteral("INSERT INTO days (day, seconds, card, charged) VALUES ")
                               + QLatin1String(row)),
                     qPrintable(edit.lastError().text()));
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("edit"));
    SqliteJournal journal(m_path);
    for (const QDate& first : {QDate(), today.addDays(-400), today, QDate(2027, 3, 2), QDate(2030, 1, 1)}) {
        Journal::Days expected;
        {
            QSqlDatabase database
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
            database.setDatabaseName(m_path);
            QVERIFY(database.open());
            QSqlQuery query(database);
            query.prepare(QStringLiteral("SELECT day, seconds, card, charged FROM days WHERE day >= ?"));
            query.addBindValue(first.isValid() ? first.toString(Qt::ISODate) : QStringLiteral("0000-00-00"));
            QVERIFY(query.exec());
            while (query.next()) {
                const QDate day = QDate::fromString(query.value(0).toString(), Qt::ISODate);
                expected.seconds.insert(day, query.value(1).toInt());
                expected.cards.insert(day, query.value(2).toString());
                expected.charged.insert(day, query.value(3).toInt());
            }
            database.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("plain"));
        const Journal::Days days = journal.allDaysFrom(first);
        QCOMPARE(days.seconds, expected.seconds);
        QCOMPARE(days.charged, expected.charged);
        QCOMPARE(days.cards, expected.cards);
        QCOMPARE(journal.daysFrom(first), expected.seconds);
        QCOMPARE(journal.chargedDaysFrom(first), expected.charged);
        QCOMPARE(journal.dayCardsFrom(first), expected.cards);
    }
    QCOMPARE(journal.dayCards().value(today.addDays(-1)), QStringLiteral("card-1"));
    QCOMPARE(journal.dayCards().value(today), QStringLiteral("card-2"));
    QCOMPARE(journal.chargedDays().value(today), 120);
}

void TestJournal::migratesFromVersionOne()
{
    QVERIFY(makeVersionOneJournal(m_path,
                                  {QStringLiteral("INSERT INTO days VALUES ('2026-01-05', 61, 'old')"),
                                   // A day whose total the card's counter gave, with a stretch of part of it.
                                   QStringLiteral("INSERT INTO days VALUES ('2026-01-06', 100, 'old')"),
                                   QStringLiteral("INSERT INTO stretches VALUES (7, '2026-01-06T09:00:00Z', "
                                                  "'2026-01-06T09:00:40Z', 40, 'ppp0', 'old')")}));
    SqliteJournal journal(m_path);
    QVERIFY(journal.isOpen());
    QVERIFY(!journal.movedAside());
    QCOMPARE(journal.days().value(QDate(2026, 1, 5)), 61);
    // No day shrinks, and a stretch counted later on it adds to it.
    QCOMPARE(journal.days().value(QDate(2026, 1, 6)), 100);
    Stretch stretch = stretchOf(2, QDateTime(QDate(2026, 1, 6), QTime(12, 0)));
    QVERIFY(journal.record(stretch));
    QCOMPARE(journal.days().value(QDate(2026, 1, 6)), 102);
    QCOMPARE(journal.stretches().value(1).day, QDate(2026, 1, 6));
}

// A stretch written again as it grows, a second day, an interface whose name is no UTF-8: the days' bytes
// are their stretches', and each interface's over a range of days what its stretches moved on them.
void TestJournal::bytesAddUpByDayAndInterface()
{
    const QByteArray odd("wl\xff\xfe");
    const QDate today = morning.date();
    const QDate tomorrow = today.addDays(1);
    {
        SqliteJournal journal(m_path);
        Stretch growing = stretchOf(60, morning);
        growing.received = 105;
        growing.sent = 11;
        growing.interfaces = {{"ppp0", 100, 10}, {odd, 5, 1}};
        QVERIFY2(journal.record(growing), qPrintable(journal.problem()));
        growing.seconds = 120;
        growing.received = 6000000005;
        growing.sent = 21;
        growing.interfaces = {{"ppp0", 6000000000, 20}, {odd, 5, 1}};
        QVERIFY(journal.record(growing));
        QCOMPARE(growing.receivedRecorded, 6000000005);
        QCOMPARE(growing.sentRecorded, 21);
        Stretch later = stretchOf(5, morning.addSecs(3600));
        later.received = 7;
        later.sent = 3;
        later.interfaces = {{odd, 7, 3}};
        QVERIFY(journal.record(later));
        Stretch next = stretchOf(5, QDateTime(tomorrow, QTime(8, 0)));
        next.received = 2;
        next.sent = 2;
        next.interfaces = {{"ppp0", 2, 2}};
        QVERIFY(journal.record(next));
        // One that moved nothing leaves its day's bytes as they are.
        Stretch quiet = stretchOf(5, QDateTime(tomorrow, QTime(9, 0)));
        QVERIFY(journal.record(quiet));
    }
    // Read by another run.
    SqliteJournal journal(m_path);
    const Journal::Days days = journal.allDaysFrom(QDate());
    QCOMPARE(days.received, (QMap<QDate, qint64> {{today, 6000000012}, {tomorrow, 2}}));
    QCOMPARE(days.sent, (QMap<QDate, qint64> {{today, 24}, {tomorrow, 2}}));
    QCOMPARE(days.seconds.value(today), 125);
    QCOMPARE(journal.allDaysFrom(tomorrow).received, (QMap<QDate, qint64> {{tomorrow, 2}}));
    QCOMPARE(journal.interfaceBytes(today, today),
             (QList<InterfaceBytes> {{"ppp0", 6000000000, 20}, {odd, 12, 4}}));
    QCOMPARE(journal.interfaceBytes(today, tomorrow),
             (QList<InterfaceBytes> {{"ppp0", 6000000002, 22}, {odd, 12, 4}}));
    QCOMPARE(journal.interfaceBytes(tomorrow, tomorrow), (QList<InterfaceBytes> {{"ppp0", 2, 2}}));
    QCOMPARE(journal.interfaceBytes(tomorrow.addDays(1), tomorrow.addDays(30)), QList<InterfaceBytes>());
    const QList<Stretch> stretches = journal.stretches();
    QCOMPARE(stretches.size(), 4);
    QCOMPARE(stretches.last().received, 6000000005);
    QCOMPARE(stretches.last().sent, 21);
    QCOMPARE(stretches.first().received, 0);
}

// A stretch written by hand with bytes near the most 64 bits hold: the day's sums stay at that most, and
// the next stretch of the day is written all the same, where SQLite's sum would refuse it.
void TestJournal::bytesNearTheMostDoNotStopTheWrites()
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    const QDate today = morning.date();
    {
        SqliteJournal journal(m_path);
        Stretch first = stretchOf(60, morning);
        first.received = 1;
        first.sent = 1;
        first.interfaces = {{"ppp0", 1, 1}};
        QVERIFY2(journal.record(first), qPrintable(journal.problem()));
    }
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hand"));
        database.setDatabaseName(m_path);
        QVERIFY(database.open());
        QSqlQuery query(database);
        QVERIFY(
            query.exec(QStringLiteral("UPDATE stretches SET rx_bytes = %1, tx_bytes = %1").arg(most - 10)));
        QVERIFY(query.exec(
            QStringLiteral("UPDATE stretch_interfaces SET rx_bytes = %1, tx_bytes = %1").arg(most - 10)));
        QVERIFY(query.exec(
            QStringLiteral("UPDATE day_interfaces SET rx_bytes = %1, tx_bytes = %1").arg(most - 10)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("hand"));
    SqliteJournal journal(m_path);
    Stretch later = stretchOf(5, morning.addSecs(3600));
    later.received = 100;
    later.sent = 100;
    later.interfaces = {{"ppp0", 100, 100}};
    QVERIFY2(journal.record(later), qPrintable(journal.problem()));
    QCOMPARE(journal.stretchCount(), 2);
    const Journal::Days days = journal.allDaysFrom(QDate());
    QCOMPARE(days.received.value(today), most);
    QCOMPARE(days.sent.value(today), most);
    QCOMPARE(journal.interfaceBytes(today, today), (QList<InterfaceBytes> {{"ppp0", most, most}}));
    // The month's interfaces over two days add up the same way.
    Stretch tomorrow = stretchOf(5, morning.addDays(1));
    tomorrow.received = 100;
    tomorrow.sent = 100;
    tomorrow.interfaces = {{"ppp0", 100, 100}};
    QVERIFY2(journal.record(tomorrow), qPrintable(journal.problem()));
    QCOMPARE(journal.interfaceBytes(today, today.addDays(1)), (QList<InterfaceBytes> {{"ppp0", most, most}}));
}

void TestJournal::damagedFileIsMovedAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("random bytes") << QStringLiteral("random");
    QTest::newRow("cut short") << QStringLiteral("truncated");
}

void TestJournal::damagedFileIsMovedAside()
{
    QFETCH(QString, damage);
    if (damage == QLatin1String("random")) {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray noise(8192, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        file.write(noise);
        // A log beside it goes aside with it, under the same name.
        QFile log(m_path + QStringLiteral("-wal"));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(noise.left(100));
    } else {
        {
            SqliteJournal journal(m_path);
            for (int i = 0; i < 200; ++i) {
                Stretch stretch = stretchOf(i + 1, morning.addSecs(i * 100));
                QVERIFY(journal.record(stretch));
            }
        }
        QFile file(m_path);
        QVERIFY(file.size() > 8192);
        QVERIFY(file.resize(file.size() / 2 + 100));
    }
    SqliteJournal journal(m_path);
    QVERIFY(journal.movedAside());
    QVERIFY(journal.isOpen());
    const QStringList aside
        = QDir(m_dir->path())
              .entryList({QStringLiteral("journal.sqlite.damaged-*")}, QDir::Files, QDir::Name);
    // The file, and its log and index where there were any, all under one new name.
    QVERIFY(aside.at(0).startsWith(QStringLiteral("journal.sqlite.damaged-")
                                   + QDate::currentDate().toString(Qt::ISODate)));
    for (const QString& name : aside)
        QVERIFY(name == aside.at(0) || name == aside.at(0) + QStringLiteral("-wal")
                || name == aside.at(0) + QStringLiteral("-shm"));
    if (damage == QLatin1String("random"))
        QVERIFY(aside.contains(aside.at(0) + QStringLiteral("-wal")));
    Stretch stretch = stretchOf(4, morning);
    QVERIFY(journal.record(stretch));
    QCOMPARE(journal.stretches().size(), 1);
}

void TestJournal::newerFileIsLeftAlone_data()
{
    QTest::addColumn<int>("version");
    // What a newer program may have added to its schema that this SQLite cannot read.
    QTest::addColumn<QString>("newerSchema");
    QTest::newRow("a newer version") << 9 << QString();
    QTest::newRow("a schema this SQLite cannot read")
        << 99 << QStringLiteral("CREATE TABLE future (x INTEGER) WITH ROWS_OF_TOMORROW");
}

void TestJournal::newerFileIsLeftAlone()
{
    QFETCH(int, version);
    QFETCH(QString, newerSchema);
    {
        SqliteJournal journal(m_path);
        for (int i = 0; i < 30; ++i) {
            Stretch stretch = stretchOf(i + 1, morning.addDays(-i * 40));
            QVERIFY(journal.record(stretch));
        }
    }
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        database.setDatabaseName(m_path);
        QVERIFY(database.open());
        QSqlQuery query(database);
        // The newer program keeps its file out of WAL, which this one must not change either.
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version=%1").arg(version)));
        if (!newerSchema.isEmpty()) {
            QVERIFY(query.exec(QStringLiteral("PRAGMA writable_schema=ON")));
            QVERIFY(query.exec(QStringLiteral("INSERT INTO sqlite_master VALUES ('table', 'future', "
                                              "'future', 0, '%1')")
                                   .arg(newerSchema)));
        }
        query.finish();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        SqliteJournal journal(m_path);
        journal.openInBackground();
        Stretch stretch = stretchOf(1, morning.addSecs(3600));
        QVERIFY(QTest::qWaitFor([&] { return !journal.record(stretch) && !journal.problem().isEmpty(); }));
        QVERIFY(!journal.isOpen());
        QVERIFY(!journal.movedAside());
    }
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*damaged*")}), QStringList());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll() == before, "the newer file was changed");
    QCOMPARE(userVersion(m_path), version);
}

void TestJournal::soundFilePutBackOverANewerOne_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("moved over it") << QStringLiteral("moved");
    // cp keeps the file at the path, its bytes new.
    QTest::newRow("copied over it in place") << QStringLiteral("copied");
    QTest::newRow("the newer one moved away first") << QStringLiteral("away");
}

// A newer version's journal is refused while it is there; the user's own put back in its place is
// checked and written again, in the same run.
void TestJournal::soundFilePutBackOverANewerOne()
{
    QFETCH(QString, how);
    const QString sound = m_dir->filePath(QStringLiteral("sound.sqlite"));
    const QString aside = m_dir->filePath(QStringLiteral("newer.sqlite"));
    {
        SqliteJournal earlier(sound);
        Stretch stretch = stretchOf(40, morning.addDays(-300));
        QVERIFY(earlier.record(stretch));
    }
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        database.setDatabaseName(m_path);
        QVERIFY(database.open());
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE later (x INTEGER)")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version=9")));
        query.finish();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    SqliteJournal journal(m_path);
    journal.openInBackground();
    Stretch stretch = stretchOf(5, morning);
    QVERIFY(QTest::qWaitFor([&] { return !journal.record(stretch) && !journal.problem().isEmpty(); }));
    // Refused, it stays refused while it is there as it was.
    QTest::qWait(100);
    QVERIFY(!journal.record(stretch));
    const quint64 openings = journal.openings();
    if (how == QLatin1String("copied")) {
        QFile from(sound);
        QVERIFY(from.open(QIODevice::ReadOnly));
        QFile to(m_path);
        QVERIFY(to.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(to.write(from.readAll()), from.size());
    } else {
        if (how == QLatin1String("away")) {
            QCOMPARE(::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()),
                     0);
            QTest::qWait(50);
        }
        QCOMPARE(::rename(QFile::encodeName(sound).constData(), QFile::encodeName(m_path).constData()), 0);
    }
    QVERIFY2(QTest::qWaitFor([&] { return journal.record(stretch); }), qPrintable(journal.problem()));
    QVERIFY(journal.openings() > openings);
    QCOMPARE(journal.days(), (QMap<QDate, qint32> {{morning.date().addDays(-300), 40}, {morning.date(), 5}}));
    QCOMPARE(userVersion(m_path), SqliteJournal::schemaVersion);
    if (how == QLatin1String("away"))
        QCOMPARE(userVersion(aside), 9);
}

// The program's last write has no later moment: once it has waited, the journal takes the write at once,
// whether its opening was still being checked or another file had been put in its place.
void TestJournal::waitedForItTakesTheNextWrite()
{
    {
        // Years behind it, so that the check takes a while.
        SqliteJournal earlier(m_path);
        for (int day = 0; day < 1500; ++day) {
            Stretch stretch = stretchOf(60 + day % 50, morning.addDays(-1500 + day));
            QVERIFY(earlier.record(stretch));
        }
    }
    const QString copy = m_dir->filePath(QStringLiteral("copy.sqlite"));
    QVERIFY(QFile::copy(m_path, copy));
    SqliteJournal journal(m_path);
    journal.openInBackground();
    journal.waitUntilReady(10000);
    Stretch first = stretchOf(5, morning.addSecs(3600));
    QVERIFY(journal.record(first));
    QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(m_path).constData()) == 0);
    journal.waitUntilReady(10000);
    Stretch second = stretchOf(7, morning.addSecs(7200));
    QVERIFY(journal.record(second));
    QCOMPARE(journal.stretchCount(), 1501);
    QCOMPARE(journal.problem(), QString());
}

void TestJournal::replacedFileIsOpenedAgain_data()
{
    QTest::addColumn<bool>("background");
    QTest::newRow("checked on the caller's thread") << false;
    QTest::newRow("checked off it, as the program does") << true;
}

void TestJournal::replacedFileIsOpenedAgain()
{
    QFETCH(bool, background);
    // Another journal (from another machine, say) with more stretches than this one, which the user
    // moves over it while the program runs: its ids are this one's too.
    const QString copy = m_dir->filePath(QStringLiteral("copy.sqlite"));
    {
        SqliteJournal other(copy);
        for (int i = 0; i < 60; ++i) {
            Stretch stretch = stretchOf(100 + i, morning.addDays(-600 + i));
            QVERIFY(other.record(stretch));
        }
    }
    SqliteJournal journal(m_path);
    if (background)
        journal.openInBackground();
    for (int i = 0; i < 40; ++i) {
        Stretch stretch = stretchOf(i + 1, morning.addDays(-i * 20));
        QVERIFY(QTest::qWaitFor([&] { return journal.record(stretch); }));
    }
    Stretch running = stretchOf(5, morning.addSecs(7200));
    QVERIFY(journal.record(running));
    // The journal is kept under another name first.
    const QString kept = m_dir->filePath(QStringLiteral("kept.sqlite"));
    QVERIFY(::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(kept).constData()) == 0);
    QVERIFY(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(m_path).constData()) == 0);
    // The running stretch goes on into the file now in the journal's place, as a stretch of its own.
    running.seconds = 9;
    running.end = running.start.addSecs(9);
    QVERIFY(QTest::qWaitFor([&] { return journal.record(running); }));
    running.seconds = 11;
    QVERIFY(journal.record(running));
    QVERIFY(!journal.movedAside());
    QCOMPARE(journal.stretches().size(), 61);
    // Another program reading the file (an export) finds the other journal's stretches, each as it
    // was, and the new one.
    QCOMPARE(integrity(m_path), QStringLiteral("ok"));
    SqliteJournal reader(m_path, SqliteJournal::Access::ReadOnly);
    const QList<Stretch> stretches = reader.stretches();
    QCOMPARE(stretches.size(), 61);
    QCOMPARE(stretches.value(0).seconds, 11);
    for (int i = 0; i < 60; ++i)
        QCOMPARE(stretches.value(60 - i).seconds, 100 + i);
    // The journal kept under the other name has every stretch it took before.
    QCOMPARE(integrity(kept), QStringLiteral("ok"));
    SqliteJournal keptReader(kept, SqliteJournal::Access::ReadOnly);
    QCOMPARE(keptReader.stretches().size(), 41);
    QCOMPARE(keptReader.stretches().value(0).seconds, 5);
}

void TestJournal::fileSwappedWhileItRuns_data()
{
    // What the user does to the file while the program runs: a copy put back over it (made by SQLite
    // while the journal's log held the last stretches), another machine's journal, one a newer version
    // wrote, the file moved away or deleted.
    QTest::addColumn<QString>("swap");
    QTest::newRow("a copy made by VACUUM INTO") << QStringLiteral("vacuum");
    QTest::newRow("another machine's journal") << QStringLiteral("other");
    QTest::newRow("a newer version's journal") << QStringLiteral("newer");
    QTest::newRow("moved away") << QStringLiteral("moved");
    // The user's sqlite3 reads it from before the last stretch: that much of the log cannot be copied
    // into the file as it goes.
    QTest::newRow("moved away while sqlite3 reads it") << QStringLiteral("moved, read");
    QTest::newRow("deleted") << QStringLiteral("deleted");
}

void TestJournal::fileSwappedWhileItRuns()
{
    QFETCH(QString, swap);
    const QString other = m_dir->filePath(QStringLiteral("other.sqlite"));
    const QString kept = m_dir->filePath(QStringLiteral("kept.sqlite"));
    if (swap == QLatin1String("other") || swap == QLatin1String("newer")) {
        // Years of another machine's stretches: more pages than the running journal has.
        SqliteJournal machine(other);
        for (int day = 0; day < 700; ++day) {
            Stretch stretch = stretchOf(200 + day % 100, morning.addDays(-2000 + day));
            stretch.card = QStringLiteral("other-card");
            QVERIFY(machine.record(stretch));
        }
    }
    if (swap == QLatin1String("newer")) {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        database.setDatabaseName(other);
        QVERIFY(database.open());
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version=9")));
        query.finish();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    QByteArray newerBytes;
    if (swap == QLatin1String("newer")) {
        QFile file(other);
        QVERIFY(file.open(QIODevice::ReadOnly));
        newerBytes = file.readAll();
    }

    // The program's journal, opened as it opens it, with a past, and its last stretches still in the
    // log only.
    SqliteJournal journal(m_path);
    journal.openInBackground();
    QVERIFY(QTest::qWaitFor([&] { return journal.isOpen(); }));
    for (int day = 0; day < 300; ++day) {
        Stretch stretch = stretchOf(10 + day % 50, morning.addDays(-300 + day));
        QVERIFY(journal.record(stretch));
    }
    QProcess reading;
    const auto stopReading = qScopeGuard([&] {
        reading.closeWriteChannel();
        reading.waitForFinished();
    });
    if (swap == QLatin1String("moved, read")) {
        reading.start(QStringLiteral("sqlite3"), {m_path});
        QVERIFY(reading.waitForStarted());
        reading.write("BEGIN;\nSELECT COUNT(*) FROM stretches;\n");
        QVERIFY(QTest::qWaitFor([&] { return reading.canReadLine(); }));
        QCOMPARE(reading.readLine().trimmed(), QByteArray("300"));
    }
    Stretch running = stretchOf(30, morning);
    QVERIFY(journal.record(running));
    QVERIFY(QFileInfo(m_path + QStringLiteral("-wal")).size() > 0);

    if (swap == QLatin1String("vacuum")) {
        // As the user would, with SQLite's own tool, in a process of its own.
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"),
                                   {m_path, QStringLiteral("VACUUM INTO '%1'").arg(other)}),
                 0);
    }
    // Held open here, the log's inode cannot be another file's meanwhile.
    QFile log(m_path + QStringLiteral("-wal"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    struct stat held
    {
    };
    QCOMPARE(::fstat(log.handle(), &held), 0);
    const QByteArray path = QFile::encodeName(m_path);
    if (swap.startsWith(QLatin1String("moved")))
        QCOMPARE(::rename(path.constData(), QFile::encodeName(kept).constData()), 0);
    else if (swap == QLatin1String("deleted"))
        QCOMPARE(::unlink(path.constData()), 0);
    else
        QCOMPARE(::rename(QFile::encodeName(other).constData(), path.constData()), 0);
    // The program's log leaves the path as the file does, with no write to come: a log there is what
    // anything that opens the path takes for the new file's own.
    QVERIFY(QTest::qWaitFor([&] {
        struct stat now
        {
        };
        return ::stat(QFile::encodeName(m_path + QStringLiteral("-wal")).constData(), &now) != 0
            || now.st_ino != held.st_ino || now.st_dev != held.st_dev;
    }));
    log.close();
    // What another program finds there then (the user's sqlite3 at once, say): the file as it was.
    if (swap == QLatin1String("vacuum"))
        QCOMPARE(outside(m_path), QStringLiteral("ok\n301"));
    else if (swap == QLatin1String("other"))
        QCOMPARE(outside(m_path), QStringLiteral("ok\n700"));
    if (reading.state() != QProcess::NotRunning) {
        reading.write("COMMIT;\n.quit\n");
        QVERIFY(reading.waitForFinished());
    }
    if (swap.startsWith(QLatin1String("moved")))
        QCOMPARE(outside(kept), QStringLiteral("ok\n301"));

    // The running stretch goes on, and another one after it.
    running.seconds = 45;
    running.end = running.start.addSecs(45);
    Stretch later = stretchOf(20, morning.addSecs(3600));
    const bool refused = swap == QLatin1String("newer");
    if (refused) {
        QVERIFY(QTest::qWaitFor([&] { return !journal.record(running) && !journal.problem().isEmpty(); }));
    } else {
        QVERIFY2(QTest::qWaitFor([&] { return journal.record(running); }), qPrintable(journal.problem()));
        QVERIFY(journal.record(later));
    }
    QVERIFY(!journal.movedAside());
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*damaged*")}), QStringList());

    // What is at the path now, read by another program as the export reads it.
    if (swap == QLatin1String("newer")) {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == newerBytes, "the newer version's file was changed");
        QVERIFY(!QFile::exists(m_path + QStringLiteral("-wal")));
        QCOMPARE(userVersion(m_path), 9);
        return;
    }
    QCOMPARE(integrity(m_path), QStringLiteral("ok"));
    const int expected = swap == QLatin1String("vacuum") ? 302 : swap == QLatin1String("other") ? 702 : 2;
    SqliteJournal reader(m_path, SqliteJournal::Access::ReadOnly);
    const QList<Stretch> now = reader.stretches();
    QCOMPARE(now.size(), expected);
    QCOMPARE(now.value(0).seconds, 20);
    QCOMPARE(now.value(1).seconds, 45);
    QCOMPARE(now.value(1).start, running.start);
    if (swap.startsWith(QLatin1String("moved"))) {
        // The journal moved away keeps every stretch it took, its log's too.
        QCOMPARE(integrity(kept), QStringLiteral("ok"));
        SqliteJournal keptReader(kept, SqliteJournal::Access::ReadOnly);
        QCOMPARE(keptReader.stretches().size(), 301);
        QCOMPARE(keptReader.stretches().value(0).seconds, 30);
    }
}

void TestJournal::fileSwappedAfterItsCheck_data()
{
    // A check's verdict is taken at the next write, which may be an hour away offline: another file put
    // in the path meanwhile is not the one that was checked.
    QTest::addColumn<QString>("swap");
    QTest::newRow("a newer version's journal") << QStringLiteral("newer");
    QTest::newRow("a journal of the first version") << QStringLiteral("first");
    // Kept in WAL mode, it would read a log the check left at the path as its own.
    QTest::newRow("another machine's journal") << QStringLiteral("other");
}

void TestJournal::fileSwappedAfterItsCheck()
{
    QFETCH(QString, swap);
    const QString other = m_dir->filePath(QStringLiteral("other.sqlite"));
    {
        SqliteJournal earlier(m_path);
        Stretch stretch = stretchOf(10, morning.addDays(-1));
        QVERIFY(earlier.record(stretch));
    }
    if (swap == QLatin1String("first")) {
        QVERIFY(makeVersionOneJournal(other,
                                      {QStringLiteral("INSERT INTO days VALUES ('2026-01-05', 61, 'old')")}));
    } else {
        {
            // Years of it: more pages than the journal it takes the place of.
            SqliteJournal machine(other);
            for (int day = 0; day < 500; ++day) {
                Stretch stretch = stretchOf(20, morning.addDays(-900 + day));
                QVERIFY(machine.record(stretch));
            }
        }
        if (swap == QLatin1String("newer")) {
            QSqlDatabase database
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
            database.setDatabaseName(other);
            QVERIFY(database.open());
            QSqlQuery query(database);
            QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version=9")));
            query.finish();
            database.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    }
    QFile file(other);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    SqliteJournal journal(m_path);
    journal.openInBackground();
    // The check of the file at the path is done, its verdict not yet taken.
    journal.waitUntilReady(10000);
    QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(m_path).constData()), 0);
    Stretch stretch = stretchOf(5, morning);
    if (swap == QLatin1String("newer")) {
        QVERIFY(QTest::qWaitFor([&] { return !journal.record(stretch) && !journal.problem().isEmpty(); }));
        QFile now(m_path);
        QVERIFY(now.open(QIODevice::ReadOnly));
        QVERIFY2(now.readAll() == before, "the newer version's file was written");
        QCOMPARE(userVersion(m_path), 9);
        return;
    }
    // The first version's file is brought up to date before it takes the write.
    QVERIFY2(QTest::qWaitFor([&] { return journal.record(stretch); }), qPrintable(journal.problem()));
    QCOMPARE(journal.days().value(morning.date()), 5);
    QCOMPARE(userVersion(m_path), SqliteJournal::schemaVersion);
    if (swap == QLatin1String("first")) {
        QCOMPARE(journal.days().value(QDate(2026, 1, 5)), 61);
        return;
    }
    QCOMPARE(integrity(m_path), QStringLiteral("ok"));
    QCOMPARE(journal.stretchCount(), 501);
}

void TestJournal::fileSwappedBeforeItIsUsed_data()
{
    // Offline, the next write may be an hour away: the file checked, or written and still in its log,
    // is swapped meanwhile, and the program only waits, or ends there.
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("ends");
    QTest::newRow("checked, the program waits") << false << false;
    QTest::newRow("checked, the program ends") << false << true;
    QTest::newRow("written, the program ends") << true << true;
}

void TestJournal::fileSwappedBeforeItIsUsed()
{
    QFETCH(bool, written);
    QFETCH(bool, ends);
    const QString other = m_dir->filePath(QStringLiteral("other.sqlite"));
    const QString kept = m_dir->filePath(QStringLiteral("kept.sqlite"));
    {
        // Years of another machine's stretches: more pages than the journal it takes the place of.
        SqliteJournal machine(other);
        for (int day = 0; day < 500; ++day) {
            Stretch stretch = stretchOf(20, morning.addDays(-900 + day));
            QVERIFY(machine.record(stretch));
        }
    }
    {
        SqliteJournal earlier(m_path);
        Stretch stretch = stretchOf(10, morning.addDays(-1));
        QVERIFY(earlier.record(stretch));
    }
    {
        SqliteJournal journal(m_path);
        journal.openInBackground();
        if (written) {
            QVERIFY(QTest::qWaitFor([&] { return journal.isOpen(); }));
            Stretch stretch = stretchOf(5, morning);
            QVERIFY(journal.record(stretch));
        } else {
            // The check is done, its verdict not taken yet.
            journal.waitUntilReady(10000);
        }
        QCOMPARE(::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(kept).constData()), 0);
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(m_path).constData()), 0);
        if (!ends) {
            QTest::qWait(300);
            QCOMPARE(outside(m_path), QStringLiteral("ok\n500"));
        }
    }
    QCOMPARE(outside(m_path), QStringLiteral("ok\n500"));
    QCOMPARE(outside(kept), written ? QStringLiteral("ok\n2") : QStringLiteral("ok\n1"));
}

// The kernel's watches are the user's, for all their programs together: with none left (an IDE, a file
// indexer), the journal is let go the moment it is swapped all the same. Tried in a user namespace of its
// own, whose limit is set to none, so that nothing else on the machine goes without.
void TestJournal::fileSwappedWithNoWatchLeft()
{
    if (QProcess::execute(QStringLiteral("unshare"),
                          {QStringLiteral("-U"), QStringLiteral("-r"), QStringLiteral("true")})
        != 0)
        QSKIP("no user namespace of our own");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-U"), QStringLiteral("-r"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("echo 0 > /proc/sys/user/max_inotify_watches || exit 77; exec \"$0\" "
                                "fileSwappedWhileItRuns"),
                 QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(180000));
    if (child.exitCode() == 77)
        QSKIP("the kernel has no limit of watches per user namespace");
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAll().constData());
}

// Where there is no file to watch yet (a first start, the file deleted while the program runs), the journal
// looks at its path each second until it has made the file anew; once that is watched, nothing of the
// journal's wakes the program each second any more, offline all day.
void TestJournal::watchedFileIsNotLookedAtEachSecond_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("no journal yet at the start") << false;
    QTest::newRow("the journal deleted while it runs") << true;
}

void TestJournal::watchedFileIsNotLookedAtEachSecond()
{
    QFETCH(bool, deleted);
    // Every timer that fires on this thread, whoever's it is.
    class TimerCount : public QObject
    {
    public:
        int fired = 0;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Timer)
                ++fired;
            return false;
        }
    } timers;
    SqliteJournal journal(m_path);
    journal.openInBackground();
    QVERIFY(QTest::qWaitFor([&] { return journal.isOpen(); }));
    if (deleted) {
        Stretch stretch = stretchOf(5, morning);
        QVERIFY(journal.record(stretch));
        QCOMPARE(::unlink(QFile::encodeName(m_path).constData()), 0);
        // Let go of and made anew by itself, with no write to come.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(m_path) && journal.isOpen(); }));
        QCOMPARE(journal.stretches().size(), 0);
    }
    QCoreApplication::instance()->installEventFilter(&timers);
    QTest::qWait(2500);
    QCoreApplication::instance()->removeEventFilter(&timers);
    QCOMPARE(timers.fired, 0);
    // Still watched: the file deleted now is let go of and made anew at once all the same.
    QCOMPARE(::unlink(QFile::encodeName(m_path).constData()), 0);
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(m_path) && journal.isOpen(); }));
}

// The user's files put in the path and taken away again in any order, as fast as a script does it, while
// the program writes and waits: random steps from a printed seed (QUELLORA_SEED gives one again).
void TestJournal::fileSwappedManyTimes()
{
    const quint32 seed = qEnvironmentVariableIsSet("QUELLORA_SEED")
        ? quint32(qEnvironmentVariableIntValue("QUELLORA_SEED"))
        : QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    // Where each file is kept while another is at the path: the program's, another machine's, a newer
    // version's.
    const QString names[]
        = {m_dir->filePath(QStringLiteral("ours.sqlite")), m_dir->filePath(QStringLiteral("other.sqlite")),
           m_dir->filePath(QStringLiteral("newer.sqlite"))};
    for (int file = 1; file <= 2; ++file) {
        SqliteJournal machine(names[file]);
        for (int day = 0; day < 60 * file; ++day) {
            Stretch stretch = stretchOf(5 + file, morning.addDays(-900 + day));
            QVERIFY(machine.record(stretch));
        }
    }
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        database.setDatabaseName(names[2]);
        QVERIFY(database.open());
        QSqlQuery query(database);
        QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
        QVERIFY(query.exec(QStringLiteral("PRAGMA user_version=9")));
        query.finish();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray newer = bytesOf(names[2]);

    int atPath = 0;
    // The starts of the stretches the journal took: each is in one of the two sound files at the end.
    QSet<QDateTime> taken;
    {
        SqliteJournal journal(m_path);
        journal.openInBackground();
        QVERIFY(QTest::qWaitFor([&] { return journal.isOpen(); }));
        for (int step = 0; step < 300; ++step) {
            switch (random.bounded(4)) {
            case 0: {
                const int next = int(random.bounded(3));
                if (next == atPath)
                    break;
                QCOMPARE(::rename(QFile::encodeName(m_path).constData(),
                                  QFile::encodeName(names[atPath]).constData()),
                         0);
                QCOMPARE(::rename(QFile::encodeName(names[next]).constData(),
                                  QFile::encodeName(m_path).constData()),
                         0);
                atPath = next;
                break;
            }
            case 1: {
                Stretch stretch = stretchOf(1, morning.addSecs(step * 10));
                if (journal.record(stretch))
                    taken.insert(stretch.start);
                break;
            }
            case 2:
                QCoreApplication::processEvents();
                break;
            default:
                journal.waitUntilReady(int(random.bounded(200)));
            }
            QVERIFY2(bytesOf(atPath == 2 ? m_path : names[2]) == newer,
                     qPrintable(QStringLiteral("the newer version's file was written at step %1").arg(step)));
        }
        QCoreApplication::processEvents();
    }
    // What the user finds once the program has ended. While it runs, a probe in this very process is no
    // user: SQLite's locks do not keep it from the log and index another file of this process left at the
    // path, which it resets and may copy into the file it opened.
    for (int file = 0; file < 2; ++file)
        QCOMPARE(integrity(file == atPath ? m_path : names[file]), QStringLiteral("ok"));
    QVERIFY(bytesOf(atPath == 2 ? m_path : names[2]) == newer);
    if (atPath == 2)
        QCOMPARE(userVersion(m_path), 9);
    for (int file = 0; file < 2; ++file) {
        SqliteJournal reader(file == atPath ? m_path : names[file], SqliteJournal::Access::ReadOnly);
        for (const Stretch& stretch : reader.stretches())
            taken.remove(stretch.start);
    }
    QCOMPARE(taken.size(), 0);
}

void TestJournal::lockedDatabaseRefusesAtOnce()
{
    SqliteJournal journal(m_path);
    Stretch stretch = stretchOf(1, morning);
    QVERIFY(journal.record(stretch));
    {
        // Another process's connection holds a write transaction.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(m_path);
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(hold.exec(QStringLiteral("INSERT INTO days (day, seconds) VALUES ('2020-01-01', 1)")));
        QElapsedTimer timer;
        timer.start();
        stretch.seconds = 2;
        QVERIFY(!journal.record(stretch));
        QVERIFY2(timer.elapsed() < 500, "a write waited for the lock");
        QVERIFY(!journal.problem().isEmpty());
        QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // Asked again at the next moment, it goes through.
    QVERIFY(journal.record(stretch));
    QCOMPARE(journal.stretches().value(0).seconds, 2);
}

void TestJournal::busyAtTheOpeningIsNotDamage()
{
    {
        SqliteJournal journal(m_path);
        Stretch stretch = stretchOf(7, morning);
        QVERIFY(journal.record(stretch));
    }
    {
        // Another process keeps the whole file to itself, longer than any wait, until its input ends.
        QProcess other;
        other.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sqlite3, sys\n"
                            "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                            "c.execute('PRAGMA locking_mode=EXCLUSIVE')\n"
                            "c.execute('BEGIN EXCLUSIVE')\n"
                            "c.execute(\"INSERT INTO days (day, seconds) VALUES ('2020-01-01', 1)\")\n"
                            "print('held', flush=True)\n"
                            "sys.stdin.read()\n"),
             m_path});
        // The pipe may hand the line over in pieces.
        QByteArray said;
        while (!said.endsWith('\n') && other.waitForReadyRead(10000))
            said += other.readAllStandardOutput();
        QCOMPARE(said, QByteArray("held\n"));
        SqliteJournal journal(m_path);
        Stretch stretch = stretchOf(3, morning.addSecs(100));
        QVERIFY(!journal.record(stretch));
        QVERIFY(!journal.movedAside());
        QVERIFY(!journal.problem().isEmpty());
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        // Free again: the same journal writes at its next moment.
        QVERIFY2(journal.record(stretch), qPrintable(journal.problem()));
    }
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*damaged*")}), QStringList());
    QCOMPARE(integrity(m_path), QStringLiteral("ok"));
    SqliteJournal again(m_path);
    QCOMPARE(again.stretches().size(), 2);
}

void TestJournal::checkRunsOffTheCallersThread()
{
    {
        SqliteJournal journal(m_path);
        Stretch stretch = stretchOf(7, morning);
        QVERIFY(journal.record(stretch));
    }
    SqliteJournal journal(m_path);
    journal.openInBackground();
    // Until the check is done a write is refused with nothing to tell, then goes through.
    Stretch stretch = stretchOf(2, morning.addSecs(100));
    QElapsedTimer waited;
    waited.start();
    while (!journal.record(stretch)) {
        QVERIFY(journal.problem().isEmpty());
        QVERIFY(waited.elapsed() < 10000);
        QThread::msleep(1);
    }
    QCOMPARE(journal.stretches().size(), 2);
}

void TestJournal::readOnlyFileRefuses()
{
    {
        SqliteJournal journal(m_path);
        Stretch stretch = stretchOf(1, morning);
        QVERIFY(journal.record(stretch));
    }
    const bool root = ::geteuid() == 0;
    if (root && QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) != 0)
        QSKIP("running as root on a file system without the immutable flag");
    if (!root)
        QFile::setPermissions(m_path, QFileDevice::ReadOwner);
    bool refused = false;
    {
        SqliteJournal journal(m_path);
        Stretch stretch = stretchOf(3, morning.addSecs(100));
        refused = !journal.record(stretch);
        QVERIFY(!journal.movedAside());
    }
    if (root)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
    QVERIFY(refused);
    SqliteJournal again(m_path);
    QCOMPARE(again.stretches().size(), 1);
}

void TestJournal::fullDiskRefusesAndLeavesTheJournalWhole()
{
    if (!noMountsReason.isEmpty())
        QSKIP(qPrintable(noMountsReason));
    const QString place = m_dir->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(place));
    QVERIFY(MountNamespace::mountTmpfs(place, "size=512k,mode=0755"));
    const auto unmount = qScopeGuard([&] { MountNamespace::unmount(place); });
    const QString path = QDir(place).filePath(QStringLiteral("journal.sqlite"));
    int kept = 0;
    {
        SqliteJournal journal(path);
        Stretch first = stretchOf(1, morning);
        QVERIFY(journal.record(first));
        ++kept;
        // Everything else the disk holds goes to a file of its own.
        QFile filler(QDir(place).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        // New stretches, each in a transaction of its own, until one finds no room.
        bool refused = false;
        for (int i = 1; i <= 2000 && !refused; ++i) {
            Stretch stretch = stretchOf(i, morning.addSecs(i * 10));
            stretch.interface = QByteArray(200, 'e');
            if (journal.record(stretch))
                ++kept;
            else
                refused = true;
        }
        QVERIFY(refused);
        QVERIFY(!journal.problem().isEmpty());
        QVERIFY(journal.problem().contains(path));
        // Room again: the next moment's write goes through, on the same connection.
        QVERIFY(QFile::remove(QDir(place).filePath(QStringLiteral("filler"))));
        Stretch later = stretchOf(5, morning.addSecs(50000));
        QVERIFY(journal.record(later));
        ++kept;
        QVERIFY(journal.problem().isEmpty());
    }
    QCOMPARE(integrity(path), QStringLiteral("ok"));
    SqliteJournal again(path);
    QCOMPARE(again.stretches().size(), kept);
}

void TestJournal::readOnlyMountThatBecomesWritable()
{
    if (!noMountsReason.isEmpty())
        QSKIP(qPrintable(noMountsReason));
    const QString place = m_dir->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(place));
    QVERIFY(MountNamespace::mountTmpfs(place, "size=4m,mode=0755"));
    const auto unmount = qScopeGuard([&] { MountNamespace::unmount(place); });
    const auto remount = [&place](bool readOnly) {
        return ::mount(nullptr, QFile::encodeName(place).constData(), nullptr,
                       MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr)
            == 0;
    };
    const QString path = QDir(place).filePath(QStringLiteral("journal.sqlite"));
    {
        SqliteJournal journal(path);
        for (int i = 0; i < 20; ++i) {
            Stretch stretch = stretchOf(i + 1, morning.addDays(-i * 30));
            QVERIFY(journal.record(stretch));
        }
    }
    // A file system that is read-only while its files are open cannot be made so: it is at the start.
    QVERIFY(remount(true));
    SqliteJournal journal(path);
    journal.openInBackground();
    Stretch stretch = stretchOf(5, morning.addSecs(3600));
    QVERIFY(QTest::qWaitFor([&] { return !journal.record(stretch) && !journal.problem().isEmpty(); }));
    QVERIFY(remount(false));
    // Writable again: a later moment's write goes through, without a restart.
    stretch.seconds = 7;
    QVERIFY2(QTest::qWaitFor([&] { return journal.record(stretch); }), qPrintable(journal.problem()));
    QVERIFY(!journal.movedAside());
    QCOMPARE(journal.stretches().size(), 21);
    QCOMPARE(journal.stretches().value(0).seconds, 7);
}

void TestJournal::exportThatFailsSaysWhyInRussian_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a folder that is not there")
        << QStringLiteral("missing/stretches.csv") << QStringLiteral("нет такого файла или каталога");
}

void TestJournal::exportThatFailsSaysWhyInRussian()
{
    QFETCH(QString, name);
    QString cause;
    QVERIFY(!CsvExport::write(m_dir->filePath(name), {}, &cause));
    QTEST(cause, "cause");
}

int main(int argc, char* argv[])
{
    noMountsReason = MountNamespace::enter();
    QCoreApplication app(argc, argv);
    TestJournal test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_journal.moc"

#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "core/AccountSession.h"
#include "core/PendingJournalRows.h"
#include "journal/SqliteJournal.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

const QDateTime morning(QDate(2026, 12, 22), QTime(9, 0));

using Days = QMap<QDate, qint32>;

} // namespace

// The recorder and a real journal whose file the user swaps while the program runs.
class TestJournalRecorder : public QObject
{
    Q_OBJECT

private slots:
    void fileSwappedWhileCounting_data();
    void fileSwappedWhileCounting();
    void historyAskedForAfterTheFileWasDeleted();
    void bytesGoWithTheRunningStretch();
    void rowsOfALockedRunWrittenOnce_data();
    void rowsOfALockedRunWrittenOnce();
    void waitingRowsReadBackAsWritten();
};

void TestJournalRecorder::fileSwappedWhileCounting_data()
{
    QTest::addColumn<QString>("swap");
    // The days the journal at the path has at the end, besides today's.
    QTest::addColumn<Days>("days");
    const Days cards {{QDate(2026, 12, 20), 3723}, {QDate(2026, 12, 21), 600}};
    QTest::newRow("moved away") << QStringLiteral("moved") << cards;
    QTest::newRow("deleted") << QStringLiteral("deleted") << cards;
    // A journal with days of its own takes none of the card's.
    QTest::newRow("another machine's journal") << QStringLiteral("other") << Days {{QDate(2025, 6, 1), 50}};
}

void TestJournalRecorder::fileSwappedWhileCounting()
{
    QFETCH(QString, swap);
    QFETCH(Days, days);
    TempWorkDir dir;
    QVERIFY(putFile(" 1  0  0 \r\n20.12.26- 1:02:03|21.12.26- 0:10:00|\r\n"));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QString other = dir.filePath(QStringLiteral("other.sqlite"));
    if (swap == QLatin1String("other")) {
        SqliteJournal machine(other);
        Stretch stretch;
        stretch.start = QDateTime(QDate(2025, 6, 1), QTime(8, 0));
        stretch.end = stretch.start.addSecs(50);
        stretch.seconds = stretch.charged = 50;
        stretch.day = stretch.start.date();
        stretch.card = QStringLiteral("other-card");
        QVERIFY(machine.record(stretch));
    }
    SqliteJournal journal(path);
    ScriptedPlatform platform;
    platform.m_now = morning;
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    Account& account = wired.account();
    QVERIFY(account.start());
    auto polls = [&](int count, bool connected) {
        platform.m_connected = connected;
        for (int i = 0; i < count; ++i) {
            platform.m_now = platform.m_now.addSecs(1);
            account.poll();
        }
    };
    // A stretch written, and one being counted as the file goes.
    polls(10, true);
    polls(1, false);
    polls(5, true);
    QCOMPARE(journal.stretches().size(), 1);
    const QByteArray name = QFile::encodeName(path);
    if (swap == QLatin1String("moved"))
        QCOMPARE(std::rename(name.constData(),
                             QFile::encodeName(dir.filePath(QStringLiteral("kept"))).constData()),
                 0);
    else if (swap == QLatin1String("deleted"))
        QCOMPARE(std::remove(name.constData()), 0);
    else
        QCOMPARE(std::rename(QFile::encodeName(other).constData(), name.constData()), 0);
    polls(3, true);
    polls(1, false);
    // The stretch counted across the swap, whole, and one after it.
    polls(4, true);
    polls(1, false);
    QVERIFY2(journal.problem().isEmpty(), qPrintable(journal.problem()));
    SqliteJournal reader(path, SqliteJournal::Access::ReadOnly);
    QList<Stretch> stretches = reader.stretches();
    stretches.removeIf([](const Stretch& stretch) { return stretch.card == QLatin1String("other-card"); });
    QCOMPARE(stretches.size(), 2);
    QCOMPARE(stretches.at(1).seconds, 8);
    QCOMPARE(stretches.at(0).seconds, 4);
    // Today is all the card counted today where the journal is new: its days are the card's.
    Days expected = days;
    expected.insert(morning.date(), swap == QLatin1String("other") ? 8 + 4 : 10 + 8 + 4);
    QCOMPARE(reader.days(), expected);
}

// The statistics window asks for the card's days at each refresh, also while nothing is saved (offline):
// a journal begun anew at the path gets them then, not only at the next save.
void TestJournalRecorder::historyAskedForAfterTheFileWasDeleted()
{
    TempWorkDir dir;
    QVERIFY(putFile(" 1  0  0 \r\n20.12.26- 1:02:03|21.12.26- 0:10:00|\r\n"));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    SqliteJournal journal(path);
    ScriptedPlatform platform;
    platform.m_now = morning;
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    QVERIFY(wired.recorder().takeInHistory());
    const Days cards {{QDate(2026, 12, 20), 3723}, {QDate(2026, 12, 21), 600}};
    QCOMPARE(SqliteJournal(path, SqliteJournal::Access::ReadOnly).days(), cards);
    QCOMPARE(std::remove(QFile::encodeName(path).constData()), 0);
    // The journal notices the file's going as it happens; the next question finds the new file empty.
    QTRY_VERIFY(wired.recorder().takeInHistory() && QFile::exists(path));
    QCOMPARE(SqliteJournal(path, SqliteJournal::Access::ReadOnly).days(), cards);
}

// Bytes told after the stretch's seconds were saved are written when it ends all the same, a second card's
// stretch has only its own, and what is told with nothing counting (offline) is nobody's.
void TestJournalRecorder::bytesGoWithTheRunningStretch()
{
    TempWorkDir dir;
    QVERIFY(putFile(" 1  0  0 \r\n21.12.26- 0:10:00|\r\n"));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    SqliteJournal journal(path);
    ScriptedPlatform platform;
    platform.m_now = morning;
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    Account& account = wired.account();
    QVERIFY(account.start());
    const auto tell
        = [&](const QList<InterfaceBytes>& moved) { wired.recorder().bytesCounted(platform.m_now, moved); };
    const auto poll = [&](bool connected) {
        platform.m_connected = connected;
        platform.m_now = platform.m_now.addSecs(1);
        account.poll();
    };
    tell({{"ppp0", 1000, 1000}});
    poll(true);
    tell({{"ppp0", 100, 10}});
    account.save(Account::Reporting::Silent);
    QCOMPARE(journal.stretches().value(0).received, 100);
    // The link made again under another name within the same second's stretch.
    tell({{"ppp0", 5, 1}, {"ppp1", 7, 0}});
    poll(false);
    tell({{"ppp1", 1000, 1000}});
    // A new card's stretch, on the same day.
    account.newCard(1, 0, 0);
    poll(true);
    tell({{"ppp1", 3, 3}});
    poll(false);
    account.save(Account::Reporting::Silent);
    const QList<Stretch> stretches = journal.stretches();
    QCOMPARE(stretches.size(), 2);
    QCOMPARE(stretches.at(1).received, 112);
    QCOMPARE(stretches.at(1).sent, 11);
    QCOMPARE(stretches.at(0).received, 3);
    QCOMPARE(journal.allDaysFrom(QDate()).received, (QMap<QDate, qint64> {{morning.date(), 115}}));
    QCOMPARE(journal.interfaceBytes(morning.date(), morning.date()),
             (QList<InterfaceBytes> {{"ppp0", 105, 11}, {"ppp1", 10, 3}}));
    QVERIFY(wired.recorder().unwritten().isEmpty());
    QVERIFY(!wired.recorder().runningStretch());
}

void TestJournalRecorder::rowsOfALockedRunWrittenOnce_data()
{
    QTest::addColumn<QString>("steps");
    // lock, unlock: another program holds the journal's file, or lets it go; run: a run of the program
    // that corrects the time left twice and sets a package, then ends; kill: a run of the same, killed
    // after its last save; replay: a run that only starts and ends; crash: the rows' file put back as it
    // was before the last run, as a crash between the journal's commit and the file's removal leaves it.
    QTest::addColumn<int>("runs");

    QTest::newRow("locked all run, then a restart") << "lock run unlock replay" << 1;
    QTest::newRow("locked across two runs, then a restart") << "lock run run unlock replay" << 2;
    QTest::newRow("locked across three runs, then a restart") << "lock run run run unlock replay" << 3;
    QTest::newRow("killed while locked, then a restart") << "lock kill unlock replay" << 1;
    QTest::newRow("a crash between the replay and the file's removal")
        << "lock run unlock replay crash replay" << 1;
    QTest::newRow("never locked: nothing kept beside the journal") << "run replay" << 1;
    QTest::newRow("the rows' file written by hand: each row twice, and junk")
        << "lock run double unlock replay" << 1;
    QTest::newRow("the rows' file a link to a file elsewhere") << "lock run link run unlock replay" << 2;
}

// What the user did while the journal was locked (its time left corrected, a package set) reaches the
// journal at a later run, each row once, however the runs ended.
void TestJournalRecorder::rowsOfALockedRunWrittenOnce()
{
    QFETCH(const QString, steps);
    QFETCH(const int, runs);
    TempWorkDir dir;
    QVERIFY(putFile(" 1  0  0 \r\n\r\n"));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    std::unique_ptr<QSqlDatabase> holder;
    QByteArray keptBefore;
    QDateTime now = morning;
    int run = 0;
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("lock")) {
            holder = std::make_unique<QSqlDatabase>(
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder")));
            holder->setDatabaseName(path);
            holder->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            QVERIFY(holder->open());
            QSqlQuery query(*holder);
            QVERIFY(query.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
            QVERIFY(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            continue;
        }
        if (step == QLatin1String("unlock")) {
            QSqlQuery(*holder).exec(QStringLiteral("ROLLBACK"));
            holder->close();
            holder.reset();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
            continue;
        }
        if (step == QLatin1String("double") || step == QLatin1String("link")) {
            const QString kept = PendingJournalRows::filePath();
            if (step == QLatin1String("link")) {
                const QString elsewhere = dir.filePath(QStringLiteral("rows elsewhere"));
                QVERIFY(QFile::rename(kept, elsewhere));
                QVERIFY(QFile::link(elsewhere, kept));
                continue;
            }
            QFile file(kept);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray rows = file.readAll();
            file.close();
            QVERIFY(rows.count('\n') > 1);
            QVERIFY(putFile(rows + rows.mid(rows.indexOf('\n') + 1)
                                + QByteArray("correction\tjunk\npackage\t\t\n\xff\0\n\ncorrection", 38),
                            kept));
            continue;
        }
        if (step == QLatin1String("crash")) {
            QVERIFY(!keptBefore.isEmpty());
            QVERIFY(putFile(keptBefore, PendingJournalRows::filePath()));
            continue;
        }
        QFile kept(PendingJournalRows::filePath());
        keptBefore = kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
        SqliteJournal journal(path);
        ScriptedPlatform platform;
        platform.m_now = now;
        auto wired = std::make_unique<AccountSession>(platform);
        wired->recorder().setJournal(&journal);
        QVERIFY(wired->start());
        if (step != QLatin1String("replay")) {
            // Each run's rows at moments of their own, a minute apart.
            ++run;
            platform.m_now = now.addSecs(60);
            wired->account().correctBalance(3000 - run);
            platform.m_now = now.addSecs(120);
            Package package;
            package.volume = 1'000'000 * run;
            package.volumeLeft = package.volume;
            wired->setPackage(package);
            platform.m_now = now.addSecs(180);
            wired->account().correctBalance(2000 - run);
        }
        // A kill ends nothing: what the last save left is all there is.
        if (step != QLatin1String("kill"))
            wired->close();
        wired.reset();
        now = now.addSecs(3600);
    }

    SqliteJournal reader(path, SqliteJournal::Access::ReadOnly);
    // In the order they were taken, as well as of their moments: the runs' rows one after the other.
    QList<qint64> times;
    {
        QSqlDatabase rows = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
        rows.setDatabaseName(path);
        QVERIFY(rows.open());
        QSqlQuery query(rows);
        QVERIFY(
            query.exec(QStringLiteral("SELECT to_seconds FROM corrections WHERE kind = 'time' ORDER BY id")));
        while (query.next())
            times.append(query.value(0).toLongLong());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
    QList<qint64> expected;
    for (int i = 1; i <= runs; ++i)
        expected << 3000 - i << 2000 - i;
    QCOMPARE(times, expected);
    for (const BalanceCorrection& correction : reader.corrections())
        QVERIFY(correction.kind == BalanceCorrection::Kind::Time);
    QList<qint64> volumes;
    for (const PackageEvent& event : reader.packageEvents())
        volumes.append(event.package.volume);
    QList<qint64> bought;
    for (int i = 1; i <= runs; ++i)
        bought << 1'000'000 * i;
    QCOMPARE(volumes, bought);
    QVERIFY(!QFile::exists(PendingJournalRows::filePath()));
}

void TestJournalRecorder::waitingRowsReadBackAsWritten()
{
    // Every figure, and texts that would break a line or a field.
    PendingJournalRows::Rows rows;
    rows.corrections.append(
        {morning, 100, 3600, QStringLiteral("card\twith\ntab"), BalanceCorrection::Kind::Time, QString()});
    rows.corrections.append({morning.addSecs(5), 5'000'000, 0, QStringLiteral("card"),
                             BalanceCorrection::Kind::Volume, QStringLiteral("key %")});
    PackageEvent ended;
    ended.at = morning.addSecs(9);
    ended.kind = PackageEvent::Kind::Ended;
    ended.package.volume = 5'000'000;
    ended.package.validDate = QDate(2027, 1, 20);
    ended.package.hasValidTime = true;
    ended.package.validTime = QTime(18, 30);
    ended.package.timeUnlimited = true;
    ended.package.key = QStringLiteral("ключ");
    ended.package.end = Package::End::Expired;
    ended.package.endedAt = QDateTime(QDate(2027, 1, 20), QTime(18, 30));
    ended.card = QStringLiteral("карта");
    PackageEvent cleared;
    cleared.at = morning.addSecs(10);
    rows.packageEvents = {ended, cleared};
    const PendingJournalRows::Rows back
        = PendingJournalRows::parse(PendingJournalRows::bytesOf(rows) + "correction\tjunk\n\n");
    QCOMPARE(back.corrections.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        const BalanceCorrection& one = back.corrections.at(i);
        const BalanceCorrection& other = rows.corrections.at(i);
        QCOMPARE(one.at, other.at);
        QCOMPARE(one.from, other.from);
        QCOMPARE(one.to, other.to);
        QCOMPARE(one.card, other.card);
        QCOMPARE(one.kind, other.kind);
        QCOMPARE(one.package, other.package);
    }
    QCOMPARE(back.packageEvents.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        QCOMPARE(back.packageEvents.at(i).at, rows.packageEvents.at(i).at);
        QCOMPARE(back.packageEvents.at(i).kind, rows.packageEvents.at(i).kind);
        QCOMPARE(back.packageEvents.at(i).package, rows.packageEvents.at(i).package);
        QCOMPARE(back.packageEvents.at(i).card, rows.packageEvents.at(i).card);
    }

    // Saved by an editor with the line ends of another system: the same rows, no key ending in a return.
    QByteArray crlf = PendingJournalRows::bytesOf(rows);
    crlf.replace("\n", "\r\n");
    const PendingJournalRows::Rows again = PendingJournalRows::parse(crlf);
    QCOMPARE(again.corrections.size(), 2);
    QCOMPARE(again.packageEvents.size(), 2);
    for (qsizetype i = 0; i < 2; ++i) {
        QCOMPARE(again.corrections.at(i).card, back.corrections.at(i).card);
        QCOMPARE(again.corrections.at(i).package, back.corrections.at(i).package);
        QCOMPARE(again.packageEvents.at(i).package, back.packageEvents.at(i).package);
        QCOMPARE(again.packageEvents.at(i).card, back.packageEvents.at(i).card);
    }

    // Taken by the journal before a crash and again from the file at the next run, each row is one: what
    // it holds (no card, no key, a text of tabs) reads back as the journal looks for it.
    {
        TempWorkDir dir;
        SqliteJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
        for (const PendingJournalRows::Rows& each : {rows, back}) {
            for (const BalanceCorrection& correction : each.corrections)
                QVERIFY(journal.recordCorrection(correction));
            for (const PackageEvent& event : each.packageEvents)
                QVERIFY(journal.recordPackageEvent(event));
        }
        QCOMPARE(journal.corrections().size() + journal.volumeCorrections().size(), 2);
        QCOMPARE(journal.packageEvents().size(), 2);
    }

    // A file cut short (by a hand, a disk that filled): its last line may have lost the end of a key, and
    // a row of a key cut short would be taken as another package's or card's.
    rows.packageEvents.swapItemsAt(0, 1);
    const QByteArray whole = PendingJournalRows::bytesOf(rows);
    QVERIFY(whole.endsWith('\t' + QByteArray("карта").toPercentEncoding() + '\n'));
    for (const qsizetype cut : {1, 3}) {
        const PendingJournalRows::Rows shorter = PendingJournalRows::parse(whole.chopped(cut));
        QCOMPARE(shorter.corrections.size(), 2);
        QCOMPARE(shorter.packageEvents.size(), 1);
        QCOMPARE(shorter.packageEvents.first().at, cleared.at);
    }
}

QTEST_GUILESS_MAIN(TestJournalRecorder)
#include "tst_journalrecorder.moc"

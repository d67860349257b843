#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "VersionOneJournal.h"
#include "VersionThreeJournal.h"
#include "core/AccountSession.h"
#include "journal/CsvExport.h"
#include "journal/SqliteJournal.h"

#include <QTest>

namespace {

const QDateTime morning(QDate(2026, 12, 22), QTime(9, 0));

} // namespace

// What the tariff took off the card, beside what was counted, and the corrections of the time left, in
// a journal with years behind it.
class TestJournalCharges : public QObject
{
    Q_OBJECT

private slots:
    void oldJournalTakesChargesAsCounted();
    void chargesAndCorrectionsOfARun();
    void volumeCorrectionsBesideAnOldJournalsTimes();
};

void TestJournalCharges::oldJournalTakesChargesAsCounted()
{
    TempWorkDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // A journal of the first version with a year behind it: an imported day, then stretches.
    QVERIFY(makeVersionOneJournal(path,
                                  {QStringLiteral("INSERT INTO days VALUES ('2025-12-20', 3600, 'old')"),
                                   QStringLiteral("INSERT INTO days VALUES ('2025-12-21', 70, 'old')"),
                                   QStringLiteral("INSERT INTO stretches VALUES (41, '2025-12-21T09:00:00Z', "
                                                  "'2025-12-21T09:01:10Z', 70, 'ppp0', 'old')")}));

    // Exported while the program runs, before any run has migrated it.
    {
        SqliteJournal exported(path, SqliteJournal::Access::ReadOnly);
        QByteArray csv;
        QVERIFY(CsvExport::csv(exported, csv, nullptr));
        QVERIFY2(csv.endsWith(",70,0:01:10,ppp0,old,70,0,0\r\n"), csv.constData());
    }
    SqliteJournal journal(path);
    QVERIFY2(journal.isOpen(), qPrintable(journal.problem()));
    QCOMPARE(journal.stretches().value(0).charged, 70);
    QCOMPARE(journal.chargedDays(), journal.days());
    QVERIFY(journal.corrections().isEmpty());
}

void TestJournalCharges::chargesAndCorrectionsOfARun()
{
    TempWorkDir dir;
    Preferences preferences;
    preferences.tariff.perUnit = true;
    preferences.save();
    QVERIFY(putFile(" 1  0  0 \r\n21.12.26- 0:10:00|\r\n"));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    {
        // A stretch of an earlier card, so that this run's rows are not the first ones.
        SqliteJournal earlier(path);
        Stretch old;
        old.start = morning.addDays(-400);
        old.end = old.start.addSecs(30);
        old.seconds = 30;
        old.charged = 30;
        old.day = old.start.date();
        old.card = QStringLiteral("card-0");
        QVERIFY(earlier.importHistory({{QDate(2025, 11, 17), 30}}, QStringLiteral("card-0")));
        QVERIFY(earlier.record(old));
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
    // 61 s: two minutes; offline, then 5 s: one more; the time left corrected from the operator's word.
    polls(61, true);
    polls(1, false);
    polls(5, true);
    polls(1, false);
    QCOMPARE(account.state().cardTotalSeconds(), qint64(3600 - 180));
    account.correctBalance(3000);
    polls(1, true);
    polls(1, false);

    const QList<Stretch> stretches = journal.stretches();
    QCOMPARE(stretches.size(), 4);
    QCOMPARE(stretches.at(2).seconds, 61);
    QCOMPARE(stretches.at(2).charged, 120);
    QCOMPARE(stretches.at(1).charged, 60);
    QCOMPARE(stretches.at(0).charged, 60);
    QCOMPARE(stretches.at(3).charged, 30);
    // The day counted 67 s and was charged 240; the days before keep what they had, charged as counted.
    QCOMPARE(journal.days().value(morning.date()), 67);
    QCOMPARE(journal.chargedDays().value(morning.date()), 240);
    QCOMPARE(journal.chargedDays().value(QDate(2025, 11, 17)), 60);
    const QList<BalanceCorrection> corrections = journal.corrections();
    QCOMPARE(corrections.size(), 1);
    QCOMPARE(corrections.at(0).from, qint64(3420));
    QCOMPARE(corrections.at(0).to, qint64(3000));
    QCOMPARE(corrections.at(0).at, morning.addSecs(68));
    QCOMPARE(corrections.at(0).card, account.cardMemory().cardKey());
    QCOMPARE(account.state().cardTotalSeconds(), qint64(3000 - 60));
}

void TestJournalCharges::volumeCorrectionsBesideAnOldJournalsTimes()
{
    TempWorkDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // A journal of the third version, with a correction of the time left from before packages.
    const QString made = makeVersionThreeJournal(
        path,
        {QStringLiteral("INSERT INTO corrections VALUES (1, '2025-12-21T09:00:00Z', 3600, 3000, 'old')")});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const BalanceCorrection old {QDateTime(QDate(2025, 12, 21), QTime(9, 0), Qt::UTC), 3600, 3000,
                                 QStringLiteral("old")};
    const auto sameCorrections
        = [](const QList<BalanceCorrection>& got, const QList<BalanceCorrection>& wanted) {
              if (got.size() != wanted.size())
                  return false;
              for (qsizetype i = 0; i < got.size(); ++i) {
                  const BalanceCorrection& a = got.at(i);
                  const BalanceCorrection& b = wanted.at(i);
                  if (a.at != b.at || a.from != b.from || a.to != b.to || a.card != b.card || a.kind != b.kind
                      || a.package != b.package)
                      return false;
              }
              return true;
          };
    // Read where nothing has migrated it, as before.
    {
        SqliteJournal exported(path, SqliteJournal::Access::ReadOnly);
        QVERIFY(sameCorrections(exported.corrections(), {old}));
        QVERIFY(exported.volumeCorrections().isEmpty());
    }
    Package package;
    package.volume = 5'000'000;
    package.volumeLeft = 2'000'000;
    package.key = QStringLiteral("1798000000000");
    package.validDate = QDate(2027, 1, 31);
    const BalanceCorrection volume {
        morning, 2'000'000, 4'500'000, QStringLiteral("new"), BalanceCorrection::Kind::Volume, package.key};
    {
        SqliteJournal journal(path);
        QVERIFY2(journal.isOpen(), qPrintable(journal.problem()));
        QVERIFY(journal.recordCorrection(volume));
        QVERIFY(
            journal.recordPackageEvent({morning, PackageEvent::Kind::Set, package, QStringLiteral("new")}));
        package.volumeLeft = 0;
        package.end = Package::End::VolumeUsed;
        QVERIFY(journal.recordPackageEvent(
            {morning.addSecs(60), PackageEvent::Kind::Ended, package, QStringLiteral("new")}));
    }
    // The time's corrections are the time's alone, after the migration as before it.
    SqliteJournal journal(path);
    QVERIFY(sameCorrections(journal.corrections(), {old}));
    QVERIFY(sameCorrections(journal.volumeCorrections(), {volume}));
    const QList<PackageEvent> events = journal.packageEvents();
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).kind, PackageEvent::Kind::Set);
    QCOMPARE(events.at(0).package.volumeLeft, 2'000'000);
    QCOMPARE(events.at(1).kind, PackageEvent::Kind::Ended);
    QCOMPARE(events.at(1).package.end, Package::End::VolumeUsed);
    QCOMPARE(events.at(1).package.key, package.key);
    QCOMPARE(events.at(1).at, morning.addSecs(60));
}

QTEST_GUILESS_MAIN(TestJournalCharges)
#include "tst_journalcharges.moc"

#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "WiredAccount.h"
#include "journal/SqliteJournal.h"

#include <QFile>
#include <QTest>

#include <cstdio>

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
    WiredAccount wired(platform);
    wired.recorder.setJournal(&journal);
    Account& account = wired.account;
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
    WiredAccount wired(platform);
    wired.recorder.setJournal(&journal);
    QVERIFY(wired.account.start());
    QVERIFY(wired.recorder.takeInHistory());
    const Days cards {{QDate(2026, 12, 20), 3723}, {QDate(2026, 12, 21), 600}};
    QCOMPARE(SqliteJournal(path, SqliteJournal::Access::ReadOnly).days(), cards);
    QCOMPARE(std::remove(QFile::encodeName(path).constData()), 0);
    // The journal notices the file's going as it happens; the next question finds the new file empty.
    QTRY_VERIFY(wired.recorder.takeInHistory() && QFile::exists(path));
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
    WiredAccount wired(platform);
    wired.recorder.setJournal(&journal);
    Account& account = wired.account;
    QVERIFY(account.start());
    const auto tell
        = [&](const QList<InterfaceBytes>& moved) { wired.recorder.bytesCounted(platform.m_now, moved); };
    const auto poll = [&](bool connected) {
        platform.m_connected = connected;
        platform.m_now = platform.m_now.addSecs(1);
        account.poll();
    };
    tell({{"ppp0", 1000, 1000}});
    poll(true);
    tell({{"ppp0", 100, 10}});
    account.save(StateFile::Reporting::Silent);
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
    account.save(StateFile::Reporting::Silent);
    const QList<Stretch> stretches = journal.stretches();
    QCOMPARE(stretches.size(), 2);
    QCOMPARE(stretches.at(1).received, 112);
    QCOMPARE(stretches.at(1).sent, 11);
    QCOMPARE(stretches.at(0).received, 3);
    QCOMPARE(journal.allDaysFrom(QDate()).received, (QMap<QDate, qint64> {{morning.date(), 115}}));
    QCOMPARE(journal.interfaceBytes(morning.date(), morning.date()),
             (QList<InterfaceBytes> {{"ppp0", 105, 11}, {"ppp1", 10, 3}}));
    QVERIFY(wired.recorder.unwritten().isEmpty());
    QVERIFY(!wired.recorder.runningStretch());
}

QTEST_GUILESS_MAIN(TestJournalRecorder)
#include "tst_journalrecorder.moc"

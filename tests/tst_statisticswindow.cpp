#include "CountedLinkReading.h"
#include "FakeStatisticsSource.h"
#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "TrafficJournal.h"
#include "core/Account.h"
#include "core/AccountSession.h"
#include "core/TextRules.h"
#include "core/UsageStatistics.h"
#include "journal/CsvExport.h"
#include "journal/SqliteJournal.h"
#include "statistics/AccountStatisticsSource.h"
#include "statistics/ByteText.h"
#include "statistics/StatisticsLoader.h"
#include "statistics/StatisticsWindow.h"

#include <QChartView>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>

#include <limits>
#include <memory>
#include <optional>

// The statistics window over a real journal in a folder of the test's own.
class TestStatisticsWindow : public QObject
{
    Q_OBJECT

private slots:
    void showsTheStretches();
    void followsTheStretchBeingCounted();
    void showsWhatWasCharged();
    void chartSummary_data();
    void chartSummary();
    void fitsAScreen720PixelsHigh();
    void chartFollowsThePalette_data();
    void chartFollowsThePalette();
    void showsTheHistoryOnceTheJournalOpens();
    void showsTheCardFilesDaysAtTheFirstStart_data();
    void showsTheCardFilesDaysAtTheFirstStart();
    void cardTotalOfAWindowLeftOpen();
    void aNewCardBeforeTheFirstSaveLeavesTheOldCardItsDays();
    void aKillAfterTheStatisticsLosesNoSavedSecond();
    void cardFileAndJournalAgreeOverRandomRuns();
    void byteText_data();
    void byteText();
    void showsTheTraffic();
    void stretchesShowTheirBytes();
    void exportIsTheSources();
    void sourceAddsUpTheTraffic();
    void showsThePackage();
    void handWrittenCountsNeitherWrapNorSubtract();
    void bytesTheJournalRefusedAreCounted();
    void unusableModuleSaysWhyInRussian_data();
    void unusableModuleSaysWhyInRussian();
};

void TestStatisticsWindow::showsTheStretches()
{
    TempWorkDir dir;
    SqliteJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    ScriptedPlatform platform;
    AccountSession wired(platform);
    Account& account = wired.account();
    wired.recorder().setJournal(&journal);
    QVERIFY(account.start());
    const QDateTime now = QDateTime::currentDateTime();
    const QString card = account.cardMemory().cardKey();
    Stretch earlier {0, now.addSecs(-600), now.addSecs(-595), 5, "ppp0", card, now.date(), 0};
    Stretch later {0, now.addSecs(-100), now.addSecs(-97), 3, "wwan0", card, now.date(), 0};
    QVERIFY(journal.record(earlier));
    QVERIFY(journal.record(later));

    AccountStatisticsSource source(account, wired.recorder());
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Newest first.
    const QAbstractItemModel* model = window.stretchTable()->model();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("0:00:03"));
    QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("wwan0"));
    QCOMPARE(model->index(1, 2).data().toString(), QStringLiteral("0:00:05"));
    QList<qreal> bars = window.bars();
    QCOMPARE(bars.size(), 30);
    QVERIFY(qAbs(bars.last() - 8.0 / 3600.0) < 1e-9);
    // Every fifth day is named under its bar, today's last.
    QStringList days;
    for (int back = 25; back >= 0; back -= 5)
        days.append(now.date().addDays(-back).toString(QStringLiteral("dd.MM")));
    QCOMPARE(window.axisLabels(), days);
    // No card in this folder: nothing left to last.
    QCOMPARE(window.forecastLabel()->text(), QStringLiteral("На карте не осталось времени."));
    window.monthsButton()->setChecked(true);
    QCOMPARE(window.bars().size(), 12);
    QVERIFY(qAbs(window.bars().last() - 8.0 / 3600.0) < 1e-9);
    QCOMPARE(window.axisLabels().size(), 12);
    // A name under every month's bar, each its own.
    QCOMPARE(QSet<QString>(window.axisLabels().cbegin(), window.axisLabels().cend()).size(), 12);
    const QString shots = qEnvironmentVariable("QUELLORA_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        QTest::qWait(50);
        window.grab().save(QDir(shots).filePath(QStringLiteral("statistics-window-months.png")));
        window.daysButton()->setChecked(true);
        QTest::qWait(50);
        window.grab().save(QDir(shots).filePath(QStringLiteral("statistics-window.png")));
    }
    // The same stretches as CSV, oldest first.
    const QByteArray csv = CsvExport::csv(journal.stretches());
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.at(0),
             QByteArray("start,end,seconds,duration,interface,card,charged,rx_bytes,tx_bytes\r"));
    QVERIFY(lines.at(1).contains(",5,0:00:05,ppp0,"));
    QVERIFY(lines.at(2).contains(",3,0:00:03,wwan0,"));
    QVERIFY(lines.at(1).startsWith(earlier.start.toUTC().toString(Qt::ISODate).toUtf8()));
}

void TestStatisticsWindow::showsWhatWasCharged()
{
    TempWorkDir dir;
    SqliteJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    ScriptedPlatform platform;
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(putFile(" 1  0  0 \r\n\r\n"));
    const QDateTime now = QDateTime::currentDateTime();
    platform.m_now = now;
    QVERIFY(wired.account().start());
    const QString card = wired.account().cardMemory().cardKey();
    // 61 s online under whole minutes took two; an older card's day counts for it alone.
    Stretch minutes {0, now.addSecs(-100), now.addSecs(-39), 61, "ppp0", card, now.date(), 0, 120};
    Stretch older {0,      now.addDays(-3),       now.addDays(-3).addSecs(30), 30,
                   "ppp0", QStringLiteral("old"), now.addDays(-3).date(),      0,
                   30};
    QVERIFY(journal.record(older));
    QVERIFY(journal.record(minutes));
    QVERIFY(journal.recordCorrection({now.addSecs(-20), 3600, 2700, card}));

    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString shots = qEnvironmentVariable("QUELLORA_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        QTest::qWait(50);
        window.grab().save(QDir(shots).filePath(QStringLiteral("statistics-window-charged.png")));
    }
    QVERIFY(qAbs(window.bars().last() - 61.0 / 3600.0) < 1e-9);
    QVERIFY(qAbs(window.charged().last() - 120.0 / 3600.0) < 1e-9);
    QCOMPARE(window.charged().size(), window.bars().size());
    QVERIFY2(window.totalsLabel()->text().contains(QStringLiteral("Эта карта: 0:02:00")),
             qPrintable(window.totalsLabel()->text()));
    QVERIFY(window.correctionsLabel()->isVisible());
    QVERIFY2(window.correctionsLabel()->text().contains(QStringLiteral("с 1:00:00 на 0:45:00")),
             qPrintable(window.correctionsLabel()->text()));
    const QAbstractItemModel* model = window.stretchTable()->model();
    QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Списано"));
    QCOMPARE(model->index(0, 4).data().toString(), QStringLiteral("0:02:00"));
    QCOMPARE(model->index(1, 4).data().toString(), QStringLiteral("0:00:30"));
    const QList<QByteArray> lines = CsvExport::csv(journal.stretches()).split('\n');
    QVERIFY(lines.at(2).endsWith(",61,0:01:01,ppp0," + card.toUtf8() + ",120,0,0\r"));

    // A minute taken at the first second of a connection shows before any save.
    wired.account().preferences().tariff.perUnit = true;
    platform.m_connected = true;
    platform.m_now = now.addSecs(1);
    wired.account().poll();
    window.refresh();
    QVERIFY(qAbs(window.charged().last() - 180.0 / 3600.0) < 1e-9);
    QVERIFY(window.totalsLabel()->text().contains(QStringLiteral("Эта карта: 0:03:00")));
    QCOMPARE(model->index(0, 4).data().toString(), QStringLiteral("0:01:00"));
}

void TestStatisticsWindow::chartSummary_data()
{
    QTest::addColumn<QList<qint64>>("values");
    QTest::addColumn<bool>("monthly");
    QTest::addColumn<QString>("summary");
    QList<qint64> days(30, 0);
    QTest::newRow("nothing online") << days << false << QStringLiteral("30 дней: всего 0:00:00");
    // The row above keeps its own copy of the list, so changing it here leaves that row all zeros.
    // Index 29 is the day passed to the summary, 23.12, and index 5 lies 24 days earlier, 29.11.
    // The sum is 61 + 3723 + 3723 = 7507 s, or 2:05:07.
    days[29] = 61;
    days[5] = 3723;
    days[6] = 3723;
    // Of two equal days the earlier is named.
    QTest::newRow("days") << days << false
                          << QStringLiteral("30 дней: всего 2:05:07, больше всего 29.11 — 1:02:03");
    QList<qint64> months(12, 0);
    // Index 11 is the month of the given date, 12.2026. 45296 s is 12:34:56, and the 100 s of the
    // first month bring the total to 12:36:36.
    months[11] = 45296;
    months[0] = 100;
    QTest::newRow("months") << months << true
                            << QStringLiteral("12 месяцев: всего 12:36:36, больше всего 12.2026 — 12:34:56");
}

void TestStatisticsWindow::chartSummary()
{
    QFETCH(QList<qint64>, values);
    QFETCH(bool, monthly);
    QTEST(AccountStatisticsSource::chartSummary(values, monthly, QDate(2026, 12, 23)), "summary");
}

// With a panel and a title bar on a screen 720 pixels high, the window and everything in it still fit.
void TestStatisticsWindow::fitsAScreen720PixelsHigh()
{
    ScriptedPlatform platform;
    AccountSession wired(platform);
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    QVERIFY(window.minimumSizeHint().height() <= 720 - 40 - 30);
    QVERIFY(window.height() <= 720 - 40 - 30);
}

void TestStatisticsWindow::chartFollowsThePalette_data()
{
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("dark") << QColor(30, 30, 30) << QColor(230, 230, 230);
}

void TestStatisticsWindow::chartFollowsThePalette()
{
    QFETCH(QColor, base);
    QFETCH(QColor, text);
    ScriptedPlatform platform;
    AccountSession wired(platform);
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Window, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    window.setPalette(palette);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* chart = window.findChild<QChartView*>();
    QVERIFY(chart);
    // The chart's background, read off the screen in a corner where nothing is drawn on it.
    const QImage shown = chart->grab().toImage();
    QCOMPARE(shown.pixelColor(3, 3), base);
}

void TestStatisticsWindow::followsTheStretchBeingCounted()
{
    TempWorkDir dir;
    QVERIFY(putFile(" 5  0  0 \r\n\r\n"));
    SqliteJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    ScriptedPlatform platform;
    platform.m_now = QDateTime::currentDateTime();
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    const auto online = [&](int seconds) {
        platform.m_connected = true;
        for (int i = 0; i < seconds; ++i) {
            platform.m_now = platform.m_now.addSecs(1);
            wired.account().poll();
        }
    };
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QAbstractItemModel* model = window.stretchTable()->model();
    const auto today = [&] { return window.totalsLabel()->text().section(QStringLiteral("   "), 0, 0); };
    // Nothing written yet: the running stretch is shown all the same, in the totals and the table.
    online(6);
    window.refresh();
    QCOMPARE(today(), QStringLiteral("Сегодня: 0:00:06"));
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("0:00:06"));
    // A new card in the middle of the day adds to it.
    wired.account().newCard(1, 0, 0);
    online(4);
    window.refresh();
    QCOMPARE(today(), QStringLiteral("Сегодня: 0:00:10"));
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("0:00:04"));
    QCOMPARE(model->index(1, 2).data().toString(), QStringLiteral("0:00:06"));
    // Written at a checkpoint and counted on: the stretch's row grows, no row is added.
    online(Account::checkpointSeconds);
    online(5);
    window.refresh();
    QCOMPARE(today(), QStringLiteral("Сегодня: 0:01:15"));
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("0:01:09"));
    // What the journal holds of it is taken off the card once, not again from memory.
    QVERIFY2(qAbs(window.charged().last() - 75.0 / 3600.0) < 1e-9,
             qPrintable(QString::number(window.charged().last() * 3600.0)));
    // The window follows by itself, each second.
    online(1);
    QTRY_COMPARE_WITH_TIMEOUT(today(), QStringLiteral("Сегодня: 0:01:16"), 3000);
}

void TestStatisticsWindow::showsTheHistoryOnceTheJournalOpens()
{
    TempWorkDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime yesterday = now.addDays(-1);
    {
        // Years of stretches, the last of them yesterday.
        SqliteJournal past(path);
        for (int i = 40; i >= 2; --i) {
            const QDateTime start = now.addDays(-i * 30);
            Stretch stretch {0, start, start.addSecs(60), 60, "ppp0", QStringLiteral("old"), start.date(),
                             60};
            QVERIFY(past.record(stretch));
        }
        Stretch last {
            0, yesterday, yesterday.addSecs(720), 720, "ppp0", QStringLiteral("old"), yesterday.date(), 720};
        QVERIFY(past.record(last));
    }
    // Another program holds the journal as the program starts and opens the window at once (its menu
    // entry's «Статистика»): the journal is not open yet.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(path);
    QVERIFY(other.open());
    QSqlQuery hold(other);
    QVERIFY(hold.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
    QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(hold.exec(QStringLiteral("INSERT INTO days (day, seconds) VALUES ('2000-01-01', 1)")));
    SqliteJournal journal(path);
    journal.openInBackground();
    ScriptedPlatform platform;
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QAbstractItemModel* model = window.stretchTable()->model();
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    hold.finish();
    other.close();
    // Offline, nothing is written: the window follows the journal's opening by itself.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 40, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(window.bars().value(28) - 720.0 / 3600.0) < 1e-9, 3000);
    QVERIFY(window.totalsLabel()->text().contains(QStringLiteral("за 7 дней 0:01:42")));
}

void TestStatisticsWindow::showsTheCardFilesDaysAtTheFirstStart_data()
{
    QTest::addColumn<QString>("opening");
    QTest::newRow("journal opened at its first use") << QStringLiteral("first use");
    QTest::newRow("journal opened in the background") << QStringLiteral("background");
    QTest::newRow("journal written by another program as it opens") << QStringLiteral("locked");
}

// The first start with a card file that has days: the window, opened before anything is saved (its menu
// entry's «Статистика», offline), shows them, and the first save takes them in no second time.
void TestStatisticsWindow::showsTheCardFilesDaysAtTheFirstStart()
{
    QFETCH(QString, opening);
    TempWorkDir dir;
    const QDate today = QDate::currentDate();
    const auto row = [](const QDate& day, const QByteArray& used) {
        return day.toString(QStringLiteral("dd.MM.yy")).toLatin1() + '-' + used + '|';
    };
    QVERIFY(putFile(" 5  0  0 \r\n" + row(today.addDays(-3), " 0:30:00") + row(today.addDays(-1), " 1:00:00")
                    + row(today, " 0:10:00") + "\r\n"));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    SqliteJournal journal(path);
    QSqlDatabase other;
    std::optional<QSqlQuery> hold;
    if (opening == QStringLiteral("locked")) {
        // A journal left with no day by a run that ended before its first save, which another program
        // writes to while the window opens.
        QVERIFY(journal.isOpen());
        other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        hold.emplace(other);
        QVERIFY(hold->exec(QStringLiteral("BEGIN IMMEDIATE")));
    } else if (opening == QStringLiteral("background")) {
        journal.openInBackground();
    }
    ScriptedPlatform platform;
    platform.m_now = QDateTime::currentDateTime();
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto todayText = [&] { return window.totalsLabel()->text().section(QStringLiteral("   "), 0, 0); };
    if (hold) {
        QVERIFY(hold->exec(QStringLiteral("ROLLBACK")));
        hold.reset();
        other.close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(window.bars().value(28) - 1.0) < 1e-9, 3000);
    QVERIFY(qAbs(window.bars().value(26) - 0.5) < 1e-9);
    QCOMPARE(todayText(), QStringLiteral("Сегодня: 0:10:00"));
    QCOMPARE(journal.days().value(today.addDays(-1)), 3600);
    // The first save, a minute later, adds nothing to them.
    wired.account().save(Account::Reporting::Silent);
    window.refresh();
    QCOMPARE(journal.days().value(today.addDays(-1)), 3600);
    QCOMPARE(journal.days().value(today), 600);
    QVERIFY(qAbs(window.bars().value(28) - 1.0) < 1e-9);
    QCOMPARE(todayText(), QStringLiteral("Сегодня: 0:10:00"));
}

// The card's total that a window left open keeps between its refreshes is what a window opened anew
// walks all the days for: over ten years of days, a second card the same day, a correction, a checkpoint.
void TestStatisticsWindow::cardTotalOfAWindowLeftOpen()
{
    TempWorkDir dir;
    QVERIFY(putFile(" 5  0  0 \r\n\r\n"));
    SqliteJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    ScriptedPlatform platform;
    platform.m_now = QDateTime::currentDateTime();
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    const QString card = wired.account().cardMemory().cardKey();
    const QDate today = platform.m_now.date();
    QMap<QDate, qint32> years;
    for (int back = 3650; back > 0; --back)
        years.insert(today.addDays(-back), 600 + back % 97);
    QVERIFY(journal.importHistory(years, card));
    // Older days of another card, and today's first stretch of this one.
    for (int back = 3700; back > 3650; --back) {
        const QDateTime start(today.addDays(-back), QTime(9, 0));
        Stretch old {0, start, start.addSecs(60), 60, "ppp0", QStringLiteral("old"), start.date(), 0, 60};
        QVERIFY(journal.record(old));
    }
    const auto online = [&](int seconds) {
        platform.m_connected = true;
        for (int i = 0; i < seconds; ++i) {
            platform.m_now = platform.m_now.addSecs(1);
            wired.account().poll();
        }
    };
    const auto onCard = [](const StatisticsWindow& window) {
        return window.totalsLabel()
            ->text()
            .section(QStringLiteral("Эта карта: "), 1)
            .section(QLatin1Char('\n'), 0, 0);
    };
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    window.refresh();
    // The walk over every day, from what the journal holds and what memory holds beside it.
    const auto walked = [&] {
        QMap<QDate, qint32> charged = journal.chargedDays();
        QMap<QDate, QString> cards = journal.dayCards();
        QList<Stretch> live = wired.recorder().unwritten();
        if (wired.recorder().runningStretch())
            live.append(*wired.recorder().runningStretch());
        for (const Stretch& stretch : std::as_const(live)) {
            charged[stretch.day] += stretch.charged - stretch.chargedRecorded;
            if (!cards.contains(stretch.day))
                cards.insert(stretch.day, stretch.card);
        }
        UsageStatistics statistics(charged, cards, QDateTime::currentDateTime());
        statistics.setCharged(charged);
        return UsageStatistics::durationText(statistics.onCard(wired.account().cardMemory().cardKey()));
    };
    const auto same = [&](const char* when) {
        window.refresh();
        AccountStatisticsSource anewSource(wired.account(), wired.recorder());
        StatisticsWindow anew(anewSource);
        anew.refresh();
        QVERIFY2(onCard(window) == walked() && onCard(anew) == walked(),
                 qPrintable(QStringLiteral("%1: %2, anew %3, the walk %4")
                                .arg(QLatin1String(when), onCard(window), onCard(anew), walked())));
    };
    // The years taken in are this card's; the older card's days are not.
    qint64 taken = 0;
    for (const qint32 seconds : std::as_const(years))
        taken += seconds;
    QCOMPARE(onCard(window), UsageStatistics::durationText(taken));
    online(5);
    same("counting");
    wired.account().newCard(1, 0, 0);
    same("a new card");
    online(4);
    same("counting on the new card");
    wired.account().correctBalance(1800);
    online(3);
    same("after a correction");
    online(Account::checkpointSeconds);
    same("after a checkpoint");
    platform.m_connected = false;
    wired.account().poll();
    same("offline");
}

// The first start on a card file with days, and a new card bought before anything is saved (offline,
// nothing is): the days taken in after it are the old card's, not the time the new one has used.
void TestStatisticsWindow::aNewCardBeforeTheFirstSaveLeavesTheOldCardItsDays()
{
    TempWorkDir dir;
    const QDate today = QDate::currentDate();
    QVERIFY(putFile(" 5  0  0 \r\n" + today.addDays(-1).toString(QStringLiteral("dd.MM.yy")).toLatin1()
                    + "- 1:00:00|\r\n"));
    SqliteJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    ScriptedPlatform platform;
    platform.m_now = QDateTime::currentDateTime();
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    const QString oldCard = wired.account().cardMemory().cardKey();
    wired.account().newCard(3, 0, 0);
    QVERIFY(wired.account().cardMemory().cardKey() != oldCard);
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(journal.days().value(today.addDays(-1)), 3600, 3000);
    QCOMPARE(journal.dayCards().value(today.addDays(-1)), oldCard);
    window.refresh();
    QVERIFY2(window.totalsLabel()->text().contains(QStringLiteral("Эта карта: 0:00:00")),
             qPrintable(window.totalsLabel()->text()));
}

// The first start, online while another program writes to the journal: the save at the connection's end
// reaches the card file, not the journal. The statistics, opened once the journal is free, take the card
// file's days in; a kill follows. The next start finds a journal with days and takes nothing in: the
// seconds of that connection have to be in it already.
void TestStatisticsWindow::aKillAfterTheStatisticsLosesNoSavedSecond()
{
    TempWorkDir dir;
    const QDate today = QDate::currentDate();
    QVERIFY(putFile(" 5  0  0 \r\n" + today.addDays(-1).toString(QStringLiteral("dd.MM.yy")).toLatin1()
                    + "- 1:00:00|\r\n"));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    {
        SqliteJournal journal(path);
        QVERIFY(journal.isOpen());
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        std::optional<QSqlQuery> hold(std::in_place, other);
        QVERIFY(hold->exec(QStringLiteral("BEGIN IMMEDIATE")));
        ScriptedPlatform platform;
        platform.m_now = QDateTime(today, QTime(12, 0));
        AccountSession wired(platform);
        wired.recorder().setJournal(&journal);
        QVERIFY(wired.account().start());
        platform.m_connected = true;
        for (int second = 0; second < 5; ++second) {
            platform.m_now = platform.m_now.addSecs(1);
            wired.account().poll();
        }
        platform.m_connected = false;
        wired.account().poll();
        QVERIFY(hold->exec(QStringLiteral("ROLLBACK")));
        hold.reset();
        other.close();
        AccountStatisticsSource source(wired.account(), wired.recorder());
        StatisticsWindow window(source);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(journal.days().value(today.addDays(-1)), 3600, 3000);
        // Killed here: nothing more is saved or written.
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    SqliteJournal journal(path);
    ScriptedPlatform platform;
    platform.m_now = QDateTime(today, QTime(12, 1));
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    wired.account().save(Account::Reporting::Silent);
    QVERIFY(fileBytes().contains(today.toString(QStringLiteral("dd.MM.yy")).toLatin1() + "- 0:00:05|"));
    QCOMPARE(journal.days().value(today), 5);
    QCOMPARE(journal.days().value(today.addDays(-1)), 3600);
}

namespace {

// The card file's days, a day's rows added up.
QMap<QDate, qint64> cardFileDays()
{
    QMap<QDate, qint64> days;
    const QList<QByteArray> lines = fileBytes().split('\n');
    for (const QString& row : TextRules::historySplit(QString::fromLatin1(lines.value(1)).trimmed())) {
        const TextRules::RowReading reading = TextRules::readRow(row);
        const QDate day = Account::dayOf(row.left(8));
        if (day.isValid())
            days[day]
                += AccountState::totalSeconds(reading.usedHours, reading.usedMinutes, reading.usedSeconds);
    }
    return days;
}

} // namespace

// Random runs from a first start on a card file with days: counting, midnight, the statistics opened (which
// take the card file's days in early), saves, kills, ends and new cards in any order. After every save the
// journal holds each of the card file's days as the card file has it: none taken in twice, none lost; the
// days of cards gone before never change.
void TestStatisticsWindow::cardFileAndJournalAgreeOverRandomRuns()
{
    // A failure's seed, given back, repeats its run.
    const quint32 seed = qEnvironmentVariableIsSet("QUELLORA_SEED")
        ? qEnvironmentVariable("QUELLORA_SEED").toUInt()
        : QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    for (int round = 0; round < 6; ++round) {
        TempWorkDir dir;
        QDateTime clock(QDate::currentDate().addDays(-3), QTime(23, 58, 30));
        QByteArray rows;
        for (int back = 40; back >= 1; back -= 1 + int(random.bounded(5)))
            rows += clock.date().addDays(-back).toString(QStringLiteral("dd.MM.yy")).toLatin1()
                + "- 0:" + QByteArray::number(10 + random.bounded(50)) + ":0"
                + QByteArray::number(random.bounded(10)) + '|';
        if (random.bounded(2))
            rows += clock.date().toString(QStringLiteral("dd.MM.yy")).toLatin1() + "- 0:10:00|";
        QVERIFY(putFile(" 99  0  0 \r\n" + rows + "\r\n"));
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QSet<QDate> newCardDays;
        QMap<QDate, qint32> before;
        QMap<QDate, qint32> gone;
        std::unique_ptr<ScriptedPlatform> platform;
        std::unique_ptr<SqliteJournal> journal;
        std::unique_ptr<AccountSession> wired;
        const auto start = [&] {
            wired.reset();
            journal.reset();
            platform = std::make_unique<ScriptedPlatform>();
            platform->m_now = clock;
            journal = std::make_unique<SqliteJournal>(path);
            if (random.bounded(2))
                journal->openInBackground();
            wired = std::make_unique<AccountSession>(*platform);
            wired->recorder().setJournal(journal.get());
            return wired->account().start();
        };
        const auto check = [&](const char* step) {
            const QMap<QDate, qint64> card = cardFileDays();
            const QMap<QDate, qint32> days = journal->days();
            for (auto day = card.cbegin(); day != card.cend(); ++day) {
                const QByteArray what = QByteArray(step) + " " + day.key().toString(Qt::ISODate).toLatin1();
                // A new card's day holds the time the old card used on it as well.
                if (newCardDays.contains(day.key()))
                    QVERIFY2(days.value(day.key()) >= day.value(), what.constData());
                else
                    QVERIFY2(days.value(day.key()) == day.value(),
                             (what + " journal " + QByteArray::number(days.value(day.key())) + " card "
                              + QByteArray::number(day.value()))
                                 .constData());
            }
            // A day the card file lost with a new card keeps what it had then, and from the next check on
            // never changes.
            for (auto day = before.cbegin(); day != before.cend(); ++day) {
                if (card.contains(day.key()) || newCardDays.contains(day.key()))
                    continue;
                const QByteArray what
                    = QByteArray(step) + " gone " + day.key().toString(Qt::ISODate).toLatin1();
                if (gone.contains(day.key()))
                    QVERIFY2(days.value(day.key()) == gone.value(day.key()), what.constData());
                else
                    QVERIFY2(days.value(day.key()) >= day.value(), what.constData());
                gone.insert(day.key(), days.value(day.key()));
            }
            before = days;
        };
        // Another program writing to the journal, which then takes nothing.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(path);
        std::optional<QSqlQuery> hold;
        const auto letGo = [&] {
            if (hold) {
                QVERIFY(hold->exec(QStringLiteral("ROLLBACK")));
                hold.reset();
            }
        };
        const auto save = [&](const char* step) {
            journal->waitUntilReady(5000);
            wired->account().save(Account::Reporting::Silent);
            check(step);
        };
        QVERIFY(start());
        std::unique_ptr<AccountStatisticsSource> source;
        std::unique_ptr<StatisticsWindow> window;
        QByteArray trace;
        for (int step = 0; step < 40 && !QTest::currentTestFailed(); ++step) {
            const quint32 kind = random.bounded(9);
            trace += QByteArray::number(kind) + "@" + clock.toString(QStringLiteral("dd hh:mm:ss")).toLatin1()
                + " ";
            switch (kind) {
            case 0:
            case 1:
                for (int second = int(random.bounded(1, 100)); second > 0; --second) {
                    clock = clock.addSecs(1);
                    platform->m_now = clock;
                    platform->m_connected = true;
                    wired->account().poll();
                }
                break;
            case 2:
                clock = clock.addSecs(1);
                platform->m_now = clock;
                platform->m_connected = false;
                wired->account().poll();
                break;
            case 3:
                if (!window) {
                    source = std::make_unique<AccountStatisticsSource>(wired->account(), wired->recorder());
                    window = std::make_unique<StatisticsWindow>(*source);
                }
                window->refresh();
                break;
            case 4:
                save("save");
                break;
            case 5:
                // Killed: nothing saved beyond what was.
                window.reset();
                QVERIFY(start());
                save("after a kill");
                break;
            case 6:
                window.reset();
                wired->account().save(Account::Reporting::Silent);
                journal->waitUntilReady(5000);
                wired->recorder().writeBeforeEnd();
                QVERIFY(start());
                save("after an end");
                break;
            case 7:
                if (random.bounded(3) == 0) {
                    // The card file puts the new card's first row under the day last counted, which may
                    // be a day before the clock's.
                    newCardDays.insert(clock.date());
                    newCardDays.insert(Account::dayOf(wired->account().state().today));
                    wired->account().newCard(99, 0, 0);
                } else {
                    // Hours offline, or the last minutes of the day.
                    clock = random.bounded(2)
                        ? clock.addSecs(3600 * random.bounded(1, 5))
                        : QDateTime(clock.date(), QTime(23, 59, int(random.bounded(60))));
                }
                break;
            case 8:
                // The statistics opened while another program writes to the journal, which lets go before
                // anything is saved: a journal that misses a save is short after a kill in any run.
                if (QFileInfo::exists(path) && other.open()) {
                    hold.emplace(other);
                    QVERIFY(hold->exec(QStringLiteral("BEGIN IMMEDIATE")));
                }
                if (!window) {
                    source = std::make_unique<AccountStatisticsSource>(wired->account(), wired->recorder());
                    window = std::make_unique<StatisticsWindow>(*source);
                }
                window->refresh();
                letGo();
                break;
            }
        }
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        window.reset();
        if (!QTest::currentTestFailed())
            save("last");
        if (QTest::currentTestFailed())
            qInfo("round %d of seed %u: %s", round, seed, trace.constData());
    }
}

void TestStatisticsWindow::showsThePackage()
{
    TempWorkDir dir;
    QVERIFY(putFile(" 2  0  0 \r\n\r\n"));
    SqliteJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    ScriptedPlatform platform;
    const QDateTime now = QDateTime::currentDateTime();
    platform.m_now = now;
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.start());
    AccountStatisticsSource source(wired.account(), wired.recorder(), &wired.package());
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // No package: nothing of it.
    QVERIFY(!window.packageLabel()->isVisible());

    Package package;
    package.volume = 5'000'000;
    package.validDate = now.date().addDays(9);
    wired.setPackage(package);
    QTRY_VERIFY(window.packageLabel()->isVisible());
    const QStringList lines = window.packageLabel()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Трафик пакета: израсходовано 0 КБ, осталось 5 МБ из 5 МБ"));
    QCOMPARE(lines.value(1),
             QStringLiteral("Пакет действует по %1 включительно, дней осталось: 10")
                 .arg(package.validDate.toString(QStringLiteral("dd.MM.yyyy"))));
    // Two hours and 5 МБ over ten days, nothing used yet.
    QCOMPARE(lines.value(2), QStringLiteral("Можно в день: 0:12:00, 500 КБ"));
    QCOMPARE(lines.value(3), QStringLiteral("Сегодня: 0:00:00 из 0:12:00, 0 КБ из 500 КБ"));
    QCOMPARE(lines.size(), 5);

    // Ended, it says so and divides nothing.
    wired.correctVolumeLeft(0);
    QTRY_VERIFY(window.packageLabel()->text().endsWith(QStringLiteral("Трафик пакета израсходован.")));
    QCOMPARE(window.packageLabel()->text().split(QLatin1Char('\n')).size(), 3);
}

QTEST_MAIN(TestStatisticsWindow)
namespace {

// The day as the window's totals and bars see it: with the hour fixed, a run at midnight would split it.
StatisticsFigures trafficFigures(const QDate& today, bool monthly)
{
    StatisticsFigures figures;
    figures.now = QDateTime(today, QTime(12, 0));
    const int bars = monthly ? 12 : 30;
    figures.counted = QList<qint64>(bars, 0);
    figures.charged = QList<qint64>(bars, 0);
    figures.received = QList<qint64>(bars, 0);
    figures.sent = QList<qint64>(bars, 0);
    figures.countedSummary = QStringLiteral("время");
    figures.received[bars - 1] = 1500000;
    figures.sent[bars - 1] = 250000;
    figures.received[bars - 3] = 999;
    figures.sent[0] = 2000000000;
    figures.receivedToday = 1500000;
    figures.sentToday = 250000;
    figures.receivedWeek = 1500999;
    figures.sentWeek = 250000;
    figures.receivedMonth = 1500999;
    figures.sentMonth = 250000;
    // The kernel's bytes: one name is no UTF-8 at all.
    figures.interfacesThisMonth = {{"wlan0", 1400000, 200000}, {"ppp\xff\x01", 100999, 50000}};
    return figures;
}

} // namespace

void TestStatisticsWindow::byteText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    const auto text = [](const char16_t* written) { return QString::fromUtf16(written); };
    QTest::newRow("nothing") << qint64(0) << text(u"0\u00a0байт");
    QTest::newRow("below a kilobyte") << qint64(999) << text(u"999\u00a0байт");
    QTest::newRow("a kilobyte, decimal") << qint64(1000) << text(u"1,0\u00a0КБ");
    QTest::newRow("rounded down") << qint64(1049) << text(u"1,0\u00a0КБ");
    QTest::newRow("rounded up") << qint64(1050) << text(u"1,1\u00a0КБ");
    QTest::newRow("just below what rounds to a megabyte") << qint64(999949) << text(u"999,9\u00a0КБ");
    QTest::newRow("rounds to a megabyte, not 1000 КБ") << qint64(999950) << text(u"1,0\u00a0МБ");
    QTest::newRow("one and a half megabytes") << qint64(1500000) << text(u"1,5\u00a0МБ");
    QTest::newRow("a gigabyte") << qint64(1000000000) << text(u"1,0\u00a0ГБ");
    QTest::newRow("a terabyte, in gigabytes") << qint64(1000000000000) << text(u"1\u00a0000,0\u00a0ГБ");
    QTest::newRow("the counters' largest")
        << std::numeric_limits<qint64>::max() << text(u"9\u00a0223\u00a0372\u00a0036,9\u00a0ГБ");
    QTest::newRow("below zero, as nothing") << qint64(-5) << text(u"0\u00a0байт");
}

void TestStatisticsWindow::byteText()
{
    QFETCH(qint64, bytes);
    QTEST(ByteText::text(bytes), "text");
}

// The switch puts the bytes in the chart's place, received and sent stacked, with the totals, the units
// said, and the interfaces; back on the time, the chart is the time's again.
void TestStatisticsWindow::showsTheTraffic()
{
    FakeStatisticsSource source;
    const QDate today(2026, 12, 23);
    source.days = trafficFigures(today, false);
    source.months = trafficFigures(today, true);
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.timeButton()->accessibleName(), QStringLiteral("График: время"));
    QCOMPARE(window.trafficButton()->accessibleName(), QStringLiteral("График: трафик"));
    QVERIFY(window.timeButton()->isChecked());
    QVERIFY(!window.trafficLabel());
    QVERIFY(!window.interfaceTable());
    QCOMPARE(window.chartView()->accessibleName(), QStringLiteral("время"));
    const QList<qreal> timeBars = window.bars();

    window.trafficButton()->click();
    QCOMPARE(window.receivedBars(), source.days.received);
    QCOMPARE(window.sentBars(), source.days.sent);
    QCOMPARE(window.chartView()->accessibleName(),
             QStringLiteral("30 дней: принято 1,5\u00a0МБ, передано 2,0\u00a0ГБ"));
    const auto* axis
        = qobject_cast<const QValueAxis*>(window.chartView()->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(axis);
    QCOMPARE(axis->titleText(), QStringLiteral("ГБ"));
    QVERIFY(window.trafficLabel()->isVisible());
    const QString totals = window.trafficLabel()->text();
    QVERIFY2(totals.startsWith(QStringLiteral("Трафик сегодня: принято 1,5\u00a0МБ, передано 250,0\u00a0КБ")),
             qPrintable(totals));
    QVERIFY2(totals.contains(QStringLiteral("Месяц: принято 1,5\u00a0МБ, передано 250,0\u00a0КБ")),
             qPrintable(totals));
    QVERIFY(totals.contains(QStringLiteral("1 МБ = 1 000 000 байт")));
    // The time's own line is as it was.
    QVERIFY(window.totalsLabel()->isVisible());

    QTableWidget* interfaces = window.interfaceTable();
    QVERIFY(interfaces->isVisible());
    QCOMPARE(interfaces->accessibleName(), QStringLiteral("Трафик по интерфейсам за месяц"));
    QCOMPARE(interfaces->rowCount(), 2);
    QCOMPARE(interfaces->item(0, 0)->text(), QStringLiteral("wlan0"));
    QCOMPARE(interfaces->item(0, 1)->text(), QStringLiteral("1,4\u00a0МБ"));
    QCOMPARE(interfaces->item(0, 2)->text(), QStringLiteral("200,0\u00a0КБ"));
    QCOMPARE(interfaces->item(1, 0)->text(), QStringLiteral("ppp\\xff\\x01"));
    QCOMPARE(interfaces->item(1, 1)->text(), QStringLiteral("101,0\u00a0КБ"));

    // The months' traffic, and the time again.
    window.monthsButton()->click();
    QCOMPARE(window.receivedBars(), source.months.received);
    QCOMPARE(window.chartView()->accessibleName(),
             QStringLiteral("12 месяцев: принято 1,5\u00a0МБ, передано 2,0\u00a0ГБ"));
    QCOMPARE(window.axisLabels().size(), 12);
    window.daysButton()->click();
    window.timeButton()->click();
    QCOMPARE(window.bars(), timeBars);
    QCOMPARE(window.chartView()->accessibleName(), QStringLiteral("время"));
    QVERIFY(!window.trafficLabel()->isVisible());
    QVERIFY(!window.interfaceTable()->isVisible());
    const auto visibleSeries = [&window] {
        int shown = 0;
        for (const QAbstractSeries* each : window.chartView()->chart()->series())
            shown += each->isVisible() ? 1 : 0;
        return shown;
    };
    // The bars and the line of what was charged; the traffic's stack is hidden.
    QCOMPARE(visibleSeries(), 2);
    window.trafficButton()->click();
    QCOMPARE(visibleSeries(), 1);
}

void TestStatisticsWindow::stretchesShowTheirBytes()
{
    FakeStatisticsSource source;
    source.days = trafficFigures(QDate::currentDate(), false);
    const QDateTime now = QDateTime::currentDateTime();
    Stretch stretch {0, now.addSecs(-60), now, 60, "wwan0", QStringLiteral("card"), now.date(), 0};
    stretch.received = 1500000;
    stretch.sent = 999;
    source.live = {stretch};
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QAbstractItemModel* model = window.stretchTable()->model();
    QCOMPARE(model->columnCount(), 7);
    QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("Принято"));
    QCOMPARE(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Передано"));
    QCOMPARE(model->index(0, 5).data().toString(), QStringLiteral("1,5\u00a0МБ"));
    QCOMPARE(model->index(0, 6).data().toString(), QStringLiteral("999\u00a0байт"));
    // The running stretch's bytes grow each second, in their row.
    source.live[0].received = 2500000;
    window.refresh();
    QCOMPARE(model->index(0, 5).data().toString(), QStringLiteral("2,5\u00a0МБ"));
    // They stand in the table with the traffic's chart, and leave it with the time's, which the window
    // opens with; shown, none is cut or behind a scroll bar.
    QVERIFY(window.stretchTable()->isColumnHidden(5));
    QVERIFY(window.stretchTable()->isColumnHidden(6));
    window.trafficButton()->click();
    QVERIFY(!window.stretchTable()->isColumnHidden(5));
    QVERIFY(!window.stretchTable()->isColumnHidden(6));
    QVERIFY(!window.stretchTable()->horizontalScrollBar()->isVisible());
    window.timeButton()->click();
    QVERIFY(window.stretchTable()->isColumnHidden(5));
}

// The window writes no file of its own: the program's export does, with the program's careful write and
// its descriptors held back, and what it says of a failure is shown.
void TestStatisticsWindow::exportIsTheSources()
{
    FakeStatisticsSource source;
    source.days = trafficFigures(QDate::currentDate(), false);
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.exportCsvTo(QStringLiteral("/tmp/a.csv"));
    QCOMPARE(source.exported, QStringList {QStringLiteral("/tmp/a.csv")});
    source.exportCause = QStringLiteral("нет места на диске");
    window.exportCsvTo(QStringLiteral("/tmp/b.csv"));
    QCOMPARE(window.forecastLabel()->text(),
             QStringLiteral("Файл /tmp/b.csv не записан: нет места на диске"));
}

// The program's source over a journal with bytes: the days' bars, the totals of today, the week and the
// month, what memory holds of a stretch the journal has no row of, and the month's interfaces, read again
// only when the journal was written.
void TestStatisticsWindow::sourceAddsUpTheTraffic()
{
    ScriptedPlatform platform;
    AccountSession wired(platform);
    TrafficJournal journal;
    wired.recorder().setJournal(&journal);
    // A week ago is never this week; 400 days ago is before the twelve months.
    const QDate today = QDate::currentDate();
    const QDate monthStart(today.year(), today.month(), 1);
    journal.days.received = {{today, 1000}, {today.addDays(-7), 20}, {today.addDays(-400), 300}};
    journal.days.sent = {{today, 4000}};
    journal.interfaces = {{"wlan0", 1320, 54000}};
    AccountStatisticsSource source(wired.account(), wired.recorder());

    StatisticsFigures figures = source.figures(false, true);
    QCOMPARE(figures.receivedToday, 1000);
    QCOMPARE(figures.sentToday, 4000);
    QCOMPARE(figures.receivedWeek, 1000);
    QCOMPARE(figures.sentWeek, 4000);
    QCOMPARE(figures.receivedMonth, today.addDays(-7) >= monthStart ? 1020 : 1000);
    QCOMPARE(figures.sentMonth, 4000);
    QCOMPARE(figures.received.size(), 30);
    QCOMPARE(figures.received.last(), 1000);
    QCOMPARE(figures.received.at(22), 20);
    QCOMPARE(figures.sent.at(22), 0);
    figures = source.figures(true, true);
    QCOMPARE(figures.received.size(), 12);
    qint64 year = 0;
    for (const qint64 month : figures.received)
        year += month;
    QCOMPARE(year, 1020);
    QCOMPARE(figures.received.last(), figures.receivedMonth);
    QCOMPARE(figures.interfacesThisMonth, journal.interfaces);
    QCOMPARE(journal.asked, (QList<std::pair<QDate, QDate>> {{monthStart, today}}));
    // The time's view does not ask for them at all.
    QVERIFY(source.figures(false, false).interfacesThisMonth.isEmpty());
    QCOMPARE(journal.asked.size(), 1);
    // Unchanged, the month's interfaces are not asked again each second.
    source.figures(false, true);
    QCOMPARE(journal.asked.size(), 1);
    ++journal.writes;
    source.figures(false, true);
    QCOMPARE(journal.asked.size(), 2);
}

// A journal written by hand may hold bytes near the most 64 bits hold, or below zero: the sums stay at the
// most rather than wrapping to nothing, and a count below zero takes nothing from the others.
void TestStatisticsWindow::handWrittenCountsNeitherWrapNorSubtract()
{
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    constexpr qint64 half = qint64(1) << 62;
    ScriptedPlatform platform;
    AccountSession wired(platform);
    TrafficJournal journal;
    wired.recorder().setJournal(&journal);
    const QDate today = QDate::currentDate();
    const QDate longAgo = QDate(today.year(), today.month(), 1).addMonths(-11);
    journal.days.received = {{longAgo, half}, {longAgo.addDays(1), half}, {today, most - 10}};
    journal.days.sent = {{longAgo, -5000}, {longAgo.addDays(1), 3000}, {today, -7}};
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsFigures figures = source.figures(true, true);
    QCOMPARE(figures.received.first(), most);
    QCOMPARE(figures.sent.first(), 3000);
    QCOMPARE(figures.received.last(), most - 10);
    QCOMPARE(figures.sent.last(), 0);
    figures = source.figures(false, true);
    QCOMPARE(figures.sent.last(), 0);
    QCOMPARE(figures.receivedMonth, most - 10);

    FakeStatisticsSource shown;
    shown.days = trafficFigures(today, false);
    shown.days.received[0] = half;
    shown.days.received[1] = half;
    shown.days.sent = QList<qint64>(30, 0);
    shown.days.sent[0] = -5000;
    shown.days.sent[1] = 3000;
    // A day's received and sent stand stacked in one bar.
    shown.days.received[2] = most - 10;
    shown.days.sent[2] = 100;
    StatisticsWindow window(shown);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.trafficButton()->click();
    QCOMPARE(window.chartView()->accessibleName(),
             QStringLiteral("30 дней: принято %1, передано 3,1\u00a0КБ").arg(ByteText::text(most)));
    const auto* axis
        = qobject_cast<const QValueAxis*>(window.chartView()->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(axis);
    QCOMPARE(axis->titleText(), QStringLiteral("ГБ"));
    QVERIFY2(axis->max() > 9e9, qPrintable(QString::number(axis->max())));
}

namespace {

// Takes the first write of a stretch, as a journal does, and refuses every later one, as a locked one does.
class RefusingJournal : public TrafficJournal
{
public:
    bool record(Stretch& stretch) override
    {
        if (stretch.id != 0)
            return false;
        stretch.id = 1;
        stretch.recorded = stretch.seconds;
        stretch.chargedRecorded = stretch.charged;
        stretch.receivedRecorded = stretch.received;
        stretch.sentRecorded = stretch.sent;
        days.received[stretch.day] = stretch.received;
        days.sent[stretch.day] = stretch.sent;
        ++writes;
        return true;
    }
};

// One link's counters, read at each checkpoint.
class CountingProbe : public TrafficProbe
{
public:
    QList<LinkSample> linkSamples(bool) override { return {countedLinkReading(7, "ppp0", received, sent)}; }
    quint64 received = 0;
    quint64 sent = 0;
};

} // namespace

// The bytes of a stretch the journal took once and then refused stand in today's traffic, as its seconds
// stand in today's time.
void TestStatisticsWindow::bytesTheJournalRefusedAreCounted()
{
    TempWorkDir dir;
    QVERIFY(putFile(" 5  0  0 \r\n\r\n"));
    ScriptedPlatform platform;
    platform.m_now = QDateTime(QDate::currentDate(), QTime(9, 0));
    CountingProbe probe;
    AccountSession wired(platform);
    wired.account().setTrafficProbe(&probe);
    RefusingJournal journal;
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    const auto online = [&](int seconds) {
        platform.m_connected = true;
        for (int i = 0; i < seconds; ++i) {
            platform.m_now = platform.m_now.addSecs(1);
            platform.m_monotonic += 1000;
            probe.received += 1000;
            probe.sent += 10;
            wired.account().poll();
        }
    };
    online(130);
    const auto running = wired.recorder().runningStretch();
    QVERIFY(running);
    QCOMPARE(running->id, 1);
    QVERIFY2(running->received > running->receivedRecorded,
             qPrintable(QStringLiteral("%1 %2").arg(running->received).arg(running->receivedRecorded)));
    AccountStatisticsSource source(wired.account(), wired.recorder());
    const StatisticsFigures figures = source.figures(false, true);
    QCOMPARE(figures.receivedToday, running->received);
    QCOMPARE(figures.sentToday, running->sent);
    QCOMPARE(figures.received.last(), running->received);
}

void TestStatisticsWindow::unusableModuleSaysWhyInRussian_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no file") << QStringLiteral("missing");
    QTest::newRow("a text at the module's path") << QStringLiteral("text");
    QTest::newRow("a module of the interface before") << QStringLiteral("older");
}

// Whatever lies at the module's path, the loader makes no window and says why in Russian, the path aside.
void TestStatisticsWindow::unusableModuleSaysWhyInRussian()
{
    QFETCH(QString, kind);
    TempWorkDir folder;
    QString path = QDir::current().filePath(QStringLiteral("quellora-statistics.so"));
    if (kind == QStringLiteral("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    } else if (kind == QStringLiteral("older")) {
        path = QStringLiteral(FAKE_OLDER_STATISTICS_MODULE);
    }
    FakeStatisticsSource source;
    StatisticsLoader loader(path);
    QWidget parent;
    QVERIFY(!loader.createWindow(source, &parent));
    QVERIFY(parent.children().isEmpty());
    const QString error = loader.errorString();
    QString words = error;
    words.remove(path);
    words.remove(QFileInfo(path).canonicalFilePath());
    // The names of things are no words to translate.
    words.remove(QStringLiteral("ELF"));
    words.remove(QStringLiteral("Qt"));
    QVERIFY2(!words.trimmed().isEmpty(), qPrintable(error));
    for (const QChar letter : words)
        QVERIFY2(!(letter >= u'a' && letter <= u'z') && !(letter >= u'A' && letter <= u'Z'),
                 qPrintable(error));
    if (kind == QStringLiteral("older"))
        QCOMPARE(error, QStringLiteral("это не модуль статистики: ") + path);
    // Asked again, it says the same and still makes nothing.
    QVERIFY(!loader.createWindow(source, &parent));
    QCOMPARE(loader.errorString(), error);
}

#include "tst_statisticswindow.moc"

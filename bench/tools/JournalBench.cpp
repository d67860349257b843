// The journal's costs with years of use, each against a yardstick measured in the same run, interleaved:
// the first journal write on the poll's thread, a checkpoint's write, the one-second poll, the statistics
// window's opening and its refresh each second, and the export against sqlite3 -csv of the same rows.
// Prints the samples (seconds) as one JSON object per journal size; bench/journal.py makes the rows.
#include "ScriptedPlatform.h"
#include "core/AccountSession.h"
#include "journal/SqliteJournal.h"
#include "statistics/AccountStatisticsSource.h"
#include "statistics/StatisticsWindow.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

using Samples = std::map<std::string, std::vector<double>>;

// Each sample passes through here, so all figures in the JSON are in seconds; nanoseconds keep
// calls far shorter than a millisecond apart.
double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Years of use as a long use leaves them: perDay stretches a day, each day's total their sum.
void fill(const QString& path, int years, int perDay)
{
    {
        // The raw inserts below name the tables stretches and days without creating them, so the
        // journal class must have made them by the end of this block. Its own scope ends the
        // journal before the second connection starts writing.
        SqliteJournal journal(path);
        journal.isEmpty();
    }
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        database.setDatabaseName(path);
        database.open();
        // One transaction holds all the rows: at 100 years and ten stretches a day that is 365,000
        // stretches and 36,500 days, and a commit for each would take far longer than the
        // measuring.
        database.transaction();
        QSqlQuery stretch(database);
        stretch.prepare(QStringLiteral("INSERT INTO stretches (start, end, seconds, interface, card, day) "
                                       "VALUES (?, ?, ?, ?, ?, ?)"));
        QSqlQuery day(database);
        day.prepare(QStringLiteral("INSERT INTO days (day, seconds, imported, card) VALUES (?, ?, 0, ?)"));
        const QDate today = QDate::currentDate();
        // A year counts as 365 days, so 10 years make 3,650. The loop stops at 1, which is
        // yesterday: today stays empty for the stretches that the measurements write.
        for (int back = years * 365; back > 0; --back) {
            const QDate date = today.addDays(-back);
            // A new card every 30 days: back 59 to 30 give card-1, and the last 29 days give
            // card-0, the card that todaysStretch goes on with.
            const QString card = QStringLiteral("card-%1").arg(back / 30);
            qint64 total = 0;
            for (int i = 0; i < perDay; ++i) {
                // One stretch an hour from 08:00, so perDay can be at most 16 before the hour
                // passes 23. Ten stretches run from 08:00 to 17:00 and last 600 to 609 seconds,
                // which makes the day's total 6,045.
                const QDateTime start(date, QTime(8 + i, 0));
                // Start and end are stored in UTC while the day column keeps the local date, so
                // near midnight in UTC the two may name different dates. The values are bound by
                // position and must follow the column order of the prepared statement.
                stretch.addBindValue(start.toUTC().toString(Qt::ISODate));
                stretch.addBindValue(start.addSecs(600 + i).toUTC().toString(Qt::ISODate));
                stretch.addBindValue(600 + i);
                stretch.addBindValue(QByteArray("ppp0"));
                stretch.addBindValue(card);
                stretch.addBindValue(date.toString(Qt::ISODate));
                stretch.exec();
                total += 600 + i;
            }
            day.addBindValue(date.toString(Qt::ISODate));
            day.addBindValue(total);
            day.addBindValue(card);
            day.exec();
        }
        database.commit();
        database.close();
    }
    // Qt wants a connection's name removed only once no QSqlDatabase or QSqlQuery uses it, hence
    // the block above, which ends their lives first.
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// An account online from now on a card of 1,000 hours, writing the journal.
struct Online
{
    explicit Online(Journal& journal)
        : wired(platform)
    {
        // The scripted platform is connected and has its time before the account starts, and the
        // recorder has its journal by then too, so nothing is counted before there is a place to
        // write it.
        platform.m_connected = true;
        platform.m_now = QDateTime::currentDateTime();
        wired.recorder().setJournal(&journal);
        wired.account().start();
        wired.account().newCard(1000, 0, 0);
    }
    // The platform must stay declared before the session: wired is built on a reference to it and
    // has to be destroyed first.
    ScriptedPlatform platform;
    AccountSession wired;
};

// Opened as the program opens it: checked on a thread of its own, then ready.
void openAsTheProgramDoes(SqliteJournal& journal)
{
    // Returns only when the journal reports itself open, so what a caller times afterwards does
    // not include the check.
    journal.openInBackground();
    while (!journal.isOpen())
        QThread::msleep(1);
}

// A stretch of no length that begins now. The callers set its seconds: firstWrite puts 1, and the
// checkpoint loop counts them up.
Stretch todaysStretch()
{
    Stretch stretch;
    stretch.start = QDateTime::currentDateTime();
    stretch.end = stretch.start;
    stretch.interface = "ppp0";
    stretch.card = QStringLiteral("card-0");
    stretch.day = QDate::currentDate();
    return stretch;
}

// The first write of a run: the longest call on the poll's thread until one went through.
double firstWrite(const QString& path, bool background)
{
    // A new journal object for each call, so that opening and checking the file are part of what
    // is measured, wherever they run.
    SqliteJournal journal(path);
    if (background)
        journal.openInBackground();
    Stretch stretch = todaysStretch();
    stretch.seconds = 1;
    double longest = 0;
    // Refused attempts count towards the longest call as well, since the poll's thread would wait
    // for them too. With the pauses, 100,000 attempts last at least 20 seconds; after that the
    // result is -1, which lands among the samples as it is.
    for (int attempt = 0; attempt < 100000; ++attempt) {
        QElapsedTimer timer;
        timer.start();
        const bool written = journal.record(stretch);
        longest = std::max(longest, seconds(timer));
        if (written)
            return longest;
        // The poll comes again a second later; the bench asks sooner.
        QThread::usleep(200);
    }
    return -1;
}

// A bare SQLite transaction of one row: what any write costs on this disk.
class BareWrites
{
public:
    // The connection lives in Qt's registry under the name "bare" and write fetches it from there,
    // so only one object of this class may exist at a time.
    explicit BareWrites(const QString& path)
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        database.setDatabaseName(path);
        database.open();
        QSqlQuery query(database);
        // With a write-ahead log and synchronous at NORMAL, a commit appends to the log without
        // waiting for a disk sync each time; the syncs come with SQLite's own checkpoints.
        query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, v INTEGER)"));
    }
    ~BareWrites() { QSqlDatabase::removeDatabase(QStringLiteral("bare")); }
    double write(int value)
    {
        QSqlDatabase database = QSqlDatabase::database(QStringLiteral("bare"));
        QElapsedTimer timer;
        timer.start();
        database.transaction();
        QSqlQuery query(database);
        // The row is always the one with id 1, so the table never grows and the last write costs
        // what the first did. Preparing the statement is inside the time.
        query.prepare(QStringLiteral("INSERT OR REPLACE INTO t (id, v) VALUES (1, ?)"));
        query.addBindValue(value);
        query.exec();
        database.commit();
        return seconds(timer);
    }
};

// From the window's making to its first picture: make builds it.
double openedAndDrawn(const std::function<QWidget*()>& make)
{
    QElapsedTimer timer;
    timer.start();
    QWidget* window = make();
    window->show();
    // Waiting runs the event loop, so the window's delayed layout and show events fall within the
    // time.
    const bool exposed = QTest::qWaitForWindowExposed(window);
    // Grabbing renders the whole window into a pixmap, so the painting is paid for before the
    // clock is read, even on a platform without a screen.
    window->grab();
    const double elapsed = seconds(timer);
    // The window that make returned belongs to this function, and its destruction is left out of
    // the time. A window never exposed gives -1.
    delete window;
    return exposed ? elapsed : -1;
}

// A window with a chart of 30 bars and an empty table: what a statistics window costs without the journal.
QWidget* bareChartWindow()
{
    auto* window = new QWidget;
    auto* set = new QBarSet(QStringLiteral("bars"));
    for (int i = 0; i < 30; ++i)
        set->append(i % 7);
    auto* series = new QBarSeries;
    series->append(set);
    auto* chart = new QChart;
    chart->addSeries(series);
    // The axes are derived from the series already in the chart, so this has to follow addSeries.
    chart->createDefaultAxes();
    auto* layout = new QVBoxLayout(window);
    // The view takes the chart, as the chart took the series and the series the set; deleting the
    // window frees them all.
    layout->addWidget(new QChartView(chart, window));
    layout->addWidget(new QLabel(QStringLiteral("Сегодня: 0:00:00"), window));
    layout->addWidget(new QTableView(window), 1);
    window->resize(640, 720);
    return window;
}

double runProcess(const QString& program, const QStringList& arguments, const QString& output,
                  const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Output goes straight to a file, overwritten on each run, so this process spends no time
    // reading it. Standard error stays readable for the message below.
    process.setStandardOutputFile(output);
    QElapsedTimer timer;
    // The clock starts before the launch: process start-up counts for the export and for sqlite3
    // alike. A run over 120 seconds or with a non-zero exit code gives -1.
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return -1;
    }
    return seconds(timer);
}

Samples measure(const QString& folder, int years, const QString& program, int runs)
{
    Samples samples;
    const QString data = QDir(folder).filePath(QStringLiteral("data"));
    // The folder data is later given to the program as XDG_DATA_HOME, so the journal must lie at
    // this path beneath it for the export to read these rows.
    const QString path = QDir(data).filePath(QStringLiteral("quellora/journal.sqlite"));
    QDir().mkpath(QFileInfo(path).path());
    fill(path, years, 10);

    for (int run = 0; run < runs; ++run) {
        samples["first write, checked off the poll's thread"].push_back(firstWrite(path, true));
        samples["first write, checked on the poll's thread"].push_back(firstWrite(path, false));
    }

    {
        // This block closes its journal before the one for the polls is opened on the same file.
        SqliteJournal journal(path);
        openAsTheProgramDoes(journal);
        BareWrites bare(QDir(folder).filePath(QStringLiteral("bare.sqlite")));
        Stretch open = todaysStretch();
        for (int i = 0; i < 200; ++i) {
            // The same stretch grows at each step, with its start unchanged, as a checkpoint of a
            // running stretch does. The bare write follows at once, so a slow spell of the disk
            // falls on both.
            ++open.seconds;
            open.end = open.end.addSecs(60);
            QElapsedTimer timer;
            timer.start();
            journal.record(open);
            samples["checkpoint write"].push_back(seconds(timer));
            samples["bare one-row transaction"].push_back(bare.write(i));
        }
    }

    // Declared before the session and the sources that use it, so it outlives them; it stays open
    // through the export runs too.
    SqliteJournal journal(path);
    openAsTheProgramDoes(journal);
    Online online(journal);
    ScriptedPlatform& platform = online.platform;
    AccountSession& wired = online.wired;
    ScriptedPlatform barePlatform;
    barePlatform.m_connected = true;
    // An account with no session around it: no recorder, no journal, only the counting of the
    // card.
    Account bareAccount(barePlatform);
    bareAccount.start();
    bareAccount.newCard(1000, 0, 0);
    for (int i = 0; i < 600; ++i) {
        // Time is scripted: each poll finds the clock one second on, so 600 polls count ten
        // minutes without waiting for them. The step is made outside the timing.
        platform.m_now = platform.m_now.addSecs(1);
        QElapsedTimer timer;
        timer.start();
        wired.account().poll();
        samples["poll with the journal and the warnings"].push_back(seconds(timer));
        barePlatform.m_now = barePlatform.m_now.addSecs(1);
        timer.restart();
        bareAccount.poll();
        samples["poll of the card alone"].push_back(seconds(timer));
    }

    // A fresh source for each window, as the program gives each window its own.
    std::unique_ptr<AccountStatisticsSource> source;
    for (int run = 0; run < runs; ++run) {
        samples["statistics window opened and drawn"].push_back(openedAndDrawn([&wired, &source] {
            // Replacing the source here is sound because openedAndDrawn has already deleted the
            // previous window, which referred to the old one.
            source = std::make_unique<AccountStatisticsSource>(wired.account(), wired.recorder());
            return new StatisticsWindow(*source);
        }));
        samples["bare chart window opened and drawn"].push_back(openedAndDrawn(bareChartWindow));
    }

    {
        // The refresh each second while the window is open and a stretch is being counted, against the
        // same window over an empty journal.
        SqliteJournal empty(QDir(folder).filePath(QStringLiteral("empty.sqlite")));
        Online emptyOnline(empty);
        ScriptedPlatform& emptyPlatform = emptyOnline.platform;
        AccountSession& emptyWired = emptyOnline.wired;
        // Each source is declared before its window, so that the window is destroyed first.
        AccountStatisticsSource fullSource(wired.account(), wired.recorder());
        StatisticsWindow window(fullSource);
        AccountStatisticsSource emptySource(emptyWired.account(), emptyWired.recorder());
        StatisticsWindow emptyWindow(emptySource);
        window.show();
        emptyWindow.show();
        // If either window is not exposed, the samples so far are returned, without the refresh
        // and export figures.
        if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitForWindowExposed(&emptyWindow))
            return samples;
        for (int i = 0; i < 120; ++i) {
            platform.m_now = platform.m_now.addSecs(1);
            // Both accounts are polled before either refresh is timed, so the times hold only the
            // windows' work on a newly counted second.
            wired.account().poll();
            emptyPlatform.m_now = emptyPlatform.m_now.addSecs(1);
            emptyWired.account().poll();
            QElapsedTimer timer;
            timer.start();
            window.refresh();
            samples["statistics refresh"].push_back(seconds(timer));
            timer.restart();
            emptyWindow.refresh();
            samples["statistics refresh over an empty journal"].push_back(seconds(timer));
        }
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    const QString out = QDir(folder).filePath(QStringLiteral("out.csv"));
    for (int run = 0; run < runs; ++run) {
        samples["export"].push_back(
            runProcess(program, {QStringLiteral("--export-csv"), QStringLiteral("-")}, out, environment));
        // The duration is put together in SQL so that sqlite3 does the formatting too: 605 seconds
        // become 0 and :10:05, that is 0:10:05. Stretches with the same start are ordered by id.
        samples["sqlite3 -csv"].push_back(runProcess(
            QStringLiteral("sqlite3"),
            {QStringLiteral("-csv"), QStringLiteral("-header"), path,
             // The export's nine columns, its duration as h:mm:ss.
             QStringLiteral("SELECT start, end, seconds, "
                            "(seconds / 3600) || printf(':%02d:%02d', seconds / 60 % 60, seconds % 60) "
                            "AS duration, interface, card, charged, rx_bytes, tx_bytes FROM stretches "
                            "ORDER BY start, id")},
            out, environment));
    }
    return samples;
}

} // namespace

int main(int argc, char* argv[])
{
    // Qt picks its platform plugin when the application object is made, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // --fill PATH YEARS makes a journal of that many years for a benchmark of the real program, and ends.
    const int fillAt = int(arguments.indexOf(QStringLiteral("--fill")));
    // Handled before the check for --program, which filling does not need. The file is written at
    // the given path and stays there, unlike the temporary folder below.
    if (fillAt >= 0 && fillAt + 2 < arguments.size()) {
        fill(arguments.at(fillAt + 1), arguments.at(fillAt + 2).toInt(), 10);
        return 0;
    }
    const int at = int(arguments.indexOf(QStringLiteral("--program")));
    const QString program = at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    const int runsAt = int(arguments.indexOf(QStringLiteral("--runs")));
    // This sets the repeats of the first writes, window openings and exports; the checkpoint, poll
    // and refresh loops have fixed counts.
    const int runs = runsAt >= 0 && runsAt + 1 < arguments.size() ? arguments.at(runsAt + 1).toInt() : 7;
    if (program.isEmpty()) {
        std::fprintf(stderr, "usage: bench_journal --program build/src/quellora [--runs n]\n");
        return 2;
    }
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    // Settings are looked for in the temporary folder, not in the user's own; the exported program
    // inherits this, as measure copies the environment afterwards.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    // --years 10 measures one size alone, for a profiler.
    const int yearsAt = int(arguments.indexOf(QStringLiteral("--years")));
    const QList<int> sizes = yearsAt >= 0 && yearsAt + 1 < arguments.size()
        ? QList<int> {arguments.at(yearsAt + 1).toInt()}
        : QList<int> {10, 100};
    QJsonObject all;
    for (const int years : sizes) {
        // A folder for each size, so that the journals of 10 and of 100 years never share a file.
        const QString folder = dir.filePath(QStringLiteral("years-%1").arg(years));
        QDir().mkpath(folder);
        const Samples samples = measure(folder, years, program, runs);
        QJsonObject figures;
        // Names come out in the map's sorted order, while each array keeps the order of measuring.
        // A -1 marks a failed measurement, not a time.
        for (const auto& [name, values] : samples) {
            QJsonArray array;
            for (const double value : values)
                array.append(value);
            figures.insert(QString::fromStdString(name), array);
        }
        all.insert(QString::number(years), figures);
        // Progress goes to standard error, because standard output must hold nothing but the JSON
        // object, keyed by years and then by sample name.
        std::fprintf(stderr, "%d years measured\n", years);
    }
    std::fputs(QJsonDocument(all).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    return 0;
}

// The journal's costs with ten years of use: a write at a checkpoint, the longest one-second poll, the
// export, the statistics window's opening and drawing, and the file's size per year.
#include "ScriptedPlatform.h"
#include "WiredAccount.h"
#include "core/Account.h"
#include "journal/CsvExport.h"
#include "journal/SqliteJournal.h"
#include "statistics/StatisticsWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    constexpr int years = 10;
    constexpr int perDay = 10;
    const QDate today = QDate::currentDate();
    {
        // Ten years of stretches, written at once as a long use would have left them.
        SqliteJournal journal(path);
        journal.isEmpty();
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        database.setDatabaseName(path);
        database.open();
        database.transaction();
        QSqlQuery stretch(database);
        stretch.prepare(QStringLiteral(
            "INSERT INTO stretches (start, end, seconds, interface, card) VALUES (?, ?, ?, ?, ?)"));
        QSqlQuery day(database);
        day.prepare(QStringLiteral("INSERT INTO days (day, seconds, card) VALUES (?, ?, ?)"));
        for (int back = years * 365; back > 0; --back) {
            const QDate date = today.addDays(-back);
            for (int i = 0; i < perDay; ++i) {
                const QDateTime start(date, QTime(8 + i, 0));
                stretch.addBindValue(start.toUTC().toString(Qt::ISODate));
                stretch.addBindValue(start.addSecs(600 + i).toUTC().toString(Qt::ISODate));
                stretch.addBindValue(600 + i);
                stretch.addBindValue(QByteArray("ppp0"));
                stretch.addBindValue(QStringLiteral("card-%1").arg(back / 30));
                stretch.exec();
            }
            day.addBindValue(date.toString(Qt::ISODate));
            day.addBindValue(perDay * 600);
            day.addBindValue(QStringLiteral("card-%1").arg(back / 30));
            day.exec();
        }
        database.commit();
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));

    SqliteJournal journal(path);
    // A checkpoint's write: the open stretch and today's total, one transaction.
    std::vector<double> writes;
    Stretch open {
        0,    QDateTime::currentDateTime(), QDateTime::currentDateTime(), 0, "ppp0", QStringLiteral("card-0"),
        today};
    for (int i = 0; i < 1000; ++i) {
        ++open.seconds;
        open.end = open.end.addSecs(60);
        QElapsedTimer timer;
        timer.start();
        journal.record(open);
        writes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("journal write at a checkpoint: median %.2f ms, worst %.2f ms over %zu writes\n",
                median(writes), *std::max_element(writes.begin(), writes.end()), writes.size());

    // The one-second poll with the journal, checkpoints included.
    ScriptedPlatform platform;
    platform.m_connected = true;
    WiredAccount wired(platform);
    Account& account = wired.account;
    wired.recorder.setJournal(&journal);
    account.start();
    account.newCard(100, 0, 0);
    std::vector<double> polls;
    for (int i = 0; i < 600; ++i) {
        platform.m_now = platform.m_now.addSecs(1);
        QElapsedTimer timer;
        timer.start();
        account.poll();
        polls.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("one-second poll: median %.3f ms, longest %.2f ms over %zu polls (10 checkpoints)\n",
                median(polls), *std::max_element(polls.begin(), polls.end()), polls.size());

    QElapsedTimer timer;
    timer.start();
    const QList<Stretch> all = journal.stretches();
    CsvExport::write(dir.filePath(QStringLiteral("all.csv")), CsvExport::csv(all));
    std::printf("export of %lld stretches: %.0f ms, %lld bytes\n", qlonglong(all.size()),
                double(timer.nsecsElapsed()) / 1e6,
                qlonglong(QFileInfo(dir.filePath(QStringLiteral("all.csv"))).size()));

    std::vector<double> opens;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        auto* window = new StatisticsWindow(account, wired.recorder);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return 1;
        window->grab();
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        delete window;
    }
    std::printf("statistics window opened and drawn: median %.0f ms, worst %.0f ms over %zu openings\n",
                median(opens), *std::max_element(opens.begin(), opens.end()), opens.size());

    qint64 size = 0;
    for (const char* suffix : {"", "-wal"})
        size += QFileInfo(path + QLatin1String(suffix)).size();
    std::printf("journal size: %.0f KiB for %d years, %.0f KiB per year\n", double(size) / 1024, years,
                double(size) / 1024 / years);
    return 0;
}

#include "core/CardTotal.h"
#include "core/UsageStatistics.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

using Days = QMap<QDate, qint32>;
using Cards = QMap<QDate, QString>;

const QDate today(2027, 3, 2); // a Tuesday, two days into a month

} // namespace

// Totals, averages and the forecast over the journal's days.
class TestStatistics : public QObject
{
    Q_OBJECT

private slots:
    void totals_data();
    void totals();
    void series();
    void chargedSeries();
    void cardTotalKeepsToTheFullWalk_data();
    void cardTotalKeepsToTheFullWalk();
};

void TestStatistics::totals_data()
{
    QTest::addColumn<Days>("days");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<qint64>("todayTotal");
    QTest::addColumn<qint64>("week");
    QTest::addColumn<qint64>("month");
    QTest::addColumn<qint64>("average7");
    QTest::addColumn<QString>("forecast");
    const QTime noon(12, 0);
    QTest::newRow("no usage") << Days() << noon << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                              << QStringLiteral(
                                     "За последние 7 дней расхода не было: прогнозировать не из чего.");
    // 6.5 days have passed of the seven: 1 hour over them is about 9.2 minutes a day, and 10 hours left
    // last about 65 days.
    QTest::newRow("one day today") << Days {{today, 3600}} << noon << qint64(3600) << qint64(3600)
                                   << qint64(3600) << qint64(514)
                                   << QStringLiteral("Остатка хватит примерно на 65 дн. — до 06.05.27");
    // 2 hours six days ago, and an older day outside the seven: 7200 over 6.5 days.
    QTest::newRow("a gap of days") << Days {{today.addDays(-6), 7200}, {today.addDays(-20), 99999}} << noon
                                   << qint64(0) << qint64(0) << qint64(0) << qint64(1028)
                                   << QStringLiteral("Остатка хватит примерно на 33 дн. — до 04.04.27");
    // The week began on Monday, 1 March: 28 February counts for the last seven days but not for the week
    // or the month. 2100 seconds over 6.5 days is 323 a day, and 10 hours last 111 days.
    QTest::newRow("across a month end")
        << Days {{QDate(2027, 2, 28), 600}, {QDate(2027, 3, 1), 1200}, {today, 300}} << noon << qint64(300)
        << qint64(1500) << qint64(1500) << qint64(300)
        << QStringLiteral("Остатка хватит примерно на 111 дн. — до 21.06.27");
    // At a minute past midnight today has hardly begun: the pace is over six days and a minute.
    QTest::newRow("today's partial day")
        << Days {{today, 3600}} << QTime(0, 1) << qint64(3600) << qint64(3600) << qint64(3600) << qint64(514)
        << QStringLiteral("Остатка хватит примерно на 60 дн. — до 01.05.27");
}

void TestStatistics::totals()
{
    QFETCH(Days, days);
    QFETCH(QTime, time);
    const UsageStatistics statistics(days, {}, QDateTime(today, time));
    QTEST(statistics.today(), "todayTotal");
    QTEST(statistics.thisWeek(), "week");
    QTEST(statistics.thisMonth(), "month");
    QTEST(statistics.averagePerDay(7), "average7");
    QTEST(statistics.forecast(36000), "forecast");
    QCOMPARE(statistics.forecast(0), QStringLiteral("На карте не осталось времени."));
}

void TestStatistics::series()
{
    // Across a new card: the days of each card count for it alone.
    const Days days {{today.addDays(-40), 100}, {today.addDays(-1), 200}, {today, 300}};
    const Cards cards {{today.addDays(-40), QStringLiteral("old")},
                       {today.addDays(-1), QStringLiteral("old")},
                       {today, QStringLiteral("new")}};
    const UsageStatistics statistics(days, cards, QDateTime(today, QTime(8, 0)));
    QCOMPARE(statistics.onCard(QStringLiteral("new")), 300);
    QCOMPARE(statistics.onCard(QStringLiteral("old")), 300);
    const QList<qint64> thirty = statistics.lastDays(30);
    QCOMPARE(thirty.size(), 30);
    QCOMPARE(thirty.last(), 300);
    QCOMPARE(thirty.at(28), 200);
    QCOMPARE(thirty.first(), 0);
    const QList<qint64> months = statistics.lastMonths(12);
    QCOMPARE(months.size(), 12);
    QCOMPARE(months.last(), 500); // 1 and 2 March
    QCOMPARE(months.at(10), 0); // February
    QCOMPARE(months.at(9), 100); // 40 days back is January
    QCOMPARE(statistics.averagePerDay(30), 500 / 30);
    QCOMPARE(UsageStatistics::durationText(3725), QStringLiteral("1:02:05"));
}

void TestStatistics::chargedSeries()
{
    // Counted online and taken off the card differ under a tariff of whole minutes.
    const Days days {{today.addDays(-3), 90}, {today, 600}};
    const Days charged {{today.addDays(-3), 120}, {today, 1260}};
    const Cards cards {{today.addDays(-3), QStringLiteral("card")}, {today, QStringLiteral("card")}};
    const QDateTime now(today, QTime(12, 0));
    UsageStatistics statistics(days, cards, now);
    statistics.setCharged(charged);
    QCOMPARE(statistics.today(), 600);
    QCOMPARE(statistics.lastDays(30).last(), 600);
    QCOMPARE(statistics.lastDays(30, UsageStatistics::Series::Charged).last(), 1260);
    QCOMPARE(statistics.lastDays(30, UsageStatistics::Series::Charged).at(26), 120);
    // Three days back is February.
    QCOMPARE(statistics.lastMonths(12, UsageStatistics::Series::Charged).last(), 1260);
    // The card lasts as long as what is taken off it allows.
    QCOMPARE(statistics.onCard(QStringLiteral("card")), 1380);
    QCOMPARE(statistics.forecast(36000), UsageStatistics(charged, cards, now).forecast(36000));
    QVERIFY(statistics.forecast(36000) != UsageStatistics(days, cards, now).forecast(36000));
}

void TestStatistics::cardTotalKeepsToTheFullWalk_data()
{
    QTest::addColumn<quint32>("seed");
    const QByteArray asked = qgetenv("QUELLORA_CARDTOTAL_SEED");
    if (!asked.isEmpty()) {
        QTest::newRow(asked.constData()) << quint32(asked.toUInt());
        return;
    }
    for (const quint32 seed : {1u, 5u, 42u, 2027u})
        QTest::newRow(QByteArray::number(seed).constData()) << seed;
}

// Random steps from a printed seed (QUELLORA_CARDTOTAL_SEED=n runs one) over ten years of days, as the
// statistics window's refreshes see them: seconds today, a second card the same day, a correction (no day
// changes), midnight, stretches of earlier days still in memory, the days read anew; after each, the kept
// total is the walk over every day.
void TestStatistics::cardTotalKeepsToTheFullWalk()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    Days charged;
    Cards cards;
    QDate day = today;
    QString card = QStringLiteral("card-0");
    int cardsMade = 0;
    for (int back = 3650; back > 0; --back) {
        const QDate past = day.addDays(-back);
        if (random.bounded(5) == 0)
            continue; // a day offline
        charged.insert(past, qint32(random.bounded(20000)));
        cards.insert(past, QStringLiteral("card-%1").arg(back / 90));
    }
    cards.insert(day, card);
    CardTotal kept;
    QDate changingFrom = day;
    QStringList steps;
    for (int step = 0; step < 400; ++step) {
        switch (random.bounded(7)) {
        case 0: // counted on today
        case 1:
            charged[day] += qint32(1 + random.bounded(120));
            steps.append(QStringLiteral("seconds"));
            break;
        case 2: // a new card; the day stays the first card's
            card = QStringLiteral("new-%1").arg(++cardsMade);
            steps.append(QStringLiteral("new card"));
            break;
        case 3: // the time left corrected: no day changes
            steps.append(QStringLiteral("correction"));
            break;
        case 4: // midnight: the window reads every day again
            day = day.addDays(1);
            charged[day] += 1;
            cards.insert(day, card);
            changingFrom = day;
            kept.forget();
            steps.append(QStringLiteral("midnight"));
            break;
        case 5: { // a stretch of an earlier day the journal has not taken yet, then taken
            const QDate earlier = day.addDays(-qint64(random.bounded(3)));
            changingFrom = random.bounded(2) ? qMin(changingFrom, earlier) : day;
            if (changingFrom <= earlier)
                charged[earlier] += 7;
            steps.append(QStringLiteral("from %1").arg(changingFrom.toString(Qt::ISODate)));
            break;
        }
        default: // the days read anew, another file's: any day may differ
            charged[day.addDays(-qint64(random.bounded(3000)))] += 11;
            kept.forget();
            steps.append(QStringLiteral("read anew"));
            break;
        }
        // Back to an older card now and then, whose days lie years back.
        const QString asked
            = random.bounded(6) == 0 ? cards.value(day.addDays(-qint64(random.bounded(3650)))) : card;
        UsageStatistics walk(charged, cards, QDateTime(day, QTime(12, 0)));
        walk.setCharged(charged);
        const qint64 expected = walk.onCard(asked);
        const qint64 total = kept.total(charged, cards, asked, changingFrom);
        if (total != expected)
            QFAIL(qPrintable(QStringLiteral("seed %1, step %2 (%3), card %4: %5, the walk %6")
                                 .arg(seed)
                                 .arg(step)
                                 .arg(steps.join(QStringLiteral(", ")), asked)
                                 .arg(total)
                                 .arg(expected)));
    }
}

QTEST_GUILESS_MAIN(TestStatistics)
#include "tst_statistics.moc"

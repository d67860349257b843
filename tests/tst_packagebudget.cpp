/*
 * Checks the figures that PackageBudget works out from a moment, the time and volume left, an end
 * date and two journals of daily use. Each row builds one budget and compares the days left, the
 * daily allowance, today's use against it, the limit reached first with its moment, and the texts
 * that show them. The moment is an input, so the results don't depend on the day the test is run.
 */
#include "core/PackageBudget.h"

#include <QTest>

namespace {

constexpr qint64 megabyte = 1'000'000;
constexpr qint64 gigabyte = 1'000'000'000;

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2027, 1, day), QTime(hour, minute));
}

// A journal's days from oldest to today.
QMap<QDate, qint64> journal(const QDate& today, const QList<qint64>& perDay)
{
    QMap<QDate, qint64> days;
    // The last figure falls on today and the first on size minus one days before: seven figures up
    // to the 22nd begin at the 16th. Days of 0 get no entry at all.
    for (qsizetype i = 0; i < perDay.size(); ++i) {
        if (perDay.at(i) != 0)
            days.insert(today.addDays(i - perDay.size() + 1), perDay.at(i));
    }
    return days;
}

} // namespace

Q_DECLARE_METATYPE(PackageBudget::Inputs)
Q_DECLARE_METATYPE(PackageBudget::Limit)

class TestPackageBudget : public QObject
{
    Q_OBJECT

private slots:
    void figures_data();
    void figures();
};

void TestPackageBudget::figures_data()
{
    QTest::addColumn<PackageBudget::Inputs>("inputs");
    // Counts today as a whole day, so the 22nd to the 31st make 10; it is 0 without a date or past
    // it.
    QTest::addColumn<qint32>("daysLeft");
    QTest::addColumn<QString>("budget");
    QTest::addColumn<QString>("today");
    QTest::addColumn<PackageBudget::Limit>("first");
    QTest::addColumn<QDateTime>("firstAt");
    QTest::addColumn<QString>("forecast");

    const QDate jan22(2027, 1, 22);
    const QDateTime endOf31 = QDateTime(QDate(2027, 2, 1), QTime(0, 0));
    // Noon of the 22nd, 10 days to the 31st's end; 6.5 days of the last seven have passed.
    const QDateTime noon22 = at(22, 12);
    // Six hours and a half over 6.5 days make a pace of one hour a day.
    const QMap<QDate, qint64> hourADay = journal(jan22, {3600, 3600, 3600, 3600, 3600, 3600, 1800});
    // 1,300 MB over the same 6.5 days make 200 MB a day.
    const QMap<QDate, qint64> twoHundredMegabytes
        = journal(jan22,
                  {200 * megabyte, 200 * megabyte, 200 * megabyte, 200 * megabyte, 200 * megabyte,
                   200 * megabyte, 100 * megabyte});

    // Today's use is added back before dividing, so the allowance doesn't shrink as the day goes
    // on: 41,400 and 1,800 seconds over 10 days are 4,320, or 1:12:00, and 3,300 and 100 MB give
    // 340 MB. At the pace so far the time lasts 11.5 days and the volume 16.5, both beyond the
    // date, 9.5 days off.
    QTest::newRow("the date first, both budgets")
        << PackageBudget::Inputs {noon22,  43200 - 1800, 3'400 * megabyte - 100 * megabyte,
                                  endOf31, hourADay,     twoHundredMegabytes}
        << 10 << QStringLiteral("Можно в день: 1:12:00, 340 МБ")
        << QStringLiteral("Сегодня: 0:30:00 из 1:12:00, 100 МБ из 340 МБ") << PackageBudget::Limit::Date
        << endOf31 << QStringLiteral("Первым истечёт срок пакета: 31.01.2027 включительно.");
    // 1 ГБ a day over the 6.5 days passed; 3,25 ГБ lasts 3.25 days from noon.
    QTest::newRow("the volume first") << PackageBudget::
            Inputs {noon22,
                    43200,
                    3'250 * megabyte,
                    endOf31,
                    hourADay,
                    journal(jan22, {gigabyte, gigabyte, gigabyte, gigabyte, gigabyte, gigabyte, gigabyte / 2})}
                                      << 10 << QStringLiteral("Можно в день: 1:15:00, 375 МБ")
                                      << QStringLiteral("Сегодня: 0:30:00 из 1:15:00, 500 МБ из 375 МБ")
                                      << PackageBudget::Limit::Volume << at(25, 18)
                                      << QStringLiteral("Первым кончится трафик: примерно 25.01.2027.");
    // 18,000 seconds at an hour a day last 5 days from noon, while 10 GB at 200 MB a day would
    // last 50. Without a date there are no days to share over, so both budget texts are empty.
    QTest::newRow("the time first, no date: no budget")
        << PackageBudget::Inputs {noon22, 3600 * 5, 10 * gigabyte, {}, hourADay, twoHundredMegabytes} << 0
        << QString() << QString() << PackageBudget::Limit::Time << at(27, 12)
        << QStringLiteral("Первым кончится время: примерно 27.01.2027.");
    // A time left of -1 means no limit, unlike 0, which means used up. 1,300 MB at 200 MB a day
    // last 6.5 days, from noon of the 22nd to midnight at the start of the 29th.
    QTest::newRow("volume alone, no time limit: the card's time plays no part")
        << PackageBudget::Inputs {noon22, -1, 1'300 * megabyte, {}, hourADay, twoHundredMegabytes} << 0
        << QString() << QString() << PackageBudget::Limit::Volume << at(29, 0)
        << QStringLiteral("Первым кончится трафик: примерно 29.01.2027.");
    // The eight figures put the only use on the 15th, one day before the seven that count. The
    // pace is then 0, and what is left can't be turned into a date.
    QTest::newRow("no use in seven days, no date: nothing to forecast")
        << PackageBudget::Inputs {noon22, 3600, gigabyte, {}, journal(jan22, {7200, 0, 0, 0, 0, 0, 0, 0}), {}}
        << 0 << QString() << QString() << PackageBudget::Limit::None << QDateTime()
        << QStringLiteral("За последние 7 дней расхода не было: прогнозировать не из чего.");
    // With neither time nor volume limited there is nothing to share out, though the days are
    // still counted. An end at a set time is shown with that time instead of as an inclusive date.
    QTest::newRow("no use, a date: the date")
        << PackageBudget::Inputs {noon22, -1, -1, QDateTime(QDate(2027, 1, 31), QTime(18, 30)), {}, {}} << 10
        << QString() << QString() << PackageBudget::Limit::Date
        << QDateTime(QDate(2027, 1, 31), QTime(18, 30))
        << QStringLiteral("Первым истечёт срок пакета: 31.01.2027 18:30.");
    // One day is left, so the allowance is everything: 1,800 and 600 seconds make 0:40:00, and 50
    // and 10 MB make 60 MB.
    QTest::newRow("the last day: all that is left")
        << PackageBudget::Inputs {at(31, 20),
                                  1800,
                                  50 * megabyte,
                                  endOf31,
                                  journal(QDate(2027, 1, 31), {600}),
                                  journal(QDate(2027, 1, 31), {10 * megabyte})}
        << 1 << QStringLiteral("Можно в день: 0:40:00, 60 МБ")
        << QStringLiteral("Сегодня: 0:10:00 из 0:40:00, 10 МБ из 60 МБ") << PackageBudget::Limit::Date
        << endOf31 << QStringLiteral("Первым истечёт срок пакета: 31.01.2027 включительно.");
    QTest::newRow("past the date") << PackageBudget::Inputs {at(31, 20), 1800, 50 * megabyte,
                                                             at(31, 18), {},   {}}
                                   << 0 << QString() << QString() << PackageBudget::Limit::Date << at(31, 18)
                                   << QStringLiteral("Срок действия пакета истёк.");
    // Nothing left ends the time at the given moment itself, whatever the pace. The allowance
    // still adds back today's 1,800 seconds, and a tenth of that is 0:03:00, less than the half
    // hour already used.
    QTest::newRow("the card empty: time is up now")
        << PackageBudget::Inputs {noon22, 0, gigabyte, endOf31, hourADay, twoHundredMegabytes} << 10
        << QStringLiteral("Можно в день: 0:03:00, 110 МБ")
        << QStringLiteral("Сегодня: 0:30:00 из 0:03:00, 100 МБ из 110 МБ") << PackageBudget::Limit::Time
        << noon22 << QStringLiteral("Первым кончится время: примерно 22.01.2027.");
    // Days before the last seven, however heavy, make no pace.
    QTest::newRow("older use left out of the pace")
        << PackageBudget::Inputs {noon22,
                                  3600,
                                  -1,
                                  {},
                                  journal(jan22, {86400, 86400, 0, 0, 0, 0, 0, 0, 3900}),
                                  {}}
        << 0 << QString() << QString() << PackageBudget::Limit::Time << at(28, 12)
        << QStringLiteral("Первым кончится время: примерно 28.01.2027.");
}

// An empty expected text matters as much as a filled one: it shows that the budget gives no figure
// when there is nothing to divide.
void TestPackageBudget::figures()
{
    QFETCH(PackageBudget::Inputs, inputs);
    const PackageBudget budget(inputs);
    QTEST(budget.daysLeft(), "daysLeft");
    QTEST(budget.budgetText(), "budget");
    QTEST(budget.todayText(), "today");
    QTEST(budget.firstEnd(), "first");
    QTEST(budget.firstEndAt(), "firstAt");
    QTEST(budget.forecastText(), "forecast");
}

QTEST_GUILESS_MAIN(TestPackageBudget)
#include "tst_packagebudget.moc"

/*
 * Computes totals, averages and a forecast from seconds per day, with the moment given at
 * construction as the present. Two series can be asked for, counted and charged, and daysOf picks
 * the map for either. Weeks, months and averages are inclusive date ranges handed to sum. The
 * forecast divides the time left by pace, which uses the charged series.
 */
#include "UsageStatistics.h"

#include <QCoreApplication>

#include <cmath>

UsageStatistics::UsageStatistics(QMap<QDate, qint32> days, QMap<QDate, QString> dayCards, QDateTime now)
    : m_days(std::move(days))
    , m_dayCards(std::move(dayCards))
    , m_now(std::move(now))
{ }

const QMap<QDate, qint32>& UsageStatistics::daysOf(Series series) const
{
    // Until setCharged is called, the charged series falls back to the counted one; an empty map
    // that was set still counts as set.
    return series == Series::Charged && m_charged ? *m_charged : m_days;
}

qint64 UsageStatistics::sum(const QDate& first, const QDate& last, Series series) const
{
    const QMap<QDate, qint32>& days = daysOf(series);
    qint64 total = 0;
    // Days missing from the map add nothing, and a range whose first day is after its last gives
    // 0.
    for (auto day = days.lowerBound(first); day != days.end() && day.key() <= last; ++day)
        total += day.value();
    return total;
}

qint64 UsageStatistics::today() const
{
    return m_days.value(m_now.date());
}

qint64 UsageStatistics::thisWeek() const
{
    const QDate today = m_now.date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: on a Wednesday this goes back 2 days.
    return sum(today.addDays(1 - today.dayOfWeek()), today);
}

qint64 UsageStatistics::thisMonth() const
{
    const QDate today = m_now.date();
    return sum(QDate(today.year(), today.month(), 1), today);
}

qint64 UsageStatistics::onCard(const QString& card) const
{
    // The total set applies to its one card; another card is still summed from the days.
    if (m_cardTotal && m_cardTotal->first == card)
        return m_cardTotal->second;
    return onCard(daysOf(Series::Charged), m_dayCards, card, QDate(), QDate());
}

qint64 UsageStatistics::onCard(const QMap<QDate, qint32>& charged, const QMap<QDate, QString>& cards,
                               const QString& card, const QDate& first, const QDate& end)
{
    // Both maps run in date order: one walk through them, without a look-up per day of years of days.
    qint64 total = 0;
    auto cardOf = first.isValid() ? cards.lowerBound(first) : cards.cbegin();
    const auto last = end.isValid() ? charged.lowerBound(end) : charged.cend();
    for (auto day = first.isValid() ? charged.lowerBound(first) : charged.cbegin(); day != last; ++day) {
        // The card position only moves forward, which works because the days rise too. A day
        // without a card entry of its own is not counted.
        while (cardOf != cards.cend() && cardOf.key() < day.key())
            ++cardOf;
        if (cardOf != cards.cend() && cardOf.key() == day.key() && cardOf.value() == card)
            total += day.value();
    }
    return total;
}

qint64 UsageStatistics::averagePerDay(int days) const
{
    const QDate today = m_now.date();
    // Seven days start 6 days back, as today is one of them. The division drops fractions of a
    // second.
    return days > 0 ? sum(today.addDays(1 - days), today) / days : 0;
}

double UsageStatistics::pace() const
{
    const QDate today = m_now.date();
    const qint64 used = sum(today.addDays(-6), today, Series::Charged);
    // Six whole days and the part of today gone by, so the divisor is never below 6. At noon it is
    // 6.5, and 23400 seconds used give a pace of 3600 per day.
    const double passed = 6.0 + double(m_now.time().msecsSinceStartOfDay()) / 86400000.0;
    return used > 0 ? double(used) / passed : 0.0;
}

QString UsageStatistics::forecast(qint64 secondsLeft) const
{
    if (secondsLeft <= 0)
        return QCoreApplication::translate("UsageStatistics", "На карте не осталось времени.");
    const double perDay = pace();
    if (perDay <= 0)
        return QCoreApplication::translate("UsageStatistics",
                                           "За последние 7 дней расхода не было: прогнозировать не из чего.");
    const double daysLeft = double(secondsLeft) / perDay;
    // The end is reckoned from the unrounded days: 9000 seconds at 3600 per day last 2.5 days,
    // shown as 3, while the date is that of 60 hours from now.
    const QDateTime end = m_now.addSecs(qint64(std::llround(daysLeft * 86400.0)));
    return QCoreApplication::translate("UsageStatistics", "Остатка хватит примерно на %1 дн. — до %2")
        .arg(std::llround(daysLeft))
        .arg(end.date().toString(QStringLiteral("dd.MM.yy")));
}

QString UsageStatistics::forecastExplanation()
{
    return QCoreApplication::translate(
        "UsageStatistics",
        "Прогноз: остаток делится на средний расход за последние 7 календарных дней; "
        "сегодняшний день считается той частью, что уже прошла.");
}

QList<qint64> UsageStatistics::lastDays(int days, Series series) const
{
    QList<qint64> result;
    const QDate today = m_now.date();
    for (int back = days - 1; back >= 0; --back)
        result.append(daysOf(series).value(today.addDays(-back)));
    return result;
}

QList<qint64> UsageStatistics::lastMonths(int months, Series series) const
{
    QList<qint64> result;
    // Counting back from the 1st keeps every step in its own month; from the 31st, shorter months
    // would shift the day.
    const QDate first(m_now.date().year(), m_now.date().month(), 1);
    for (int back = months - 1; back >= 0; --back) {
        const QDate start = first.addMonths(-back);
        result.append(sum(start, start.addMonths(1).addDays(-1), series));
    }
    return result;
}

QString UsageStatistics::durationText(qint64 seconds)
{
    // Hours are neither padded nor wrapped at a day: 3725 gives 1:02:05, and 90000 gives 25:00:00.
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

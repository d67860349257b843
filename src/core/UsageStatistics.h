#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

// What the statistics window shows, computed from the journal's days: totals, averages and the forecast
// of how long the time left lasts at the recent pace.
class UsageStatistics
{
public:
    // days: seconds online per day; dayCards: the card each day was counted on.
    UsageStatistics(QMap<QDate, qint32> days, QMap<QDate, QString> dayCards, QDateTime now);

    // The moment the figures are for.
    const QDateTime& now() const { return m_now; }

    // The seconds counted online, or those the tariff took off the card.
    enum class Series { Counted, Charged };
    // What the tariff took per day; without it, as counted.
    void setCharged(QMap<QDate, qint32> charged) { m_charged = std::move(charged); }

    qint64 today() const;
    // Monday to today.
    qint64 thisWeek() const;
    qint64 thisMonth() const;
    // Taken off the card: as set for it, or else every day walked.
    qint64 onCard(const QString& card) const;
    // What the card took, where the caller keeps it between its readings of years of days.
    void setOnCard(const QString& card, qint64 total) { m_cardTotal = {card, total}; }
    // Taken off the card on the days from first to before end, where charged has them and cards names the
    // card for them; a null date leaves its end open.
    static qint64 onCard(const QMap<QDate, qint32>& charged, const QMap<QDate, QString>& cards,
                         const QString& card, const QDate& first, const QDate& end);
    // The sum of the last n calendar days, today included, divided by n.
    qint64 averagePerDay(int days) const;

    // The pace at which the card is used up over the last 7 calendar days, today counted as the part of it
    // that has passed, in seconds taken off it per day; 0 without usage.
    double pace() const;
    // «Остатка хватит примерно на N дн. — до dd.MM.yy», or what there is to say without usage.
    QString forecast(qint64 secondsLeft) const;
    // How the forecast is made, for the window to say so.
    static QString forecastExplanation();

    // Seconds per day for the last n days, oldest first, days without time as 0.
    QList<qint64> lastDays(int days, Series series = Series::Counted) const;
    // Seconds per month for the last n months, oldest first.
    QList<qint64> lastMonths(int months, Series series = Series::Counted) const;

    // h:mm:ss
    static QString durationText(qint64 seconds);

private:
    qint64 sum(const QDate& first, const QDate& last, Series series = Series::Counted) const;
    const QMap<QDate, qint32>& daysOf(Series series) const;

    QMap<QDate, qint32> m_days;
    QMap<QDate, QString> m_dayCards;
    std::optional<QMap<QDate, qint32>> m_charged;
    QDateTime m_now;
    std::optional<std::pair<QString, qint64>> m_cardTotal;
};

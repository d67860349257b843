#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

// What a package allows a day, and which of its limits comes first: the card's time, the volume or the
// validity date. The daily budget is what was left at the day's start divided by the days left, today
// included, so that it stays the same all day while today's use is set against it; the forecast goes at
// the pace of the last seven calendar days, today counted as the part of it that has passed, as the
// statistics window's forecast of the card does.
class PackageBudget
{
public:
    enum class Limit { None, Time, Volume, Date };

    struct Inputs
    {
        QDateTime now;
        // -1 where it does not end the package: a card without time limit, a package without volume.
        qint64 secondsLeft = -1;
        qint64 bytesLeft = -1;
        // Null without a date.
        QDateTime validUntil;
        // Per day: the seconds taken off the card, and the bytes the package was charged for.
        QMap<QDate, qint64> seconds;
        QMap<QDate, qint64> bytes;
    };

    explicit PackageBudget(Inputs inputs);

    // Calendar days from today to the last valid one, both counted; 0 without a date or past it.
    qint32 daysLeft() const;
    // What may be used each day; -1 where there is no such limit or no date to divide by.
    qint64 secondsPerDay() const;
    qint64 bytesPerDay() const;
    qint64 secondsToday() const;
    qint64 bytesToday() const;
    // Per day over the last seven days.
    double secondsPace() const;
    double bytesPace() const;

    // The limit reached first at the pace and when; None when none is reached.
    Limit firstEnd() const;
    QDateTime firstEndAt() const;

    // «Можно в день: 1:12:00, 340 МБ»; empty without a daily budget.
    QString budgetText() const;
    // «Сегодня: 0:30:00 из 1:12:00, 120 МБ из 340 МБ»; empty without a daily budget.
    QString todayText() const;
    // Which limit comes first and when, in a sentence.
    QString forecastText() const;

private:
    // The sum of the last seven calendar days, today's part included, per day.
    double paceOf(const QMap<QDate, qint64>& days) const;
    // When left runs out at pace; null where it never does.
    QDateTime runsOut(qint64 left, double pace) const;

    Inputs m_inputs;
};

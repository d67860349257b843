/*
 * Turns one snapshot of Inputs into a daily allowance, a forecast and the sentences that show
 * them. daysLeft() divides what is left into the per-day figures, while paceOf() feeds runsOut(),
 * whose moments firstEnd() compares with the validity date. The text methods only put these
 * results into words. Nothing changes m_inputs after construction and the clock is read from it as
 * well, so the methods can be called in any order and agree with each other.
 */
#include "PackageBudget.h"

#include "ByteSize.h"
#include "UsageStatistics.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>

PackageBudget::PackageBudget(Inputs inputs)
    : m_inputs(std::move(inputs))
{ }

qint32 PackageBudget::daysLeft() const
{
    if (!m_inputs.validUntil.isValid() || m_inputs.now >= m_inputs.validUntil)
        return 0;
    // The end is the first moment no longer valid, so one millisecond is taken off to land on the
    // last valid day. With now on 29 January and the end at 1 February 00:00, last is 31 January,
    // two days on, and the result is 3.
    const QDate last = m_inputs.validUntil.addMSecs(-1).date();
    return qint32(m_inputs.now.date().daysTo(last)) + 1;
}

qint64 PackageBudget::secondsToday() const
{
    // A day without an entry reads as 0.
    return m_inputs.seconds.value(m_inputs.now.date());
}

qint64 PackageBudget::bytesToday() const
{
    return m_inputs.bytes.value(m_inputs.now.date());
}

qint64 PackageBudget::secondsPerDay() const
{
    const qint32 days = daysLeft();
    // The check of days also keeps the division below from dividing by zero.
    if (m_inputs.secondsLeft < 0 || days <= 0)
        return -1;
    // Today's use is added back to get what was left at the day's start. With 9000 s left, 1800 s
    // used and 3 days, that is 10800 / 3 = 3600; after 600 s more it is (8400 + 2400) / 3, still
    // 3600.
    return (m_inputs.secondsLeft + secondsToday()) / days;
}

qint64 PackageBudget::bytesPerDay() const
{
    const qint32 days = daysLeft();
    if (m_inputs.bytesLeft < 0 || days <= 0)
        return -1;
    return (m_inputs.bytesLeft + bytesToday()) / days;
}

double PackageBudget::paceOf(const QMap<QDate, qint64>& days) const
{
    const QDate today = m_inputs.now.date();
    qint64 used = 0;
    // The map is sorted by date, so the walk starts at the first entry not older than six days ago
    // and stops before entries dated after today.
    for (auto day = days.lowerBound(today.addDays(-6)); day != days.cend() && day.key() <= today; ++day)
        used += qMax<qint64>(0, day.value());
    // Six whole days plus the part of today gone by: at noon 6.5, so 650 units used make a pace of
    // 100 a day. The divisor is never below 6, even just after midnight.
    const double passed = 6.0 + double(m_inputs.now.time().msecsSinceStartOfDay()) / 86400000.0;
    return used > 0 ? double(used) / passed : 0.0;
}

double PackageBudget::secondsPace() const
{
    return paceOf(m_inputs.seconds);
}

double PackageBudget::bytesPace() const
{
    return paceOf(m_inputs.bytes);
}

QDateTime PackageBudget::runsOut(qint64 left, double pace) const
{
    if (left < 0)
        return QDateTime();
    // Asked before the pace: something already used up has run out now, even when nothing was used
    // in the last days.
    if (left == 0)
        return m_inputs.now;
    if (pace <= 0)
        return QDateTime();
    // A pace so slow that the end lies beyond any calendar is no end.
    const double seconds = double(left) / pace * 86400.0;
    // Leaving here also keeps the number within what the conversion to qint64 below can hold.
    if (seconds > 1e11)
        return QDateTime();
    return m_inputs.now.addSecs(qint64(std::llround(seconds)));
}

PackageBudget::Limit PackageBudget::firstEnd() const
{
    Limit first = Limit::None;
    QDateTime at;
    // The date first among equals: it is certain, the pace is not.
    const std::pair<Limit, QDateTime> ends[] = {{Limit::Date, m_inputs.validUntil},
                                                {Limit::Time, runsOut(m_inputs.secondsLeft, secondsPace())},
                                                {Limit::Volume, runsOut(m_inputs.bytesLeft, bytesPace())}};
    for (const auto& [limit, when] : ends) {
        // Null moments are passed over, and the strict comparison leaves a tie with the entry
        // listed earlier.
        if (when.isValid() && (!at.isValid() || when < at)) {
            first = limit;
            at = when;
        }
    }
    return first;
}

QDateTime PackageBudget::firstEndAt() const
{
    switch (firstEnd()) {
    case Limit::Date:
        return m_inputs.validUntil;
    case Limit::Time:
        return runsOut(m_inputs.secondsLeft, secondsPace());
    case Limit::Volume:
        return runsOut(m_inputs.bytesLeft, bytesPace());
    case Limit::None:
        break;
    }
    return QDateTime();
}

QString PackageBudget::budgetText() const
{
    QStringList parts;
    // Only -1 leaves a part out; a budget of 0 is still shown.
    if (secondsPerDay() >= 0)
        parts.append(UsageStatistics::durationText(secondsPerDay()));
    if (bytesPerDay() >= 0)
        parts.append(ByteSize::text(bytesPerDay()));
    return parts.isEmpty()
        ? QString()
        : QCoreApplication::translate("PackageBudget", "Можно в день: ") + parts.join(QStringLiteral(", "));
}

QString PackageBudget::todayText() const
{
    QStringList parts;
    if (secondsPerDay() >= 0)
        parts.append(QCoreApplication::translate("PackageBudget", "%1 из %2")
                         .arg(UsageStatistics::durationText(secondsToday()),
                              UsageStatistics::durationText(secondsPerDay())));
    if (bytesPerDay() >= 0)
        parts.append(QCoreApplication::translate("PackageBudget", "%1 из %2")
                         .arg(ByteSize::text(bytesToday()), ByteSize::text(bytesPerDay())));
    return parts.isEmpty()
        ? QString()
        : QCoreApplication::translate("PackageBudget", "Сегодня: ") + parts.join(QStringLiteral(", "));
}

QString PackageBudget::forecastText() const
{
    const QString form = QStringLiteral("dd.MM.yyyy");
    const QDateTime at = firstEndAt();
    switch (firstEnd()) {
    case Limit::Date:
        // A validity that has passed ends up in this case, since runsOut() gives no moment before
        // now and the date wins a tie.
        if (m_inputs.now >= m_inputs.validUntil)
            return QCoreApplication::translate("PackageBudget", "Срок действия пакета истёк.");
        // Midnight is read as the end of a whole day, so an end at 1 February 00:00 is shown below
        // as 31.01 inclusive, not as 01.02.
        if (m_inputs.validUntil.time() != QTime(0, 0))
            return QCoreApplication::translate("PackageBudget", "Первым истечёт срок пакета: %1 %2.")
                .arg(m_inputs.validUntil.date().toString(form),
                     m_inputs.validUntil.time().toString(QStringLiteral("HH:mm")));
        return QCoreApplication::translate("PackageBudget", "Первым истечёт срок пакета: %1 включительно.")
            .arg(m_inputs.validUntil.addMSecs(-1).date().toString(form));
    case Limit::Time:
        return QCoreApplication::translate("PackageBudget", "Первым кончится время: примерно %1.")
            .arg(at.date().toString(form));
    case Limit::Volume:
        return QCoreApplication::translate("PackageBudget", "Первым кончится трафик: примерно %1.")
            .arg(at.date().toString(form));
    case Limit::None:
        break;
    }
    return QCoreApplication::translate("PackageBudget",
                                       "За последние 7 дней расхода не было: прогнозировать не из чего.");
}

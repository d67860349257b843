/*
 * Turns what is typed in three boxes into seconds without keeping any state: keys are filtered
 * first, each text becomes a number or nothing, and the three numbers are added up.
 */
#include "CardTimeEntry.h"

#include <QKeyEvent>
#include <QKeySequence>

std::optional<int> CardTimeEntry::boxValue(const QString& text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Tested after every digit, value never passes 327679, so a long run of digits cannot
        // overflow it.
        if (value > maxHours)
            return std::nullopt;
    }
    return int(value);
}

bool CardTimeEntry::keepsOut(const QKeyEvent& key)
{
    if (key.matches(QKeySequence::Paste) || key.matches(QKeySequence::Cut))
        return true;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint()
        && !(text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 128);
}

std::optional<qint64> CardTimeEntry::seconds(const std::array<std::optional<int>, 3>& values)
{
    const auto& [hours, minutes, seconds] = values;
    if (!hours || !minutes || !seconds || *minutes >= 60 || *seconds >= 60)
        return std::nullopt;
    return qint64(*hours) * 3600 + *minutes * 60 + *seconds;
}

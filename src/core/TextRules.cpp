/*
 * Turns hours, minutes and seconds into captions and history rows, and reads such rows back by
 * position. Hours go through numberText, whose leading blank or minus takes one place; minutes and
 * seconds go through twoDigitText and take exactly two. The longer texts are stacked from these,
 * and readRow relies on the widths that result. A history is one string in which a vertical bar
 * closes each row.
 */
#include "TextRules.h"

#include <QCoreApplication>

#include <limits>

const QString TextRules::restWord = QCoreApplication::translate("TextRules", " Остаток:");
const QString TextRules::zeroUsedPrefix = QStringLiteral(" 0:00:");
const QString TextRules::windowHeaderRow = QCoreApplication::translate("TextRules", "Дата:       Время:");
const QString TextRules::newCardHeaderRow
    = QCoreApplication::translate("TextRules", "Дата:           Время:");

QString TextRules::numberText(qint32 value)
{
    // Widened first: the magnitude of the smallest 32-bit value does not fit 32 bits.
    const qint64 wide = value;
    if (wide < 0)
        return QLatin1Char('-') + QString::number(-wide);
    return QLatin1Char(' ') + QString::number(wide);
}

QString TextRules::twoDigitText(qint32 value)
{
    const QString number = numberText(value);
    // 7 gives " 7", then "7", then "07"; 123 keeps only "23". A negative value keeps its last
    // digit alone, so that the sign never gets in: -5 gives "05".
    const QString digits = value > 9 ? number.right(2) : number.right(1);
    return (QLatin1Char('0') + digits).right(2);
}

QString TextRules::usedText(qint32 h, qint32 m, qint32 s)
{
    return usedPrefix(h, m) + twoDigitText(s);
}

QString TextRules::restText(qint32 h, qint32 m, qint32 s)
{
    return restPrefix(h, m) + QLatin1Char(':') + twoDigitText(s);
}

QString TextRules::usedPrefix(qint32 h, qint32 m)
{
    return numberText(h) + QLatin1Char(':') + twoDigitText(m) + QLatin1Char(':');
}

// Unlike usedPrefix, this ends without a colon; restText and startupCaption put it in before the
// seconds.
QString TextRules::restPrefix(qint32 h, qint32 m)
{
    return restWord + numberText(h) + QLatin1Char(':') + twoDigitText(m);
}

QString TextRules::caption(const QString& usedPrefix, qint32 usedSeconds, const QString& restText,
                           qint32 cardSeconds)
{
    return usedPrefix + twoDigitText(usedSeconds) + startupCaption(restText, cardSeconds);
}

QString TextRules::startupCaption(const QString& restText, qint32 cardSeconds)
{
    return restText + QLatin1Char(':') + twoDigitText(cardSeconds);
}

QString TextRules::usedTextOfCaption(const QString& caption, qint32 usedHours)
{
    // " 1:02:03" is 8 characters long and " 10:02:03" is 9.
    return caption.left(usedHours > 9 ? 9 : 8);
}

QString TextRules::dateText(const QDate& date)
{
    // QDate's format strings are not localised for numeric fields, so this is the same text on every
    // machine and in every run.
    return date.toString(QStringLiteral("dd.MM.yy"));
}

QString TextRules::historyRow(const QString& dateText, const QString& usedText)
{
    return dateText + QLatin1Char('-') + usedText;
}

QString TextRules::historyAppend(const QString& history, const QString& row)
{
    return history + row + QLatin1Char('|');
}

QStringList TextRules::historySplit(const QString& history)
{
    // Even an empty history splits into one empty piece, so there is always a last one to remove,
    // and no row remains.
    QStringList rows = history.split(QLatin1Char('|'));
    // The piece after the last separator is not a row, even when it is empty.
    rows.removeLast();
    return rows;
}

TextRules::RowReading TextRules::readRow(const QString& row)
{
    // The date and the dash fill places 0 to 8. With one-digit hours the row has 17 characters and
    // its minutes start at 12; two-digit hours make it 18 and move the minutes to 13.
    const bool isLong = row.size() > 17;
    RowReading reading;
    reading.usedHours = numericValue(row.mid(9, isLong ? 3 : 2));
    reading.usedMinutes = numericValue(row.mid(isLong ? 13 : 12, 2));
    reading.usedSeconds = numericValue(row.right(2));
    reading.usedPrefix = row.mid(9, isLong ? 7 : 6);
    return reading;
}

qint32 TextRules::numericValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 magnitude = 0;
    // One above the largest positive value, so that the magnitude of -2147483648 still passes.
    // Stopping beyond it also keeps a long run of digits from overflowing 64 bits.
    const qint64 limit = qint64(std::numeric_limits<qint32>::max()) + 1;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        magnitude = magnitude * 10 + (text.at(i).unicode() - '0');
        if (magnitude > limit)
            return 0;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    // Catches 2147483648 without a minus, which the loop lets through.
    if (value > std::numeric_limits<qint32>::max() || value < std::numeric_limits<qint32>::min())
        return 0;
    return qint32(value);
}

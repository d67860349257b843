#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// Every text built from the account state, character for character: other code reads these texts back at
// fixed positions, so nothing else may build them by hand.
class TextRules
{
public:
    struct RowReading
    {
        qint32 usedHours = 0;
        qint32 usedMinutes = 0;
        qint32 usedSeconds = 0;
        QString usedPrefix;
    };

    static const QString restWord; // " Остаток:"
    static const QString zeroUsedPrefix; // " 0:00:"
    static const QString windowHeaderRow; // the list's first row when the window is made
    static const QString newCardHeaderRow; // the list's first row after a new card

    // A blank and the digits for 0 or more; "-" and the digits of the magnitude below 0.
    static QString numberText(qint32 value);
    // The last two characters of "0" followed by the number's last one or two digits.
    static QString twoDigitText(qint32 value);
    static QString usedText(qint32 h, qint32 m, qint32 s);
    static QString restText(qint32 h, qint32 m, qint32 s);
    static QString usedPrefix(qint32 h, qint32 m);
    static QString restPrefix(qint32 h, qint32 m);
    static QString caption(const QString& usedPrefix, qint32 usedSeconds, const QString& restText,
                           qint32 cardSeconds);
    static QString startupCaption(const QString& restText, qint32 cardSeconds);
    static QString usedTextOfCaption(const QString& caption, qint32 usedHours);
    // The date as "dd.MM.yy" with ASCII digits, whatever the locale.
    static QString dateText(const QDate& date);
    static QString historyRow(const QString& dateText, const QString& usedText);
    static QString historyAppend(const QString& history, const QString& row);
    static QStringList historySplit(const QString& history);
    static RowReading readRow(const QString& row);
    // Leading blanks, an optional sign and the digits up to the first other character; 0 without digits,
    // and 0 for a number that does not fit a signed 32-bit value.
    static qint32 numericValue(const QString& text);
};

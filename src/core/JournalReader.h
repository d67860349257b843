#pragma once

#include "BalanceCorrection.h"
#include "InterfaceBytes.h"
#include "Stretch.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

// What the statistics read from the journal: every stretch online and every day's total. A day's total is
// the sum of its stretches' seconds and of what was taken over from the state file for it, never anything
// else. A journal that cannot be read finds nothing.
class JournalReader
{
public:
    virtual ~JournalReader() = default;

    // Every stretch, newest first.
    virtual QList<Stretch> stretches() = 0;
    // Newest first, count of them from the offset: a table of years of stretches loads as it scrolls.
    virtual QList<Stretch> stretches(qint64 offset, qint64 count) = 0;
    virtual qint64 stretchCount() = 0;
    // Each day's total from first on (every day where first is null): a window that follows the journal
    // reads the days that can still change, not years of them.
    virtual QMap<QDate, qint32> daysFrom(const QDate& first) = 0;
    // The card each day from first on was counted on.
    virtual QMap<QDate, QString> dayCardsFrom(const QDate& first) = 0;
    // Each day's seconds taken off the card from first on: its stretches' charges and its imported part
    // (counted per second, as the card was then).
    virtual QMap<QDate, qint32> chargedDaysFrom(const QDate& first) = 0;
    QMap<QDate, qint32> days() { return daysFrom(QDate()); }
    QMap<QDate, QString> dayCards() { return dayCardsFrom(QDate()); }
    QMap<QDate, qint32> chargedDays() { return chargedDaysFrom(QDate()); }
    // The three above at once, with the bytes: a journal of years of days reads them in one pass.
    struct Days
    {
        QMap<QDate, qint32> seconds;
        QMap<QDate, qint32> charged;
        QMap<QDate, QString> cards;
        // The bytes the counted interfaces moved each day (days with none are absent).
        QMap<QDate, qint64> received;
        QMap<QDate, qint64> sent;
    };
    virtual Days allDaysFrom(const QDate& first) = 0;
    // The bytes each counted interface moved on the days from first to last, both included, one entry per
    // interface, most bytes first.
    virtual QList<InterfaceBytes> interfaceBytes(const QDate& first, const QDate& last) = 0;
    // Every correction, oldest first.
    virtual QList<BalanceCorrection> corrections() = 0;
    // Changes with every write through this object: what was read before may be out of date.
    virtual quint64 revision() const = 0;
    // Changes whenever a file is opened (at the start, when a busy one is free at last, after damage or
    // another program's file put in its place): all that was read before is another file's, or nothing.
    virtual quint64 openings() const = 0;
};

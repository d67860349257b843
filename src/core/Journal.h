#pragma once

#include "BalanceCorrection.h"
#include "InterfaceBytes.h"
#include "Stretch.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

// Where the time went, kept beyond the card: every stretch online and every day's total. A day's total
// is the sum of its stretches' seconds and of what was taken over from the state file for it, never
// anything else. It is written at the moments the account saves the state file, after the state file and
// never instead of it; a journal that cannot take a write says so and is asked again at the next moment.
class Journal
{
public:
    virtual ~Journal() = default;

    // The stretch (new while its id is 0; the id is then set), and its day's total with it, in one
    // transaction. False, with problem() set, when it could not be written; false with problem() empty
    // while the journal is not ready yet (nothing to tell: the write is asked again).
    virtual bool record(Stretch& stretch) = 0;
    // The days of the state file's history, each as a day's imported part that counted stretches add to,
    // taken in one transaction only by a journal that has no day and no stretch yet. True once done or
    // not needed.
    virtual bool importHistory(const QMap<QDate, qint32>& days, const QString& card) = 0;
    // What went wrong last, for the user; empty when nothing did.
    virtual QString problem() const = 0;
    // Something to tell the user once (a damaged journal begun anew); empty once told.
    virtual QString takeNotice() { return QString(); }
    // Waits at most that long for whatever keeps it from taking a write now (its opening, checked in the
    // background): the last write of a run has no later moment to be asked again at.
    virtual void waitUntilReady(int milliseconds) { Q_UNUSED(milliseconds); }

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
    QMap<QDate, qint32> days() { return daysFrom(QDate()); }
    QMap<QDate, QString> dayCards() { return dayCardsFrom(QDate()); }
    // Changes with every write through this object: what was read before may be out of date.
    virtual quint64 revision() const { return 0; }
    // Changes whenever a file is opened (at the start, when a busy one is free at last, after damage or
    // another program's file put in its place): all that was read before is another file's, or nothing.
    virtual quint64 openings() const { return 0; }
    // Opens what is due to be opened now (a file checked meanwhile, one put in its place), so that a
    // writer learns of a new opening before it writes into it; false while it cannot be written.
    virtual bool isOpen() { return true; }
    // Each day's seconds taken off the card from first on: its stretches' charges and its imported part
    // (counted per second, as the card was then). A journal that keeps no charges has them as the days.
    virtual QMap<QDate, qint32> chargedDaysFrom(const QDate& first) { return daysFrom(first); }
    QMap<QDate, qint32> chargedDays() { return chargedDaysFrom(QDate()); }
    // The three above at once: a journal of years of days reads them in one pass.
    struct Days
    {
        QMap<QDate, qint32> seconds;
        QMap<QDate, qint32> charged;
        QMap<QDate, QString> cards;
        // The bytes the counted interfaces moved each day (days with none are absent).
        QMap<QDate, qint64> received;
        QMap<QDate, qint64> sent;
    };
    virtual Days allDaysFrom(const QDate& first)
    {
        return {daysFrom(first), chargedDaysFrom(first), dayCardsFrom(first), {}, {}};
    }

    // A correction of the time left; false as record() is.
    virtual bool recordCorrection(const BalanceCorrection& correction)
    {
        Q_UNUSED(correction);
        return true;
    }
    // The bytes each counted interface moved on the days from first to last, both included, one entry per
    // interface, most bytes first.
    virtual QList<InterfaceBytes> interfaceBytes(const QDate& first, const QDate& last)
    {
        Q_UNUSED(first);
        Q_UNUSED(last);
        return {};
    }
    // Every correction, oldest first.
    virtual QList<BalanceCorrection> corrections() { return {}; }
};

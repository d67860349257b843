#pragma once

#include "Stretch.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

// Where the time went, kept beyond the card: every stretch online and every day's total. The account
// writes it at the moments it saves the state file, after the state file and never instead of it; a
// journal that cannot take a write says so and is asked again at the next moment.
class Journal
{
public:
    virtual ~Journal() = default;

    // The stretch (new while its id is 0; the id is then set) and the day's total, in one transaction.
    virtual bool record(Stretch& stretch, const QDate& day, qint32 daySeconds) = 0;
    // A day's total alone, as a finished day or a day taken over from the state file's history.
    virtual bool recordDay(const QDate& day, qint32 seconds, const QString& card) = 0;
    // Whether it holds no day at all yet.
    virtual bool isEmpty() = 0;
    // What went wrong last, for the user; empty when nothing did.
    virtual QString problem() const = 0;
    // Something to tell the user once (a damaged journal begun anew); empty once told.
    virtual QString takeNotice() { return QString(); }

    // Every stretch, newest first.
    virtual QList<Stretch> stretches() = 0;
    // Newest first, count of them from the offset: a table of years of stretches loads as it scrolls.
    virtual QList<Stretch> stretches(qint64 offset, qint64 count) = 0;
    virtual qint64 stretchCount() = 0;
    virtual QMap<QDate, qint32> days() = 0;
    // The card each day was counted on.
    virtual QMap<QDate, QString> dayCards() = 0;
};

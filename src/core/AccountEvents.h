#pragma once

#include "InterfaceBytes.h"
#include "Package.h"

#include <QDateTime>
#include <QList>
#include <QtGlobal>

// What the account tells whoever keeps something beyond the card (the journal, the warnings): what
// happened to the card, in the order it happened. Every call comes on the poll's thread and must not
// wait for anything; each has nothing to do by default, so that a listener takes only what it needs.
class AccountEvents
{
public:
    virtual ~AccountEvents() = default;

    // The state file was read at start: the account's state holds the card and its history.
    virtual void started() { }
    // One second online was counted at now (the poll's one reading of the clock); the tariff took charged
    // seconds off the card for it (one per second, a whole unit at a unit's first second, nothing inside
    // a paid unit or in free hours), leaving left.
    virtual void secondCounted(const QDateTime& now, qint64 left, qint64 charged)
    {
        Q_UNUSED(now);
        Q_UNUSED(left);
        Q_UNUSED(charged);
    }
    // Bytes the counted interfaces moved while online, since the last time they were told (one entry per
    // interface that moved any); never a byte the kernel's counters do not show as moved here.
    virtual void bytesCounted(const QDateTime& now, const QList<InterfaceBytes>& moved)
    {
        Q_UNUSED(now);
        Q_UNUSED(moved);
    }
    // The connection went away after an online poll.
    virtual void connectionLost() { }
    // A new card replaced the old one; the account already holds the new card and its key.
    virtual void cardReplaced() { }
    // The card's state was just handed to the state file (whether or not it could be written).
    virtual void saved() { }
    // The card is used up: nothing more is counted until a new card.
    virtual void cardEmptied() { }
    // The package ended at the moment at (its volume used up, its validity passed): nothing more is
    // counted until a correction, a new package or a new card.
    virtual void packageEnded(const QDateTime& at, Package::End end)
    {
        Q_UNUSED(at);
        Q_UNUSED(end);
    }
    // The user set the card's time left from what the operator reports, at now; the account holds it.
    virtual void balanceCorrected(const QDateTime& now, qint64 from, qint64 to)
    {
        Q_UNUSED(now);
        Q_UNUSED(from);
        Q_UNUSED(to);
    }
};

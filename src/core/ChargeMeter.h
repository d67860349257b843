#pragma once

#include "Tariff.h"

#include <QDateTime>

// What each counted second costs the card under a tariff. A connection begins at its first counted
// second; at the first second of each of its units (the first unit with its own length) the whole unit is
// taken at once, or what is left when less is; the other seconds of a unit that is paid take nothing. A
// second in the free hours takes nothing and begins no unit; a unit paid before them runs on into them.
class ChargeMeter
{
public:
    // Takes effect at the next unit; a unit already paid stays paid.
    void setTariff(const Tariff& tariff) { m_tariff = tariff; }
    const Tariff& tariff() const { return m_tariff; }

    // One counted second that ended at end (local time: the poll's moment, which it takes as it is, since
    // each reckoning with a local time looks at the time zone's file), with left on the card before it:
    // the seconds to take off the card for it, never more than left.
    qint64 charge(const QDateTime& end, qint64 left);
    // The connection is gone, or the card ran out: the next counted second begins a new connection.
    void endConnection();
    // An earlier run paid a unit from one moment up to another: a first counted second that begins
    // inside it goes on with that connection inside that unit, any other begins a new connection.
    void resume(const QDateTime& paidFrom, const QDateTime& paidUntil);
    // Where the unit being paid began and ends, to the millisecond, for a later run to resume; null when
    // no second beyond the last counted one is paid.
    QDateTime paidFrom() const;
    QDateTime paidUntil() const;

private:
    Tariff m_tariff;
    bool m_connected = false;
    // Whether this connection has had its first second: its first unit is then behind it.
    bool m_begun = false;
    // Counted seconds after the last one that its unit still covers.
    qint32 m_paidAhead = 0;
    // The end of the last counted second: the unit's end is reckoned from it, so that a clock set while
    // it runs moves the end with it.
    QDateTime m_last;
    // How far the end lies before the last counted second's end plus whole seconds (a unit resumed at
    // another point of the second), and how long the unit is, in milliseconds.
    qint64 m_endEarlyMs = 0;
    qint64 m_unitMs = 0;
    QDateTime m_resumeFrom;
    QDateTime m_resumeUntil;
};

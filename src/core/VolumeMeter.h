#pragma once

#include "VolumeRule.h"

// What the bytes of each counting cost a package's volume under a rule. Per unit it follows the time
// tariff's rule for seconds: a connection begins at its first counted byte, the first byte of each unit
// takes the whole unit at once (or what is left, when less is), and the other bytes of a paid unit take
// nothing; a connection that ends ends its unit.
class VolumeMeter
{
public:
    // Takes effect at the next unit; a unit already paid stays paid.
    void setRule(const VolumeRule& rule) { m_rule = rule; }
    const VolumeRule& rule() const { return m_rule; }

    // The bytes to take off the volume for bytes counted, with left on it before them; never more
    // than left.
    qint64 charge(qint64 bytes, qint64 left);
    // The connection is gone, or the package ended: the next counted byte begins a new unit.
    void endConnection() { m_paidAhead = 0; }
    // Bytes the unit being paid still covers, for a later run that goes on with the same connection.
    qint64 paidAhead() const { return m_paidAhead; }
    void resume(qint64 paidAhead) { m_paidAhead = qBound<qint64>(0, paidAhead, VolumeRule::maxUnit); }

private:
    VolumeRule m_rule;
    qint64 m_paidAhead = 0;
};

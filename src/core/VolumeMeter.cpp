/*
 * Charges bytes singly or by started units, carrying the paid remainder between calls.
 */
#include "VolumeMeter.h"

qint64 VolumeMeter::charge(qint64 bytes, qint64 left)
{
    if (bytes <= 0)
        return 0;
    if (m_rule.unitBytes <= 1)
        return qMin(bytes, qMax<qint64>(0, left));
    if (bytes <= m_paidAhead) {
        m_paidAhead -= bytes;
        return 0;
    }
    const qint64 beyond = bytes - m_paidAhead;
    // Rounds up to whole units: with units of 100 and nothing paid, 250 bytes take 300 and leave
    // 50 paid ahead.
    const qint64 taken = (beyond + m_rule.unitBytes - 1) / m_rule.unitBytes * m_rule.unitBytes;
    m_paidAhead = taken - beyond;
    return qBound<qint64>(0, taken, left);
}

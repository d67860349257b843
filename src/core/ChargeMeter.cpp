#include "ChargeMeter.h"

qint64 ChargeMeter::charge(const QDateTime& start, qint64 left)
{
    if (!m_connected) {
        m_connected = true;
        m_begun = false;
        m_paidAhead = 0;
        if (m_resumeUntil.isValid()) {
            // No unit is longer than the longest there is: a clock set back a day resumes nothing.
            const qint64 covered = start.secsTo(m_resumeUntil);
            if (covered > 0 && covered <= Tariff::maxUnit) {
                m_begun = true;
                m_paidAhead = qint32(covered);
            }
            m_resumeUntil = QDateTime();
        }
    }
    m_last = start;
    if (m_paidAhead > 0) {
        --m_paidAhead;
        return 0;
    }
    const bool first = !m_begun;
    m_begun = true;
    if (m_tariff.isFree(start.time()))
        return 0;
    const qint32 length = first ? m_tariff.firstUnit() : m_tariff.unit();
    m_paidAhead = length - 1;
    return qBound(qint64(0), left, qint64(length));
}

void ChargeMeter::endConnection()
{
    m_connected = false;
    m_paidAhead = 0;
    m_resumeUntil = QDateTime();
}

void ChargeMeter::resume(const QDateTime& paidUntil)
{
    m_resumeUntil = paidUntil;
}

QDateTime ChargeMeter::paidUntil() const
{
    // Not counted on yet since a run began inside a unit: that unit is still paid.
    if (!m_connected)
        return m_resumeUntil;
    if (m_paidAhead <= 0)
        return QDateTime();
    return m_last.addSecs(1 + m_paidAhead).toUTC();
}

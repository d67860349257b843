#include "ChargeMeter.h"

qint64 ChargeMeter::charge(const QDateTime& end, qint64 left)
{
    if (!m_connected) {
        m_connected = true;
        m_begun = false;
        m_paidAhead = 0;
        if (m_resumeUntil.isValid()) {
            // A second that began before the unit did is not in it: the clock was set back. The seconds
            // that begin before the unit's end are covered, the last one too when only part of it is.
            const qint64 ahead = end.msecsTo(m_resumeUntil) + 1000;
            if (m_resumeFrom.msecsTo(end) >= 1000 && ahead > 0
                && m_resumeFrom.secsTo(m_resumeUntil) <= Tariff::maxUnit) {
                m_begun = true;
                m_paidAhead = qint32((ahead + 999) / 1000);
                m_endEarlyMs = qint64(m_paidAhead) * 1000 - ahead;
                m_unitMs = m_resumeFrom.msecsTo(m_resumeUntil);
            }
            m_resumeFrom = QDateTime();
            m_resumeUntil = QDateTime();
        }
    }
    m_last = end;
    if (m_paidAhead > 0) {
        --m_paidAhead;
        return 0;
    }
    const bool first = !m_begun;
    m_begun = true;
    // The time of day the second began at, reckoned without the time zone.
    if (m_tariff.isFree(end.time().addSecs(-1)))
        return 0;
    const qint32 length = first ? m_tariff.firstUnit() : m_tariff.unit();
    m_paidAhead = length - 1;
    m_endEarlyMs = 0;
    m_unitMs = qint64(length) * 1000;
    return qBound(qint64(0), left, qint64(length));
}

void ChargeMeter::endConnection()
{
    m_connected = false;
    m_paidAhead = 0;
    m_resumeFrom = QDateTime();
    m_resumeUntil = QDateTime();
}

void ChargeMeter::resume(const QDateTime& paidFrom, const QDateTime& paidUntil)
{
    const bool whole = paidFrom.isValid() && paidUntil.isValid() && paidFrom < paidUntil;
    m_resumeFrom = whole ? paidFrom : QDateTime();
    m_resumeUntil = whole ? paidUntil : QDateTime();
}

QDateTime ChargeMeter::paidFrom() const
{
    if (!m_connected)
        return m_resumeFrom;
    return m_paidAhead > 0 ? paidUntil().addMSecs(-m_unitMs) : QDateTime();
}

QDateTime ChargeMeter::paidUntil() const
{
    // Not counted on yet since a run began inside a unit: that unit is still paid.
    if (!m_connected)
        return m_resumeUntil;
    if (m_paidAhead <= 0)
        return QDateTime();
    return m_last.addMSecs(qint64(m_paidAhead) * 1000 - m_endEarlyMs).toUTC();
}

#include "CardTotal.h"

#include "UsageStatistics.h"

qint64 CardTotal::total(const QMap<QDate, qint32>& charged, const QMap<QDate, QString>& cards,
                        const QString& card, const QDate& changingFrom)
{
    // Days before the last call's split that may change now were counted as settled: walked again.
    if (!m_kept || card != m_card || !changingFrom.isValid() || !m_until.isValid()
        || changingFrom < m_until) {
        m_before = UsageStatistics::onCard(charged, cards, card, QDate(), changingFrom);
        m_card = card;
        m_kept = true;
    } else if (changingFrom > m_until) {
        m_before += UsageStatistics::onCard(charged, cards, card, m_until, changingFrom);
    }
    m_until = changingFrom;
    return m_before + UsageStatistics::onCard(charged, cards, card, changingFrom, QDate());
}

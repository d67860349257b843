#include "Warnings.h"

#include "Account.h"
#include "Notices.h"

#include <algorithm>

Warnings::Warnings(Account& account)
    : m_account(account)
{ }

void Warnings::secondCounted(const QDateTime&, qint64 left, qint64 charged)
{
    // A unit taken at once can step past a level without standing on it.
    const Preferences& preferences = m_account.preferences();
    CardMemory& memory = m_account.cardMemory();
    for (const qint32 level : std::as_const(preferences.levels)) {
        if (level < left || level >= left + charged || memory.told(level))
            continue;
        memory.markTold(level);
        // The last one before the end must not go unseen: it stays until clicked.
        const bool last = level == *std::min_element(preferences.levels.cbegin(), preferences.levels.cend());
        m_account.notify(Notices::warning(level, left, last));
    }
}

void Warnings::cardEmptied()
{
    m_account.notify(Notices::cardOut());
}

void Warnings::balanceCorrected(const QDateTime&, qint64, qint64 to)
{
    // Each level below the new time left is told when the card reaches it; the others are behind it.
    QList<qint32> told;
    for (const qint32 level : std::as_const(m_account.preferences().levels)) {
        if (level >= to)
            told.append(level);
    }
    m_account.cardMemory().setTold(told);
}

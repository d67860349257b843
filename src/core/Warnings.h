#pragma once

#include "AccountEvents.h"

#include <QString>

class Account;

// The warnings before the card runs out: each level of time left is told once per card, also across
// restarts (the settings keep the levels told under the card's key), and the empty card is told too.
class Warnings : public AccountEvents
{
public:
    explicit Warnings(Account& account);

    // The heading of the warning at a level of time left: «Осталось 10 минут», «Остался 1 час».
    static QString warningSummary(qint32 seconds);

    void secondCounted(const QDateTime& now, qint64 left) override;
    void cardEmptied() override;

private:
    Account& m_account;
};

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

    void secondCounted(const QDateTime& now, qint64 left, qint64 charged) override;
    void cardEmptied() override;
    void balanceCorrected(const QDateTime& now, qint64 from, qint64 to) override;

private:
    Account& m_account;
};

#pragma once

#include "AccountEvents.h"

#include <QString>

class AccountContext;

// The warnings before the card runs out: each level of time left is told once per card, also across
// restarts (the settings keep the levels told under the card's key), and the empty card is told too.
class Warnings : public AccountEvents
{
public:
    explicit Warnings(AccountContext& account);

    // The heading of the warning at a level of time left: «Осталось 10 минут», «Остался 1 час».
    static QString warningSummary(qint32 seconds);
    // Its body, with the time left: «На карте осталось 0:10:00.»
    static QString warningBody(qint64 left);
    // The notice of the card's end.
    static QString cardOutSummary();
    static QString cardOutBody();

    void secondCounted(const QDateTime& now, qint64 left, qint64 charged) override;
    void cardEmptied() override;
    void balanceCorrected(const QDateTime& now, qint64 from, qint64 to) override;

private:
    AccountContext& m_account;
};

#pragma once

#include <QDateTime>
#include <QString>

// The card's time left set by the user to what the operator reports: when, from what, to what.
struct BalanceCorrection
{
    QDateTime at;
    qint64 from = 0;
    qint64 to = 0;
    QString card;
};

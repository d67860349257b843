#pragma once

#include <QDateTime>
#include <QString>

// The card's time left, or the package's volume left, set by the user to what the operator reports: when,
// from what, to what (seconds, or bytes).
struct BalanceCorrection
{
    enum class Kind { Time, Volume };

    QDateTime at;
    qint64 from = 0;
    qint64 to = 0;
    QString card;
    Kind kind = Kind::Time;
    // The package's key, for a correction of its volume.
    QString package = QString();
};

#pragma once

#include "AccountStatus.h"

#include <QDate>
#include <QDateTime>

// The status where no program runs: the card's file in the current folder, as a start there would read
// it, the package's file, and the warnings the settings remember for its card. Nothing is counted, so
// nothing is online.
class StoredStatus
{
public:
    // now: where a package's validity passed while nothing ran, a start at now would find it ended.
    static AccountStatus read(const QDate& today, const QDateTime& now = QDateTime::currentDateTime());
};

#pragma once

#include "AccountStatus.h"

#include <QDate>

// The status where no program runs: the card's file in the current folder, as a start there would read
// it, and the warnings the settings remember for its card. Nothing is counted, so nothing is online.
class StoredStatus
{
public:
    static AccountStatus read(const QDate& today);
};

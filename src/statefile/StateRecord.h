#pragma once

#include <QString>
#include <QtGlobal>

// What the state file carries between runs: the time left on the card and the history text.
struct StateRecord
{
    qint32 cardHours = 0;
    qint32 cardMinutes = 0;
    qint32 cardSeconds = 0;
    QString history;
};

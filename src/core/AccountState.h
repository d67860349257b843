#pragma once

#include <QString>
#include <QtGlobal>

// The one record of shared state for the whole run. Counters are signed 32-bit like the file's numbers;
// minutes and seconds normally run 0 to 59, but a hand-edited file may bring anything.
struct AccountState
{
    qint32 cardHours = 0;
    qint32 cardMinutes = 0;
    qint32 cardSeconds = 0;

    qint32 usedHours = 0;
    qint32 usedMinutes = 0;
    qint32 usedSeconds = 0;

    // Caption pieces cached between minute changes: the used text without its seconds, and the rest text
    // without its colon and seconds.
    QString usedPrefix;
    QString restPrefix;

    QString today;
    QString history;
    QString startCaption;

    bool windowShown = false;
    bool onlineNow = false;
    bool onlineBefore = false;
    // The web panel's page counts as done once a status text has mentioned "google".
    bool pageDone = false;

    // Time left on the card in seconds, computed wide so that no hand-edited value can overflow it.
    qint64 cardTotalSeconds() const
    {
        return qint64(cardHours) * 3600 + qint64(cardMinutes) * 60 + qint64(cardSeconds);
    }
};

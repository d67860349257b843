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

    // Hours, minutes and seconds as seconds, computed wide so that no hand-edited value can overflow.
    static qint64 totalSeconds(qint32 hours, qint32 minutes, qint32 seconds)
    {
        return qint64(hours) * 3600 + qint64(minutes) * 60 + qint64(seconds);
    }
    // Time left on the card.
    qint64 cardTotalSeconds() const { return totalSeconds(cardHours, cardMinutes, cardSeconds); }
    // Time used on the day being counted.
    qint64 usedTotalSeconds() const { return totalSeconds(usedHours, usedMinutes, usedSeconds); }
};

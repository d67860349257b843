#pragma once

#include <QString>
#include <QtGlobal>

// The one record of shared state for the whole run. Counters are signed 32-bit like the file's numbers;
// minutes and seconds normally run 0 to 59, but a hand-edited file may bring anything.
struct AccountState
{
    qint32 restH = 0;
    qint32 restM = 0;
    qint32 restS = 0;

    qint32 usedH = 0;
    qint32 usedM = 0;
    qint32 usedS = 0;

    // Caption pieces cached between minute changes: the used text without its seconds, and the rest text
    // without its colon and seconds.
    QString usedPrefix;
    QString restText;

    QString today;
    QString history;
    QString startCaption;

    bool winShown = false;
    bool linkNow = false;
    bool linkPrev = false;
    qint32 pageDone = 0;

    // Time left on the card in seconds, computed wide so that no hand-edited value can overflow it.
    qint64 restTotal() const { return qint64(restH) * 3600 + qint64(restM) * 60 + qint64(restS); }
};

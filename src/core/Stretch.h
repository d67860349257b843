#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One stretch online: from the first counted second to the last, through one interface, on one card.
struct Stretch
{
    // Zero until the journal has the stretch.
    qint64 id = 0;
    QDateTime start;
    QDateTime end;
    qint32 seconds = 0;
    QByteArray interface;
    QString card;
};

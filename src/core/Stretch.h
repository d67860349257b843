#pragma once

#include "InterfaceBytes.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// One stretch online: from the first counted second to the last, through one interface, on one card,
// within one local day (a stretch that crosses midnight goes on as a new stretch of the new day).
struct Stretch
{
    // Zero until the journal has the stretch.
    qint64 id = 0;
    QDateTime start;
    QDateTime end;
    qint32 seconds = 0;
    QByteArray interface;
    QString card;
    // The local day its seconds were counted on.
    QDate day;
    // How many of its seconds the journal holds: the rest is only in memory so far.
    qint32 recorded = 0;
    // The seconds the tariff took off the card for it: its seconds, per second; a whole unit at each
    // unit's first second; nothing in free hours.
    qint32 charged = 0;
    // How many of its charged seconds the journal holds.
    qint32 chargedRecorded = 0;
    // The bytes the counted interfaces moved during it, in sum.
    qint64 received = 0;
    qint64 sent = 0;
    // The same per interface, one entry each, in the order they first moved any.
    QList<InterfaceBytes> interfaces {};
    // How many of its bytes the journal holds.
    qint64 receivedRecorded = 0;
    qint64 sentRecorded = 0;
};

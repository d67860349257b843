#pragma once

#include "Package.h"

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

// What a panel, a script or a desktop widget is told of the account: the figures the caption shows, and
// where the counting stands. A figure added later (today's bytes) is one more field here, compared with
// the others.
struct AccountStatus
{
    // The card's time left and today's time online, in seconds, as the caption shows them.
    qint64 timeLeft = 0;
    qint64 usedToday = 0;
    // Whether the last poll found the machine online, and the interface it counted on (the kernel's bytes,
    // whatever their encoding); empty when offline or not known.
    bool online = false;
    QByteArray interface;
    // Whether seconds are being counted: online, with time on the card or a package of volume without a
    // limit of time, and no package ended.
    bool counting = false;
    // Whether the card's time is gone and that stops the counting: not under a package of volume without a
    // limit of time, whose card's time ends nothing.
    bool cardOut = false;
    // The smallest warning level told for this card, in seconds; 0 before the first.
    qint32 warningLevel = 0;
    // Today's bytes received and sent by the counted interfaces while counting, as this run told them
    // to the journal; they change only where the journal is written (the saves, the connection's loss).
    qint64 receivedToday = 0;
    qint64 sentToday = 0;
    // The package beside the card: how it ended (nothing is counted then, whatever the card holds), its
    // volume left in bytes (-1 without a volume), and the first moment it is no longer valid (null without
    // a date).
    Package::End packageEnd = Package::End::None;
    qint64 packageLeft = -1;
    QDateTime packageUntil;

    bool operator==(const AccountStatus&) const = default;
};

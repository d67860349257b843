#pragma once

#include <QByteArray>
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
    // Whether seconds are being counted: online, with time on the card.
    bool counting = false;
    bool cardOut = false;
    // The smallest warning level told for this card, in seconds; 0 before the first.
    qint32 warningLevel = 0;
    // Today's bytes received and sent by the counted interfaces while counting, as this run told them
    // to the journal; they change only where the journal is written (the saves, the connection's loss).
    qint64 receivedToday = 0;
    qint64 sentToday = 0;

    bool operator==(const AccountStatus&) const = default;
};

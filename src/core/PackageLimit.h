#pragma once

#include "Package.h"

#include <QDateTime>
#include <QString>

// What the account asks of the package beside the card as it counts: whether it has ended (counting stops
// as at the card's end), whether the card's time goes on without a limit of its own, and its part of the
// caption. Without one the card is all there is.
class PackageLimit
{
public:
    virtual ~PackageLimit() = default;

    // The package's end at now, its validity looked at first; None while it goes on or with no package.
    virtual Package::End endAt(const QDateTime& now) = 0;
    // A package of volume without a limit of time, volume left: the card's time is counted but not taken
    // off, and an empty card ends nothing.
    virtual bool countsWithoutCard() const = 0;
    // Whether the bytes are needed at every second: a volume to take them off.
    virtual bool needsBytesEverySecond() const = 0;
    // What follows the card's text in the caption and the tip; empty with no package.
    virtual QString captionPart(const QDate& today) const = 0;
};

#include "Package.h"

QDateTime Package::validUntil() const
{
    if (!hasValidity())
        return QDateTime();
    // A date alone holds through its last second: the next day's midnight is its end.
    if (!hasValidTime || !validTime.isValid())
        return QDateTime(validDate.addDays(1), QTime(0, 0));
    return QDateTime(validDate, validTime);
}

const char* Package::endName(End end)
{
    switch (end) {
    case End::VolumeUsed:
        return "volume";
    case End::Expired:
        return "expired";
    case End::None:
        break;
    }
    return "none";
}

Package::End Package::endNamed(QByteArrayView name)
{
    if (name == "volume")
        return End::VolumeUsed;
    if (name == "expired")
        return End::Expired;
    return End::None;
}

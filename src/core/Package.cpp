#include "Package.h"

#include <QCoreApplication>

QDateTime Package::validUntil() const
{
    if (!hasValidity())
        return QDateTime();
    // A date alone holds through its last second: the next day's midnight is its end.
    if (!hasValidTime || !validTime.isValid())
        return QDateTime(validDate.addDays(1), QTime(0, 0));
    return QDateTime(validDate, validTime);
}

QString Package::endText(End end)
{
    switch (end) {
    case End::VolumeUsed:
        return QCoreApplication::translate("Package", "Трафик пакета израсходован.");
    case End::Expired:
        return QCoreApplication::translate("Package", "Срок действия пакета истёк.");
    case End::None:
        break;
    }
    return QString();
}

#pragma once

#include "core/Package.h"

#include <QMetaType>

// The packages and moments the package's tables are made of: packages of January 2027.
namespace PackageTerms {

// A package whose whole volume is left.
inline Package package(qint64 volume, const QDate& date = {}, const QTime& time = {}, bool unlimited = false)
{
    Package made;
    made.volume = volume;
    made.volumeLeft = volume;
    made.validDate = date;
    made.hasValidTime = time.isValid();
    made.validTime = time;
    made.timeUnlimited = unlimited;
    return made;
}

inline Package withLeft(Package package, qint64 left)
{
    package.volumeLeft = left;
    return package;
}

inline QDateTime at(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2027, 1, day), QTime(hour, minute, second));
}

} // namespace PackageTerms

Q_DECLARE_METATYPE(Package)

#pragma once

#include "Package.h"

#include <QDateTime>
#include <QString>

// What became of the package, for the journal: set (or cleared, a package that is not set), ended. A
// correction of its volume left is a correction, as one of the time left is.
struct PackageEvent
{
    enum class Kind { Set, Ended };

    QDateTime at;
    Kind kind = Kind::Set;
    // The package as it was then: its terms, its key, the volume left and, once ended, its end.
    Package package;
    QString card;
};

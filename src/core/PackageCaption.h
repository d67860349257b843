#pragma once

#include "Package.h"

// The package's part of the caption and the tray tip, put after the card's text as it is, which it never
// changes: « · 1,23 ГБ до 31.01». Empty without a package, so that a card alone reads as it always has.
// A package without time limit says so, since the card's time left beside it then ends nothing.
class PackageCaption
{
public:
    // today: a date of another year is shown with its year.
    static QString part(const Package& package, const QDate& today);
};

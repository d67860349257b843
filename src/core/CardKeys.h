#pragma once

#include <QString>

// Where a new card's key comes from: the warnings told are remembered under it.
class CardKeys
{
public:
    virtual ~CardKeys() = default;

    /// A key that no other card has had.
    virtual QString newCardKey() const = 0;
};

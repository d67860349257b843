#pragma once

#include "CardKeys.h"

#include <QUuid>

// Card keys that no other card has had, as random UUIDs.
class UuidCardKeys : public CardKeys
{
public:
    QString newCardKey() const override { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
};

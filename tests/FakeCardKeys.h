#pragma once

#include "core/CardKeys.h"

// Card keys numbered in the order they are asked for.
class FakeCardKeys : public CardKeys
{
public:
    QString newCardKey() const override { return QStringLiteral("card-%1").arg(++m_cardKeys); }

    mutable int m_cardKeys = 0;
};

/*
 * Offers wall time, which can jump, and monotonic time, which cannot.
 */
#pragma once

#include "Clock.h"

// The system's clocks.
class SystemClock : public Clock
{
public:
    QDateTime now() const override;
    qint64 monotonicMilliseconds() const override;
};

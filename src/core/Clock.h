#pragma once

#include <QDateTime>

// The two clocks the account reads: the local date and time, and the monotonic one its seconds are
// measured on.
class Clock
{
public:
    virtual ~Clock() = default;

    /// The local date and time now: the day counted and the journal's stretches.
    virtual QDateTime now() const = 0;
    /// Milliseconds of the monotonic clock (CLOCK_MONOTONIC): it stands still while the machine sleeps,
    /// and nobody sets it.
    virtual qint64 monotonicMilliseconds() const = 0;
};

/*
 * Reads local wall time through Qt and CLOCK_MONOTONIC, cut down to whole milliseconds.
 */
#include "SystemClock.h"

#include <ctime>

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::monotonicMilliseconds() const
{
    timespec clock {};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    return qint64(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000;
}

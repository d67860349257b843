#pragma once

#include "core/Clock.h"

// Clocks that stand where the test puts them.
class FakeClock : public Clock
{
public:
    QDateTime now() const override
    {
        ++m_clockReads;
        return m_now;
    }
    qint64 monotonicMilliseconds() const override { return m_monotonic; }

    QDateTime m_now = QDateTime(QDate(2026, 12, 22), QTime(10, 0));
    // Stands still unless a test moves it, as across a suspend.
    qint64 m_monotonic = 0;
    // Each reading of the clock costs a look at the time zone's file.
    mutable int m_clockReads = 0;
};

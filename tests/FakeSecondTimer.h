#pragma once

#include "CallLog.h"
#include "core/SecondTimer.h"

// A timer that only says whether it runs; the test polls by hand.
class FakeSecondTimer : public SecondTimer, public virtual CallLog
{
public:
    void enableTimer() override
    {
        m_timerEnabled = true;
        m_calls.append(QStringLiteral("timer on"));
    }
    void disableTimer() override
    {
        m_timerEnabled = false;
        m_calls.append(QStringLiteral("timer off"));
    }
    bool isTimerEnabled() const override { return m_timerEnabled; }

    bool m_timerEnabled = false;
};

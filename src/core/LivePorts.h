#pragma once

#include "ConnectionTraffic.h"
#include "NetworkProbe.h"
#include "PollTimer.h"
#include "ProgramRun.h"
#include "SystemClock.h"
#include "UuidCardKeys.h"

// The ports the system answers in the running program, as opposed to those the window is.
struct LivePorts
{
    explicit LivePorts(bool anotherInstance)
        : timer(clock)
        , probe(timer)
        , traffic(probe.query())
        , run(anotherInstance)
    { }

    SystemClock clock;
    PollTimer timer;
    NetworkProbe probe;
    ConnectionTraffic traffic;
    ProgramRun run;
    UuidCardKeys cardKeys;
};

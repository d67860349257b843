#pragma once

// The timer whose ticks are the account's polls, one a second.
class SecondTimer
{
public:
    virtual ~SecondTimer() = default;

    /// Starts the one-second timer; the first tick comes one interval later, and an enabled timer stays as it
    /// is.
    virtual void enableTimer() = 0;
    /// Stops the one-second timer.
    virtual void disableTimer() = 0;
    /// Whether the one-second timer runs.
    virtual bool isTimerEnabled() const = 0;
};

#pragma once

#include "SecondTimer.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

class Clock;

// The one-second timer of the running program, whose ticks poll the account. Qt does not fire a timer
// again while its own slot runs, so under a box that a poll shows (the watch's save that failed) a timer
// of its own polls instead, until the box is closed.
class PollTimer : public QObject, public SecondTimer
{
    Q_OBJECT

public:
    explicit PollTimer(const Clock& clock, QObject* parent = nullptr);

    // What a tick does.
    void setPoll(std::function<void()> poll) { m_poll = std::move(poll); }

    void enableTimer() override;
    void disableTimer() override;
    bool isTimerEnabled() const override { return m_secondTimer.isActive(); }

    // A modal box opens: where a tick's poll opened it, the polls go on under it.
    void boxOpening();
    // Whether the tick being polled came a moment after the event loop looked at its sockets; asked once
    // a tick, since a poll under a box that it shows is another tick's.
    bool takeLoopLookedJustNow() { return std::exchange(m_loopLookedJustNow, false); }

signals:
    // The timer was asked to run, whether or not it ran already.
    void enabled();

private:
    void tick();

    const Clock& m_clock;
    std::function<void()> m_poll;
    QTimer m_secondTimer;
    QTimer m_underBoxTimer;
    bool m_polling = false;
    // The monotonic clock at the last tick of m_secondTimer; negative before the first of a run of ticks.
    qint64 m_lastTickAt = -1;
    bool m_loopLookedJustNow = false;
};

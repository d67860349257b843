#include "PollTimer.h"

#include "Clock.h"
#include "platform/ConnectionQuery.h"

PollTimer::PollTimer(const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_secondTimer.setObjectName(QStringLiteral("secondTimer"));
    m_secondTimer.setInterval(1000);
    m_secondTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_secondTimer, &QTimer::timeout, this, &PollTimer::tick);
    m_underBoxTimer.setInterval(1000);
    m_underBoxTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_underBoxTimer, &QTimer::timeout, this, [this] { m_poll(); });
}

void PollTimer::tick()
{
    // A tick on time comes straight after the event loop looked at the connection's socket.
    const qint64 firedAt = m_clock.monotonicMilliseconds();
    m_loopLookedJustNow = m_lastTickAt >= 0
        && ConnectionQuery::loopLookedLately(m_secondTimer.remainingTime(), m_secondTimer.interval(),
                                             firedAt - m_lastTickAt);
    m_lastTickAt = firedAt;
    m_polling = true;
    m_poll();
    m_polling = false;
    m_loopLookedJustNow = false;
    // After polls under a box, the next one is due a second after the last of them.
    if (m_underBoxTimer.isActive()) {
        m_underBoxTimer.stop();
        if (m_secondTimer.isActive()) {
            m_secondTimer.start();
            m_lastTickAt = -1;
        }
    }
}

void PollTimer::enableTimer()
{
    if (!m_secondTimer.isActive())
        m_secondTimer.start();
    emit enabled();
}

void PollTimer::disableTimer()
{
    m_secondTimer.stop();
    m_lastTickAt = -1;
    m_underBoxTimer.stop();
}

void PollTimer::boxOpening()
{
    if (m_polling && m_secondTimer.isActive() && !m_underBoxTimer.isActive())
        m_underBoxTimer.start();
}

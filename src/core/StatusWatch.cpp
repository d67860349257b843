#include "StatusWatch.h"

#include "Account.h"
#include "ConnectionProbe.h"

#include <limits>

StatusWatch::StatusWatch(ConnectionProbe& connection, AccountContext& account)
    : m_connection(connection)
    , m_account(account)
{ }

qint32 StatusWatch::lastLevelReached(const QList<qint32>& levels, const QList<qint32>& told)
{
    // The levels are told from the largest down, so the smallest told is the last one reached; a level
    // the settings no longer have is no warning of this card.
    qint32 reached = 0;
    for (const qint32 level : told) {
        if (level > 0 && levels.contains(level) && (reached == 0 || level < reached))
            reached = level;
    }
    return reached;
}

void StatusWatch::started()
{
    update();
}

void StatusWatch::secondCounted(const QDateTime& now, qint64, qint64)
{
    m_counting = true;
    takeDay(now.date());
    update();
}

void StatusWatch::bytesCounted(const QDateTime& now, const QList<InterfaceBytes>& moved)
{
    // As the journal keeps them: bytes told while nothing is counted belong to no counted time.
    if (!m_counting)
        return;
    takeDay(now.date());
    const auto add = [](qint64& sum, qint64 bytes) {
        bytes = qMax<qint64>(0, bytes);
        sum = bytes > std::numeric_limits<qint64>::max() - sum ? std::numeric_limits<qint64>::max()
                                                               : sum + bytes;
    };
    for (const InterfaceBytes& bytes : moved) {
        add(m_receivedToday, bytes.received);
        add(m_sentToday, bytes.sent);
    }
    update();
}

void StatusWatch::takeDay(const QDate& day)
{
    if (day == m_bytesDay)
        return;
    m_bytesDay = day;
    m_receivedToday = 0;
    m_sentToday = 0;
}

void StatusWatch::connectionLost()
{
    m_counting = false;
    update();
}

void StatusWatch::cardReplaced()
{
    update();
}

void StatusWatch::cardEmptied()
{
    m_counting = false;
    update();
}

void StatusWatch::packageEnded(const QDateTime&, Package::End)
{
    m_counting = false;
    update();
}

void StatusWatch::balanceCorrected(const QDateTime&, qint64, qint64)
{
    update();
}

void StatusWatch::update()
{
    const AccountState& state = m_account.state();
    AccountStatus status;
    status.timeLeft = state.cardTotalSeconds();
    status.usedToday = state.usedTotalSeconds();
    status.online = m_counting || (state.onlineNow && status.timeLeft <= 0);
    // Named again by the query only when it changed: no system call in an ordinary second.
    status.interface = status.online ? m_connection.connectionName() : QByteArray();
    status.cardOut = status.timeLeft <= 0;
    status.counting = m_counting && !status.cardOut;
    status.warningLevel
        = lastLevelReached(m_account.preferences().levels, m_account.cardMemory().toldLevels());
    status.receivedToday = m_receivedToday;
    status.sentToday = m_sentToday;
    if (status == m_status)
        return;
    const AccountStatus before = m_status;
    m_status = status;
    if (m_onChange)
        m_onChange(m_status, before);
}

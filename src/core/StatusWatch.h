#pragma once

#include "AccountEvents.h"
#include "AccountStatus.h"

#include <QDate>
#include <QList>

#include <functional>

class AccountContext;
class ConnectionProbe;

// Follows the account through its events and tells whoever shows the status outside the window (the
// D-Bus service) each time the status changes, and only then: once a second at most while counting, and
// never while the machine stays offline, since the account tells nothing then. Added after the warnings,
// so that the level a second reached is already told.
class StatusWatch : public AccountEvents
{
public:
    StatusWatch(ConnectionProbe& connection, AccountContext& account);

    const AccountStatus& current() const { return m_status; }
    // Called with the new status and the one before it.
    void setOnChange(std::function<void(const AccountStatus& now, const AccountStatus& before)> onChange)
    {
        m_onChange = std::move(onChange);
    }

    // The warning level last reached among the levels told for a card.
    static qint32 lastLevelReached(const QList<qint32>& levels, const QList<qint32>& told);

    void started() override;
    void secondCounted(const QDateTime& now, qint64 left, qint64 charged) override;
    void bytesCounted(const QDateTime& now, const QList<InterfaceBytes>& moved) override;
    void connectionLost() override;
    void cardReplaced() override;
    void cardEmptied() override;
    void packageEnded(const QDateTime& at, Package::End end) override;
    void balanceCorrected(const QDateTime& now, qint64 from, qint64 to) override;

private:
    void update();
    // Today's bytes start again from none on the first second or bytes of another day.
    void takeDay(const QDate& day);

    ConnectionProbe& m_connection;
    AccountContext& m_account;
    AccountStatus m_status;
    // The last poll counted a second; a loss of the connection or the card's end stops it.
    bool m_counting = false;
    QDate m_bytesDay;
    qint64 m_receivedToday = 0;
    qint64 m_sentToday = 0;
    std::function<void(const AccountStatus&, const AccountStatus&)> m_onChange;
};

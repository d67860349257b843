#pragma once

#include "AccountEvents.h"
#include "PackageCounter.h"
#include "PackageLimit.h"
#include "PackageWarnings.h"

class AccountContext;
class Clock;
class JournalRecorder;

// The package for one run of the account: read from its file before the account starts, kept up from
// the bytes and the clock the account tells, its warnings and its end told once, written at every save of
// the state file and at once when something is told of it; the journal gets its events. What the account
// asks of it as it counts is its PackageLimit.
class PackageKeeper : public AccountEvents, public PackageLimit
{
public:
    PackageKeeper(AccountContext& account, JournalRecorder& recorder, Clock& clock);

    const Package& package() const { return m_counter.package(); }
    const PackageWarnings& warnings() const { return m_warnings; }

    // Reads the package's file, before the account starts: what the account asks at start is of it.
    void load();
    // The user set the package's terms at now: a new key, the warnings it is already past counted as told.
    // With the volume unchanged, its volume left stays. Terms that are not set clear the package.
    void setPackage(const Package& terms, const QDateTime& now);
    // The volume left as the operator reports it, at now; nothing without a volume.
    void correctVolumeLeft(qint64 left, const QDateTime& now);

    // The account's questions
    Package::End endAt(const QDateTime& now) override;
    bool countsWithoutCard() const override;
    bool needsBytesEverySecond() const override { return package().hasVolume() && !m_counter.isEnded(); }
    QString captionPart(const QDate& today) const override;

    // The account's events
    void started() override;
    void secondCounted(const QDateTime& now, qint64 left, qint64 charged) override;
    void bytesCounted(const QDateTime& now, const QList<InterfaceBytes>& moved) override;
    void connectionLost() override;
    void saved() override;

private:
    // Takes the settings' rule and levels as they are now: the user may have changed them.
    void takeSettings();
    // An end the counter just found, which it finds once: told, into the file and the journal.
    void ended(Package::End end);
    void tellDue(const QDateTime& now);
    void write();

    AccountContext& m_account;
    JournalRecorder& m_recorder;
    Clock& m_clock;
    PackageCounter m_counter;
    PackageWarnings m_warnings;
};

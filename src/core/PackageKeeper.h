#pragma once

#include "AccountEvents.h"
#include "PackageCounter.h"
#include "PackageFile.h"
#include "PackageLimit.h"
#include "PackageWarnings.h"

#include <optional>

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
    // The user set the package's terms at now (from the menu): a new key, the warnings it is already past
    // counted as told. With the volume unchanged, its volume left stays. Terms that are not set clear the
    // package. The file is written whatever a hand left in it.
    void setPackage(const Package& terms, const QDateTime& now);

    enum class FileChange {
        // The file holds what the program wrote or took last, or nothing the package counts by.
        None,
        // A hand's edit became the package, or the file's removal cleared it.
        Taken,
        // The file cannot be read as a package: it is left as it is, and the package counts on.
        Unread,
    };
    // Looks at the package's file, which a hand may have changed since the program last wrote or read it,
    // at now. A valid file is taken as the menu would take its terms: a volume left written by hand is
    // the volume left at now, the run's bytes not yet saved not taken off it again, and one left as the
    // program wrote it keeps those bytes counted. Only terms and the volume left are the hand's: the key,
    // the end and the warnings told are the program's own. A file removed clears the package, as the menu
    // does. A file that cannot be read is told once and not written over until it can be read or the
    // menu sets a package.
    FileChange checkFile(const QDateTime& now);
    // Whether the file holds a hand's edit that cannot be read, and is therefore not written.
    bool isFileUnread() const { return m_fileUnread; }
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
    // The terms set at now, by the menu or a hand; left: the volume left the hand wrote, where it did.
    void apply(const Package& terms, std::optional<qint64> left, const QDateTime& now);
    // Writes the package, where nothing a hand left in the file waits for checkFile() (which the watch of
    // the file calls): a hand's edit is never written over before it is looked at, but by the menu's.
    void write();

    AccountContext& m_account;
    JournalRecorder& m_recorder;
    Clock& m_clock;
    PackageCounter m_counter;
    PackageWarnings m_warnings;
    // What the file held when the program last wrote or took it, and what that was of the package: a
    // hand's edit is what differs from it.
    PackageFile::OnDisk m_known;
    PackageFile::Contents m_base;
    // The package as the run held it when a hand removed its file: put back, the file takes it up again.
    Package m_removedByHand;
    bool m_fileUnread = false;
    bool m_unreadTold = false;
    bool m_menuWrites = false;
};

#pragma once

#include "AccountEvents.h"
#include "Journal.h"

#include <QList>

#include <optional>

class AccountContext;
class ConnectionProbe;

// Turns what the account tells into the journal's stretches and days: a stretch runs from the first
// counted second online to the connection's loss, a new card, an empty card, midnight or a clock set back.
// The journal is written at the account's saves; what it cannot take (busy, full, not ready) is kept here and
// written at a later save, so that the journal never holds the card up and loses nothing meanwhile.
class JournalRecorder : public AccountEvents
{
public:
    JournalRecorder(ConnectionProbe& connection, AccountContext& account);

    // None in tests that do not care.
    void setJournal(Journal* journal) { m_journal = journal; }
    Journal* journal() const { return m_journal; }
    // The stretch being counted now, with its seconds so far; none offline.
    const std::optional<Stretch>& runningStretch() const { return m_stretch; }
    // Finished stretches the journal has not taken yet.
    const QList<Stretch>& unwritten() const { return m_unwritten; }

    // At most this many finished stretches wait in memory; beyond, the oldest go. A day online cut
    // into stretches of a second fits.
    static constexpr qsizetype mostUnwritten = 86400;

    void started() override;
    void secondCounted(const QDateTime& now, qint64 left, qint64 charged) override;
    void bytesCounted(const QDateTime& now, const QList<InterfaceBytes>& moved) override;
    void connectionLost() override;
    void cardReplaced() override;
    void saved() override;
    void cardEmptied() override;
    void balanceCorrected(const QDateTime& now, qint64 from, qint64 to) override;
    void packageEnded(const QDateTime& at, Package::End end) override;

    // The package's events and the corrections of its volume, written with the next save as the
    // corrections of the time left are.
    void packageEvent(const PackageEvent& event)
    {
        m_packageEvents.append(event);
        m_pendingChanged = true;
    }
    void volumeCorrected(const QDateTime& now, qint64 from, qint64 to, const QString& package);

    // As the program ends, after its last save: what the journal has not taken yet is written, waiting
    // a moment for a journal that is not ready (its opening still checked) rather than losing it.
    void writeBeforeEnd();
    static constexpr int endWaitMilliseconds = 1000;
    // The state file's days taken into a journal that has none as soon as it can take them, not only at
    // the first save, a minute away: a reader of the journal asks first. True once they are in or the
    // journal had days of its own.
    bool takeInHistory();

private:
    void write(bool tell = true);
    void endStretch();
    void firstWrite(bool tell);
    // A file opened since the days were taken in (begun anew, put in the journal's place): it takes the
    // card's days as they are now, less what the stretches still to be written add to them, and the
    // running stretch whole.
    void takeNewOpening();
    void followNewOpening();
    // The rows an earlier run could not write, before this run's; and this run's kept beside them for
    // the next, where the journal could not take them.
    void takePending();
    void keepPending();

    ConnectionProbe& m_connection;
    AccountContext& m_account;
    Journal* m_journal = nullptr;
    std::optional<Stretch> m_stretch;
    // Whether the running stretch has seconds the journal does not have yet.
    bool m_stretchDirty = false;
    QList<Stretch> m_unwritten;
    // Corrections of the time left the journal has not taken yet.
    QList<BalanceCorrection> m_corrections;
    QList<PackageEvent> m_packageEvents;
    // The days of the state file as read at start: taken into a journal that has none yet.
    QMap<QDate, qint32> m_toImport;
    // Their card: a new card bought before they are taken in has used none of them.
    QString m_importCard;
    bool m_firstWriteDone = false;
    // The journal's opening the days were taken into.
    quint64 m_importedOpening = 0;
    bool m_failureTold = false;
    bool m_pendingTaken = false;
    bool m_pendingChanged = false;
    // Whether the state folder's file holds rows.
    bool m_pendingKept = false;
};

#pragma once

#include "AccountContext.h"
#include "AccountEvents.h"
#include "AccountPorts.h"
#include "AccountState.h"
#include "CardMemory.h"
#include "ChargeMeter.h"
#include "PackageLimit.h"
#include "Preferences.h"
#include "TrafficLedger.h"
#include "TrafficProbe.h"
#include "statefile/StateFile.h"

#include <QDateTime>
#include <QList>

// The card's engine for one run: start-up, the once-a-second poll with its one-second step, a new card,
// saving the state file and the web panel's status check. Everything outside memory goes through its
// ports; what is kept beyond the card (the journal, the warnings) listens to AccountEvents.
class Account : public AccountContext
{
public:
    // Whether a failed save of the state file shows its box: not for a save nobody asked for.
    enum class Reporting { Report, Silent };

    explicit Account(const AccountPorts& ports);

    const AccountState& state() const override { return m_state; }
    // The user showed the window or hid it in the tray.
    void setWindowShown(bool shown) { m_state.windowShown = shown; }
    // Puts a whole state in place of the account's, as a test sets up a moment of a run.
    void restoreState(const AccountState& state) { m_state = state; }
    Preferences& preferences() override { return m_preferences; }
    CardMemory& cardMemory() override { return m_cardMemory; }
    // Told what happens to the card, in the order listeners were added; not owned.
    void addListener(AccountEvents* listener) { m_listeners.append(listener); }
    // Where the links' byte counters are heard of; not owned. Without one no bytes are counted.
    void setTrafficProbe(TrafficProbe* probe) { m_traffic = probe; }
    // The bytes moved are read at every poll, for whatever needs them as they go; otherwise as a stretch
    // begins, at each save and as it ends, which costs a quiet second nothing.
    void setBytesEverySecond(bool everySecond) { m_bytesEverySecond = everySecond; }
    // The package beside the card; not owned. Without one the card alone ends the counting.
    void setPackageLimit(PackageLimit* package) { m_package = package; }
    // A date text of the state file as a date.
    static QDate dayOf(const QString& dateText);

    // Start-up; false when another instance already runs and this one has to end at once.
    bool start();
    // One event of the one-second timer.
    void poll();
    // Starts a newly bought card; the caller has confirmed the entry.
    void newCard(qint16 hours, quint8 minutes, quint8 seconds);
    // The time left as the operator reports it: the card's time left becomes that, the history and the
    // day stay; saved at once.
    void correctBalance(qint64 seconds);
    // The package was set, cleared or its volume left corrected: the caption shows it, and counting goes on
    // again where the package and the card both allow it; saved at once.
    void packageChanged();
    // Stores the card, the finished days and a row for the day being counted.
    StateFile::WriteOutcome save(Reporting reporting = Reporting::Report);
    // Whether anything was counted since start-up or the last new card.
    bool captionChanged() const;
    // One status text of the web panel.
    void pageStatusText(const QString& text);
    void notify(const Notice& notice) override;

    // Counted seconds between two silent writes of the account, so that a crash or a power cut loses at
    // most this much.
    static constexpr int checkpointSeconds = 60;
    // A poll that comes late counts the seconds since the last one, at most this many: a stall of the
    // process (a stop, a busy disk) costs nothing, and a monotonic clock that leaps (a virtual machine
    // resumed) takes no more off the card than a crash would lose.
    static constexpr int mostSecondsPerPoll = 60;

private:
    // The seconds an online poll counts at clock (monotonic milliseconds): one, or those since the last
    // poll where it came late with the connection unchanged in between; from is set to the clock they are
    // reckoned from, where they are the time since the last poll.
    int secondsOwed(qint64 clock, qint64* from);
    // One second of online time at now; false when the card was used up and nothing was counted.
    bool countSecond(const QDateTime& now);
    void closeDay(const QString& today);
    // Tells the bytes the counted links moved since they were last told, reading them first with readNow.
    void countBytes(bool readNow);
    // The card or the package ended: the timer stops, the state is saved and the window shown.
    void stopCounting();
    // The package ended: counting stops as at the card's end, and its listeners are told.
    void stopForPackage(Package::End end, const QDateTime& at);
    Package::End packageEndAt(const QDateTime& now) const
    {
        return m_package ? m_package->endAt(now) : Package::End::None;
    }
    bool countsWithoutCard() const { return m_package && m_package->countsWithoutCard(); }
    // Whether seconds may be counted: time on the card, or a package that counts without it.
    bool mayCount() const { return m_state.cardTotalSeconds() > 0 || countsWithoutCard(); }
    // The card's text, with the package's part after it.
    void showCaption(const QString& cardText);
    // The caption again where only the package's part changed (bytes taken off it).
    void showPackagePart();
    // Takes seconds off the card's time left.
    void takeOffCard(qint64 seconds);
    void setCard(qint64 seconds);
    // The paid unit goes with the state file, into a file of its own.
    void keepPaidUntil();
    void newCardKey();
    template<typename Event, typename... Arguments>
    void tell(Event event, const Arguments&... arguments)
    {
        for (AccountEvents* listener : std::as_const(m_listeners))
            (listener->*event)(arguments...);
    }

    AccountPorts m_ports;
    AccountState m_state;
    // A poll that comes while the watch's own save shows its failure message saves no more.
    bool m_watchSaving = false;
    int m_sinceCheckpoint = 0;
    // The monotonic clock at the last poll that counted; negative after one that did not.
    qint64 m_countedAt = -1;
    Preferences m_preferences;
    CardMemory m_cardMemory {m_preferences};
    // A silent save that fails is told once, until a save goes through again.
    bool m_failureTold = false;
    QList<AccountEvents*> m_listeners;
    ChargeMeter m_charging;
    TrafficProbe* m_traffic = nullptr;
    TrafficLedger m_ledger;
    bool m_bytesEverySecond = false;
    PackageLimit* m_package = nullptr;
    // The card's part of the caption last shown.
    QString m_cardCaption;
};

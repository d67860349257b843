#pragma once

#include "AccountState.h"
#include "Journal.h"
#include "Preferences.h"
#include "statefile/StateFile.h"

#include <optional>

class Platform;

// The account logic of one run: start-up, the once-a-second poll with its one-second step, a new card,
// saving and the web panel's status check. Everything outside memory goes through the platform.
class Account
{
public:
    explicit Account(Platform& platform);

    AccountState& state() { return m_state; }
    const AccountState& state() const { return m_state; }
    Preferences& preferences() { return m_preferences; }
    // Where every stretch online and every day is kept beyond the card; none in tests that do not care.
    void setJournal(Journal* journal) { m_journal = journal; }
    Journal* journal() const { return m_journal; }
    // A date text of the state file as a date.
    static QDate dayOf(const QString& dateText);

    // The heading of the warning at a level of time left: «Осталось 10 минут», «Остался 1 час».
    static QString warningSummary(qint32 seconds);
    // The notice of a save that nobody asked for and that failed: no box waits for a click then.
    static QString saveFailureSummary();
    static QString saveFailureBody(const QString& path, const QString& cause);

    // Start-up; false when another instance already runs and this one has to end at once.
    bool start();
    // One event of the one-second timer.
    void poll();
    // Starts a newly bought card; the caller has confirmed the entry.
    void newCard(qint16 hours, quint8 minutes, quint8 seconds);
    // Stores the card, the finished days and a row for the day being counted.
    StateFile::WriteResult save(StateFile::Reporting reporting = StateFile::Reporting::Report,
                                QString* cause = nullptr);
    // Whether anything was counted since start-up or the last new card.
    bool captionChanged() const;
    // One status text of the web panel.
    void pageStatusText(const QString& text);

    // Counted seconds between two silent writes of the account, so that a crash or a power cut loses at
    // most this much.
    static constexpr int checkpointSeconds = 60;

private:
    // One second of online time; false when the card was used up and nothing was counted.
    bool countSecond();
    void closeDay();
    // Tells the levels of time left that the second just counted went past, leaving this much.
    void warnAtLevels(qint64 left);
    void notify(const QString& summary, const QString& body);
    void newCardKey();
    void countIntoStretch();
    void writeJournal();
    void journalAnswered(bool written);
    void startJournal();
    void importHistory();

    Platform& m_platform;
    AccountState m_state;
    // A poll that comes while the watch's own save shows its failure message saves no more.
    bool m_watchSaving = false;
    int m_sinceCheckpoint = 0;
    Preferences m_preferences;
    // A silent save that fails is told once, until a save goes through again.
    bool m_failureTold = false;
    Journal* m_journal = nullptr;
    std::optional<Stretch> m_stretch;
    bool m_journalFailureTold = false;
    bool m_journalStarted = false;
};

#pragma once

#include "Notice.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What the account logic needs of the windows, the timer and the run time. The main window implements it
// in the program; the tests script it.
class Platform
{
public:
    enum class Icon { Information, Warning };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    // The title of every message box, and the tray icon's first tip.
    static inline const QString programTitle = QStringLiteral("Квеллора");

    virtual ~Platform() = default;

    /// Sets the main window's caption; caption() returns exactly this text until the next call.
    virtual void setCaption(const QString& text) = 0;
    /// The main window's caption as last set.
    virtual QString caption() const = 0;

    /// Adds a row at the end of the history list.
    virtual void addHistoryRow(const QString& text) = 0;
    /// Adds rows at the end of the history list, in their order.
    virtual void addHistoryRows(const QStringList& texts) = 0;
    /// Removes the history list's row at index (0 is the header row).
    virtual void removeHistoryRow(int index) = 0;
    /// Removes every row of the history list, the header row included.
    virtual void clearHistoryList() = 0;
    /// Number of rows in the history list, the header row included.
    virtual int historyRowCount() const = 0;
    /// Text of the history list's row at index.
    virtual QString historyListRow(int index) const = 0;

    /// Starts the one-second timer; the first tick comes one interval later, and an enabled timer stays as it
    /// is.
    virtual void enableTimer() = 0;
    /// Stops the one-second timer.
    virtual void disableTimer() = 0;
    /// Whether the one-second timer runs.
    virtual bool isTimerEnabled() const = 0;

    /// Shows the main window without modality, with the caption last set.
    virtual void showMainWindow() = 0;
    /// Lets the events queued at the time of the call run once, then returns.
    virtual void processEvents() = 0;
    /// Shows a modal message box and returns the button pressed; other events go on meanwhile.
    virtual Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons) = 0;

    /// Whether another instance of the program already runs for this user.
    virtual bool anotherInstanceRunning() = 0;
    /// The folder of the program's executable file.
    virtual QString programFolder() const = 0;
    /// Whether the machine is connected now; answered at once, without any traffic.
    virtual bool isConnected() = 0;
    /// Whether the answer of the last isConnected() stood all the time since the one before it: nothing
    /// about links, routes or rules was heard of in between, so the connection did not change.
    virtual bool connectionUnchanged() = 0;
    /// Milliseconds of the monotonic clock (CLOCK_MONOTONIC): it stands still while the machine sleeps,
    /// and nobody sets it.
    virtual qint64 monotonicMilliseconds() const = 0;

    /// Tells the user something through the desktop's notifications, without waiting for anything.
    virtual void notify(const Notice& notice) = 0;
    /// A key that no other card has had: the warnings told are remembered under it.
    virtual QString newCardKey() const = 0;
    /// The state file's full path, for the user to find it.
    virtual QString stateFilePath() const = 0;

    /// The local date and time now: the day counted and the journal's stretches.
    virtual QDateTime now() const = 0;
    /// The interface the connection that counts goes through now; empty when offline.
    virtual QByteArray connectionName() = 0;

    /// Asks the web panel to load its page; nothing waits for the load.
    virtual void requestPage() = 0;
    /// Puts the program's icon into the tray.
    virtual void addTrayIcon() = 0;
};

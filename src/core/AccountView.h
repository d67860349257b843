#pragma once

#include <QString>
#include <QStringList>

// What the account shows: the caption, the history list, the window itself and its message boxes. The
// main window is it in the program.
class AccountView
{
public:
    enum class Icon { Information, Warning };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~AccountView() = default;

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

    /// Shows the main window without modality, with the caption last set.
    virtual void showMainWindow() = 0;
    /// Lets the events queued at the time of the call run once, then returns.
    virtual void processEvents() = 0;
    /// Shows a modal message box and returns the button pressed; other events go on meanwhile.
    virtual Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons) = 0;
};

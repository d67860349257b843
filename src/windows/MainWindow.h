#pragma once

#include "core/Account.h"
#include "core/JournalRecorder.h"
#include "core/StatusWatch.h"
#include "core/Warnings.h"
#include "platform/ConnectionQuery.h"
#include "platform/Platform.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

class QAction;
class QListWidget;
class QMenu;
class Notifier;
class StatisticsLoader;
class StatisticsSource;
class TrayIcon;

// The main window: the caption with the account, the history list, the menus, the one-second timer and
// the tray icon. It is the account's platform in the running program.
class MainWindow : public QMainWindow, public Platform
{
    Q_OBJECT

public:
    // anotherInstance: whether the instance lock, taken before this window was made, was held by another.
    explicit MainWindow(bool anotherInstance, QWidget* parent = nullptr);
    ~MainWindow() override;

    Account& account() { return m_account; }
    JournalRecorder& journalRecorder() { return m_journalRecorder; }
    StatusWatch& statusWatch() { return m_statusWatch; }

    // The place of the web panel, beside the history list.
    QWidget* webPanelPlace() const { return m_webPanelPlace; }
    QListWidget* historyList() const { return m_historyList; }
    QMenu* trayMenu() const { return m_trayMenu; }
    TrayIcon* trayIcon() const { return m_trayIcon; }
    QAction* aboutAction() const { return m_aboutAction; }

    // Replaces the connection query, for tests of the window without a network of their own.
    void setConnectionQuery(std::function<bool()> query)
    {
        m_connectionQuery = std::move(query);
        m_ownQuery = false;
    }
    // Decides whether a tray is there instead of asking the desktop, for tests of either case.
    void assumeTray(bool available) { m_assumedTray = available; }
    // The web panel's request, once there is one.
    void setPageRequest(std::function<void()> request) { m_pageRequest = std::move(request); }

    // The end of the session, a termination signal or a lost display: closes as the close does, but asks
    // and shows nothing, since nobody may be there to answer; a failed save goes to stderr.
    void endSession();
    // The session manager asks to save before a logout that may still be cancelled: saves, shows
    // nothing, and goes on.
    void commitSession();
    // The process is ending under the program (Qt calls exit() when the display connection breaks):
    // saves as an unattended end does and touches nothing of the display.
    void saveBeforeExit();

    // Platform
    void setCaption(const QString& text) override;
    QString caption() const override;
    void addHistoryRow(const QString& text) override;
    void addHistoryRows(const QStringList& texts) override;
    void removeHistoryRow(int index) override;
    void clearHistoryList() override;
    int historyRowCount() const override;
    QString historyListRow(int index) const override;
    void enableTimer() override;
    void disableTimer() override;
    bool isTimerEnabled() const override;
    void showMainWindow() override;
    void processEvents() override;
    Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    bool anotherInstanceRunning() override { return m_anotherInstance; }
    QString programFolder() const override;
    bool isConnected() override;
    bool connectionUnchanged() override;
    qint64 monotonicMilliseconds() const override;
    void notify(const Notice& notice) override;
    QString newCardKey() const override;
    QDateTime now() const override;
    QByteArray connectionName() override;
    QString stateFilePath() const override;
    void requestPage() override;
    void addTrayIcon() override;

signals:
    // An end nobody watches (a signal, the session's end, the display gone) has saved the state file: what
    // is left may not hold it long. Not for the user's own close, whose save may show a box to click.
    void unattendedEndBegun();
    // The close went ahead: the tray icon is gone, the account saved, and the program ends.
    void finished();

public slots:
    // Скрыть / Показать
    void toggleShown();
    // Shows the window if it is hidden, as a double click on the tray icon does.
    void bringBack();
    // The tray icon's double click: brings a hidden or minimised window back and leaves a shown one alone.
    void trayDoubleClicked();
    void openNewCard();
    void openBalance();
    void openSettings();
    void openStatistics();
    void openAbout();
    void openHelp();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void trayAvailabilityChanged(bool available);
    bool trayUsable();
    void reveal();
    static bool onWayland();
    // Removes the tray icon and saves when anything was counted; the program ends after it.
    enum class Ending { Asked, Unattended };
    void finish(Ending ending);
    void saveUnattended();
    // The first start with no card says where a card is entered.
    void tellWhereTheCardGoes();

    Account m_account;
    JournalRecorder m_journalRecorder;
    Warnings m_warnings;
    StatusWatch m_statusWatch;
    bool m_anotherInstance;
    QString m_caption;
    // The card's time left at the last caption: more now is a new card or a correction. None before the
    // first, which shows the card as it was.
    qint64 m_cardLeft = std::numeric_limits<qint64>::max();
    QListWidget* m_historyList;
    QWidget* m_webPanelPlace;
    QTimer m_secondTimer;
    // Qt runs no timer again while its own slot runs: under a box that a poll shows (the watch's save
    // that failed), this one polls instead.
    QTimer m_underBoxTimer;
    bool m_polling = false;
    // The monotonic clock at the last tick of m_secondTimer; negative before the first of a run of ticks.
    qint64 m_lastTickAt = -1;
    // The tick being polled came a moment after the event loop looked at its sockets.
    bool m_loopLookedJustNow = false;
    QMenu* m_trayMenu;
    QAction* m_aboutAction = nullptr;
    TrayIcon* m_trayIcon;
    std::optional<bool> m_assumedTray;
    bool m_asking = false;
    bool m_finished = false;
    bool m_exiting = false;
    Notifier* m_notifier = nullptr;
    QPointer<QWidget> m_statistics;
    // Made at the first asking; the source, what the window reads, for each window anew, outlives it.
    std::unique_ptr<StatisticsSource> m_statisticsSource;
    std::unique_ptr<StatisticsLoader> m_statisticsLoader;
    // Made with the window, at start, and kept: its socket is there when descriptors run short later.
    ConnectionQuery m_connection;
    std::function<bool()> m_connectionQuery;
    // Whether the query asked is the window's own, which hears of changes.
    bool m_ownQuery = true;
    std::function<void()> m_pageRequest;
};

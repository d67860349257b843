#pragma once

#include "core/AccountSession.h"
#include "core/AccountView.h"
#include "core/Companions.h"
#include "core/Notifications.h"

#include <QMainWindow>
#include <QPointer>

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

// The main window: the caption with the account, the history list, the menus, the dialogs and the tray
// icon. It is the account's view, tells its notices and has the web page and the tray beside it; the run
// itself is its session's.
class FontConfigWarmUp;

class MainWindow : public QMainWindow, public AccountView, public Notifications, public Companions
{
    Q_OBJECT

public:
    // anotherInstance: whether the instance lock, taken before this window was made, was held by another;
    // fontConfig: fontconfig's set-up under way, waited for before the window first measures its text.
    explicit MainWindow(bool anotherInstance, FontConfigWarmUp* fontConfig = nullptr,
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // The account's run, with its listeners and its endings.
    AccountSession& session() { return m_session; }

    // The place of the web panel, beside the history list.
    QWidget* webPanelPlace() const { return m_webPanelPlace; }
    QListWidget* historyList() const { return m_historyList; }
    QMenu* trayMenu() const { return m_trayMenu; }
    TrayIcon* trayIcon() const { return m_trayIcon; }
    QAction* aboutAction() const { return m_aboutAction; }

    // Decides whether a tray is there instead of asking the desktop, for tests of either case.
    void assumeTray(bool available) { m_assumedTray = available; }
    // The web panel's request, once there is one.
    void setPageRequest(std::function<void()> request) { m_pageRequest = std::move(request); }

    // The account's ports
    void setCaption(const QString& text) override;
    QString caption() const override;
    void addHistoryRow(const QString& text) override;
    void addHistoryRows(const QStringList& texts) override;
    void removeHistoryRow(int index) override;
    void clearHistoryList() override;
    int historyRowCount() const override;
    QString historyListRow(int index) const override;
    void showMainWindow() override;
    void processEvents() override;
    Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    void notify(const Notice& notice) override;
    void notifyBeforeEnd(const Notice& notice) override;
    void requestPage() override;
    void addTrayIcon() override;

public slots:
    // Скрыть / Показать
    void toggleShown();
    // Shows the window if it is hidden, as a double click on the tray icon does.
    void bringBack();
    // The tray icon's double click: brings a hidden or minimised window back and leaves a shown one alone.
    void trayDoubleClicked();
    void openNewCard();
    void openBalance();
    void openPackage();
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
    QString programFolder() const;

    AccountSession m_session;
    QString m_caption;
    // The card's time left at the last caption: more now is a new card or a correction. None before the
    // first, which shows the card as it was.
    qint64 m_cardLeft = std::numeric_limits<qint64>::max();
    QListWidget* m_historyList;
    QWidget* m_webPanelPlace;
    QMenu* m_trayMenu;
    QAction* m_aboutAction = nullptr;
    TrayIcon* m_trayIcon;
    std::optional<bool> m_assumedTray;
    bool m_asking = false;
    Notifier* m_notifier = nullptr;
    QPointer<QWidget> m_statistics;
    // Made at the first asking; the source, what the window reads, for each window anew, outlives it.
    std::unique_ptr<StatisticsSource> m_statisticsSource;
    std::unique_ptr<StatisticsLoader> m_statisticsLoader;
    std::function<void()> m_pageRequest;
};

#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QIcon;
class QMenu;
class QTimer;
class QSystemTrayIcon;

// The program's icon in the notification area: its tip, its pop-up menu, and the click that brings the
// main window back.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(const QIcon& icon, QMenu* menu, QObject* parent = nullptr);

    // Whether the desktop has a notification area at all.
    static bool available();
    // Starts watching for a notification area that comes or goes: the tray's manager on the display and
    // the StatusNotifierItem watcher on the session bus. beat, if given, is a timer that wakes the program
    // anyway: while it runs, the looks at the display ride on its ticks instead of waking it again.
    void watchAvailability(QTimer* beat = nullptr);
    // Whether a notification area is there now; tells a change since the last look.
    bool recheckAvailability();

    // Shows the icon with the program's title as its tip.
    void add();
    // Changes the tip; the same text again changes nothing.
    void setTip(const QString& text);
    void remove();
    QString tip() const;
    // A balloon at the icon, where there is no notification service.
    void showMessage(const QString& summary, const QString& body);
    bool isShown() const;

signals:
    // A double click, or a single one where the host reports no double clicks.
    void showRequested();
    // The user clicked the icon's balloon.
    void messageClicked();
    // A notification area came or went.
    void availabilityChanged(bool available);

private:
    QSystemTrayIcon* m_icon;
    bool singleClickShows();

    std::optional<bool> m_singleClickShows;
    bool m_available = false;
    bool m_watching = false;
};

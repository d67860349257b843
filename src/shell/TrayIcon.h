#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class StatusNotifierItem;

// The program's icon in the notification area: its tip, its pop-up menu, and the click that brings the
// main window back. Where a StatusNotifierItem watcher is on the session bus (waybar, xfce4-panel, KDE),
// the program's own status item shows it, registered again whenever a watcher comes; where there is none,
// the display's XEmbed tray does, if it has one.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(const QIcon& icon, QMenu* menu, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether a notification area shows the program's icon: the display's XEmbed tray, or a panel that
    // took the status item.
    static bool available();
    // Starts watching for a notification area that comes or goes: the tray's manager on the display and
    // the status item's watcher on the session bus.
    void watchAvailability();
    // Whether a notification area is there now; tells a change since the last look.
    bool recheckAvailability();

    // Shows the icon with the program's title as its tip.
    void add();
    // Changes the tip; the same text again changes nothing.
    void setTip(const QString& text);
    void remove();
    QString tip() const;
    // The status item asks for the user's attention: while the card is empty.
    void setNeedsAttention(bool needed);
    // The status item's pictures while it asks, read only when a panel asks for them: the icon with a
    // red mark, and the mark alone for a panel that lays it over the icon.
    void setAttentionIcons(std::function<QIcon()> attention, std::function<QIcon()> mark);
    // How long a balloon that need not stay is shown.
    static constexpr int balloonTime = 10000;
    // A balloon at the icon, where there is no notification service; only an XEmbed tray has balloons.
    // staying: it goes only when clicked.
    void showMessage(const QString& summary, const QString& body, bool staying = false);
    // Takes the balloon away before its time.
    void hideMessage();
    // Whether a balloon would be seen now: the XEmbed icon is in a tray.
    bool showsBalloons() const;
    // Whether a panel shows the status item.
    bool isItemHosted() const;
    // A notice in the status item's tip, which asks for attention until it is clicked: a panel's item
    // has no balloons.
    void setWarning(const QString& summary, const QString& body);
    bool isShown() const;

signals:
    // A double click in an XEmbed tray, or the status item's activation (a panel's single click).
    void showRequested();
    // The user clicked the icon's balloon.
    void messageClicked();
    // A click of the left button on the XEmbed icon, the first of a double click too.
    void clicked();
    // A notification area came or went.
    void availabilityChanged(bool available);

private:
    // The XEmbed icon, made only once no watcher answers: Qt's own tray would otherwise take the session
    // bus's watcher once and for all, and show a second icon beside the status item.
    QSystemTrayIcon* xembedIcon();
    void placeXembed();
    static bool xembedTrayPresent();

    QIcon m_icon;
    QMenu* m_menu;
    QSystemTrayIcon* m_xembed = nullptr;
    StatusNotifierItem* m_item;
    QString m_tip;
    bool m_shown = false;
    // Known once the session bus answered or was found missing; until then no XEmbed icon is made.
    bool m_watcherAbsent = false;
    bool m_available = false;
    bool m_watching = false;
};

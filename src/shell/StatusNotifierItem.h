#pragma once

#include "StatusNotifierTypes.h"

#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>

#include <functional>

class DBusMenu;
class QDBusPendingCallWatcher;
class QMenu;

// The program's icon for the panels that speak the StatusNotifierItem protocol (waybar, xfce4-panel, KDE
// and most Wayland panels), with its menu over com.canonical.dbusmenu. It registers with the panel's
// watcher whenever one appears, also one that comes after the program. Every call to the bus is
// asynchronous: a hung bus holds up nothing. The D-Bus names of the members below are the protocol's.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(IconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ overlayIconName)
    Q_PROPERTY(IconPixmapList OverlayIconPixmap READ overlayIconPixmap)
    Q_PROPERTY(QString AttentionIconName READ attentionIconName)
    Q_PROPERTY(IconPixmapList AttentionIconPixmap READ attentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ overlayIconName)
    Q_PROPERTY(ItemToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString IconThemePath READ overlayIconName)

public:
    StatusNotifierItem(const QIcon& icon, QMenu* menu, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the item on the session bus and registers it with the watcher, now and whenever one appears.
    void start();
    // Takes the item off the bus.
    void stop();
    // Whether a watcher took the item and a panel shows it.
    bool isHosted() const { return m_hosted; }

    // The icon while the item asks for attention, and its mark alone, which some panels lay over the
    // icon then. Read when a panel first asks for them.
    void setAttentionIcons(std::function<QIcon()> attention, std::function<QIcon()> mark);
    void setToolTipText(const QString& text);
    void setNeedsAttention(bool needed);
    // A notice that no notification service showed, in the tip's text below the caption; the item asks
    // for attention until it is clicked. An empty text takes it away.
    void setWarning(const QString& text);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("quellora"); }
    QString title() const;
    QString status() const;
    int windowId() const { return 0; }
    // The themed icon the package installs; the pictures serve a panel that does not find it.
    QString iconName() const { return QStringLiteral("quellora"); }
    IconPixmapList iconPixmap() const;
    QString overlayIconName() const { return QString(); }
    IconPixmapList overlayIconPixmap() const;
    // None where the item has an attention picture of its own: a panel that finds the themed icon by
    // its name would show the same picture as ever.
    QString attentionIconName() const;
    IconPixmapList attentionIconPixmap() const;
    ItemToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;

public slots:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

    // A left click on the item in the panel.
    void activated();
    // A panel came to show the item, or the last one went.
    void hostedChanged(bool hosted);
    // The session bus answered that no watcher is there, or has none: nothing shows the item.
    void watcherAbsent();

private slots:
    void hostRegistered();
    void watcherOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    void registerWithWatcher();
    void askForHost();
    void setHosted(bool hosted);
    // Tells the panel of a change of the status that the last change made, and of the mark with it.
    void tellStatus(const QString& before);

    QString m_serviceName;
    QMenu* m_menu;
    DBusMenu* m_dbusMenu;
    QIcon m_icon;
    // Made when a panel first asks for them, not at start.
    mutable IconPixmapList m_pixmaps;
    std::function<QIcon()> m_attentionIcon;
    std::function<QIcon()> m_markIcon;
    mutable IconPixmapList m_attentionPixmaps;
    mutable IconPixmapList m_markPixmaps;
    QString m_tip;
    QString m_warning;
    bool m_needsAttention = false;
    bool m_started = false;
    // Asked for by start() and not stopped since, whether or not a bus took it.
    bool m_wanted = false;
    bool m_onBus = false;
    bool m_hosted = false;
};

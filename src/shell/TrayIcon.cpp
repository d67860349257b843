#include "TrayIcon.h"

#include "StatusNotifierItem.h"
#include "TrayManagerWatch.h"
#include "core/ProgramTitle.h"
#include "platform/SessionBusProbe.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// Status items of this process that a panel shows: one, as the program has one icon.
int s_hostedItems = 0;

} // namespace

TrayIcon::TrayIcon(const QIcon& icon, QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_icon(icon)
    , m_menu(menu)
    , m_item(new StatusNotifierItem(icon, menu, this))
{
    connect(m_item, &StatusNotifierItem::activated, this, &TrayIcon::showRequested);
    connect(m_item, &StatusNotifierItem::hostedChanged, this, [this](bool hosted) {
        s_hostedItems += hosted ? 1 : -1;
        // A panel that shows the status item and also has an XEmbed tray (xfce4-panel) would show both.
        m_watcherAbsent = !hosted;
        placeXembed();
        recheckAvailability();
    });
    connect(m_item, &StatusNotifierItem::watcherAbsent, this, [this] {
        m_watcherAbsent = true;
        placeXembed();
    });
}

TrayIcon::~TrayIcon()
{
    disconnect(m_item, nullptr, this, nullptr);
    if (m_item->isHosted())
        --s_hostedItems;
}

QSystemTrayIcon* TrayIcon::xembedIcon()
{
    if (m_xembed)
        return m_xembed;
    m_xembed = new QSystemTrayIcon(m_icon, this);
    m_xembed->setContextMenu(m_menu);
    m_xembed->setToolTip(m_tip);
    connect(m_xembed, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
    connect(m_xembed, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked();
        else if (reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });
    return m_xembed;
}

void TrayIcon::placeXembed()
{
    // Wayland has no XEmbed tray; Qt's icon would only wait there for an X display's tray that never comes.
    const bool wanted = m_shown && m_watcherAbsent && !m_item->isHosted()
        && !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (wanted)
        xembedIcon()->show();
    else if (m_xembed)
        m_xembed->hide();
}

void TrayIcon::watchAvailability()
{
    if (m_watching)
        return;
    m_watching = true;
    m_available = available();
    // The display tells when its tray's manager comes or goes, the status item when a watcher does: the
    // program looks again only then, and an idle program is not woken for it.
    connect(new TrayManagerWatch(this), &TrayManagerWatch::changed, this, &TrayIcon::recheckAvailability);
}

bool TrayIcon::recheckAvailability()
{
    const bool now = available();
    if (now != m_available) {
        m_available = now;
        emit availabilityChanged(now);
    }
    return now;
}

bool TrayIcon::available()
{
    return s_hostedItems > 0 || xembedTrayPresent();
}

bool TrayIcon::xembedTrayPresent()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    static const char name[] = "_NET_SYSTEM_TRAY_S0";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr),
        &std::free);
    if (!atom)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

void TrayIcon::add()
{
    m_shown = true;
    m_tip = programTitle;
    m_item->setToolTipText(m_tip);
    if (m_xembed)
        m_xembed->setToolTip(m_tip);
    // Without a session bus there is no watcher to wait for. With one, the bus is asked once the window
    // has had its turn to appear.
    if (SessionBusProbe::sessionAddress().isEmpty())
        m_watcherAbsent = true;
    else
        QTimer::singleShot(0, m_item, &StatusNotifierItem::start);
    placeXembed();
}

void TrayIcon::setTip(const QString& text)
{
    if (m_tip == text)
        return;
    m_tip = text;
    m_item->setToolTipText(text);
    if (m_xembed)
        m_xembed->setToolTip(text);
}

void TrayIcon::setNeedsAttention(bool needed)
{
    m_item->setNeedsAttention(needed);
}

void TrayIcon::setAttentionIcons(std::function<QIcon()> attention, std::function<QIcon()> mark)
{
    m_item->setAttentionIcons(std::move(attention), std::move(mark));
}

void TrayIcon::remove()
{
    m_shown = false;
    m_item->stop();
    placeXembed();
}

void TrayIcon::showMessage(const QString& summary, const QString& body, bool staying)
{
    // Qt's balloon goes after the time given, unless it is none.
    if (m_xembed && m_xembed->isVisible())
        m_xembed->showMessage(summary, body, QSystemTrayIcon::Information, staying ? 0 : balloonTime);
}

void TrayIcon::hideMessage()
{
    // Qt's balloon goes at a message with neither title nor text, which it does not show.
    if (m_xembed)
        m_xembed->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
}

bool TrayIcon::isItemHosted() const
{
    return m_shown && m_item->isHosted();
}

void TrayIcon::setWarning(const QString& summary, const QString& body)
{
    m_item->setWarning(body.isEmpty() ? summary : summary + u'\n' + body);
}

bool TrayIcon::showsBalloons() const
{
    return m_shown && m_xembed && m_xembed->isVisible() && xembedTrayPresent();
}

QString TrayIcon::tip() const
{
    return m_tip;
}

bool TrayIcon::isShown() const
{
    return m_shown;
}

/*
 * Wraps one QSystemTrayIcon and turns its clicks into showRequested(). Whether a single click is
 * enough is asked of the session bus once, in the constructor, and kept: a watcher that comes or
 * goes later does not change it.
 */
#include "Tray.h"

#include "core/TextRules.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// Hosts of the StatusNotifierItem protocol send one activation for a left click and never a double click.
bool hostSendsSingleActivation()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

} // namespace

Tray::Tray(const QIcon& icon, QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_icon(new QSystemTrayIcon(icon, this))
    , m_singleClickShows(hostSendsSingleActivation())
{
    // The icon does not take ownership of the menu, so the menu has to outlive it.
    m_icon->setContextMenu(menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Without such a host, a lone Trigger is passed over and only the DoubleClick asks for the
        // window.
        if (reason == QSystemTrayIcon::DoubleClick
            || (reason == QSystemTrayIcon::Trigger && m_singleClickShows))
            emit showRequested();
    });
}

bool Tray::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Sets the title again at each call, so a tip from setTip() has to be given after it.
void Tray::add()
{
    m_icon->setToolTip(TextRules::programTitle);
    m_icon->show();
}

void Tray::setTip(const QString& text)
{
    if (m_icon->toolTip() != text)
        m_icon->setToolTip(text);
}

void Tray::remove()
{
    m_icon->hide();
}

QString Tray::tip() const
{
    return m_icon->toolTip();
}

bool Tray::isShown() const
{
    return m_icon->isVisible();
}

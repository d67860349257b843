#include "TrayIcon.h"

#include "platform/Platform.h"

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

TrayIcon::TrayIcon(const QIcon& icon, QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_icon(new QSystemTrayIcon(icon, this))
{
    m_icon->setContextMenu(menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick
            || (reason == QSystemTrayIcon::Trigger && singleClickShows()))
            emit showRequested();
    });
}

bool TrayIcon::singleClickShows()
{
    // Asked of the session bus at the first click rather than at start, where it would hold up the window.
    if (!m_singleClickShows)
        m_singleClickShows = hostSendsSingleActivation();
    return *m_singleClickShows;
}

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::add()
{
    m_icon->setToolTip(Platform::programTitle);
    m_icon->show();
}

void TrayIcon::setTip(const QString& text)
{
    if (m_icon->toolTip() != text)
        m_icon->setToolTip(text);
}

void TrayIcon::remove()
{
    m_icon->hide();
}

QString TrayIcon::tip() const
{
    return m_icon->toolTip();
}

bool TrayIcon::isShown() const
{
    return m_icon->isVisible();
}

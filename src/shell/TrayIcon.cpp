#include "TrayIcon.h"

#include "platform/Platform.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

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
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::messageClicked);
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

void TrayIcon::watchAvailability(QTimer* beat)
{
    if (m_watching)
        return;
    m_watching = true;
    m_available = available();
    // Qt tells no change of the display's tray manager, but looking for one costs nothing: a look every
    // two seconds finds a tray that comes or goes soon enough. What costs is waking an idle program for
    // it: while the beat runs, each of its ticks looks and puts the own timer off again, which then
    // fires only once the beat has stopped.
    auto* look = new QTimer(this);
    look->setInterval(2000);
    connect(look, &QTimer::timeout, this, &TrayIcon::recheckAvailability);
    look->start();
    if (beat)
        connect(beat, &QTimer::timeout, look, [this, look] {
            recheckAvailability();
            look->start();
        });
    // The session bus tells when a StatusNotifierItem host comes or goes.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
            m_singleClickShows.reset();
            recheckAvailability();
        });
    }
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

void TrayIcon::showMessage(const QString& summary, const QString& body)
{
    m_icon->showMessage(summary, body, QSystemTrayIcon::Information);
}

QString TrayIcon::tip() const
{
    return m_icon->toolTip();
}

bool TrayIcon::isShown() const
{
    return m_icon->isVisible();
}

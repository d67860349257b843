#include "Notifier.h"

#include "TrayIcon.h"
#include "platform/Platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage notification(const QString& summary, const QString& body)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.example.quellora"));
    // The action "default" is what a click on the notification does: it shows the main window.
    message << Platform::programTitle << uint(0) << QStringLiteral("quellora") << summary << body
            << QStringList {QStringLiteral("default"), QStringLiteral("Показать")} << hints << int(-1);
    return message;
}

} // namespace

Notifier::Notifier(TrayIcon* tray, QObject* parent)
    : QObject(parent)
    , m_tray(tray)
{
    connect(m_tray, &TrayIcon::messageClicked, this, &Notifier::activated);
}

void Notifier::notify(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showBalloon(summary, body);
        return;
    }
    if (!m_listening) {
        m_listening = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(actionInvoked(uint, QString)));
    }
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(notification(summary, body)), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body](QDBusPendingCallWatcher* finished) { answered(finished, summary, body); });
}

void Notifier::notifyBeforeEnd(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.call(notification(summary, body), QDBus::Block, 500);
}

void Notifier::answered(QDBusPendingCallWatcher* call, const QString& summary, const QString& body)
{
    const QDBusPendingReply<uint> reply = *call;
    call->deleteLater();
    if (reply.isError()) {
        // No notification service on this desktop.
        showBalloon(summary, body);
        return;
    }
    m_ours.insert(reply.value());
}

void Notifier::actionInvoked(uint id, const QString& action)
{
    if (m_ours.contains(id) && action == QLatin1String("default"))
        emit activated();
}

void Notifier::showBalloon(const QString& summary, const QString& body)
{
    if (m_tray->isShown() && TrayIcon::available())
        m_tray->showMessage(summary, body);
}

#include "NotificationMessage.h"

#include "core/ProgramTitle.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

const QString NotificationMessage::defaultAction = QStringLiteral("default");
const QString NotificationMessage::showAction = QStringLiteral("show");

QDBusMessage NotificationMessage::capabilities()
{
    return QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
}

bool NotificationMessage::readsBodyMarkup(const QStringList& capabilities)
{
    return capabilities.contains(QStringLiteral("body-markup"));
}

QString NotificationMessage::bodyText(const QString& body, bool bodyMarkup)
{
    if (!bodyMarkup)
        return body;
    // The three the markup gives a meaning to; quotes mean nothing outside a tag, and a service whose
    // markup is a small subset may not know their entities.
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QDBusMessage NotificationMessage::notify(const QString& summary, const QString& body, bool critical,
                                         bool bodyMarkup, const QString& to)
{
    QDBusMessage message = QDBusMessage::createMethodCall(to.isEmpty() ? service : to, path, interface,
                                                          QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.example.quellora"));
    // A byte on the bus: 2 is critical.
    if (critical)
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    // The action "default" is what a click on the notification does: it shows the main window. Some
    // services give that click another meaning (dunst's left click only closes); the same action by name
    // is a button on most of them, an entry of the menu on others.
    const QString show = QCoreApplication::translate("Notifier", "Показать");
    message << programTitle << uint(0) << QStringLiteral("quellora") << summary << bodyText(body, bodyMarkup)
            << QStringList {defaultAction, show, showAction, show} << hints << int(critical ? 0 : -1);
    return message;
}

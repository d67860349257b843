#pragma once

#include <QDBusMessage>
#include <QString>
#include <QStringList>

// The calls the program makes of the desktop's notification service, and the text it sends in them. A
// service that announces "body-markup" reads a body as markup, so that a path or an interface name with
// "<", ">" or "&" in it would be taken for tags or entities: there the body goes escaped, and elsewhere as
// it is, since a service without markup shows every character. The summary is plain text to every service.
class NotificationMessage
{
public:
    static QDBusMessage capabilities();
    // Whether the service's capabilities, as GetCapabilities answered, have it read a body as markup.
    static bool readsBodyMarkup(const QStringList& capabilities);
    // The body as a service that reads markup, or one that does not, is to be given it.
    static QString bodyText(const QString& body, bool bodyMarkup);
    // critical: stays until the user clicks it. to: the service's own name on the bus, where the one that
    // told its capabilities is to get it; by default whoever holds the notifications' name.
    static QDBusMessage notify(const QString& summary, const QString& body, bool critical, bool bodyMarkup,
                               const QString& to = QString());

    static const QString defaultAction;
    static const QString showAction;
};

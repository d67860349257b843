/*
 * Keeps a copy of the account status and serves it as D-Bus properties. The constructor fills the
 * copy from the watch, and each change the watch reports goes through changed(), which renews the
 * copy and then announces the differing values. start() must have put the object on the bus before
 * anything is announced; if it finds no bus, the SessionBus connected signal runs it again. Calls
 * coming in from the bus leave as the requested signal, so no window is touched here.
 */
#include "StatusService.h"

#include "SessionBus.h"
#include "core/StatusReport.h"
#include "core/StatusWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cstdio>

StatusService::StatusService(StatusWatch& watch, QObject* parent)
    : QObject(parent)
    , m_status(watch.current())
{
    watch.setOnChange(
        [this](const AccountStatus& now, const AccountStatus& before) { changed(now, before); });
    // A bus that came after the start carries the service from then on.
    connect(&SessionBus::instance(), &SessionBus::connected, this, [this] {
        // Without a start() asked for earlier, a bus that connects changes nothing; once the
        // object is registered, a second registration at the same path would fail.
        if (m_wanted && !m_onBus)
            start();
    });
}

bool StatusService::start()
{
    // Set before the checks that can fail, as a failed start is what the connected handler has to
    // repeat.
    m_wanted = true;
    QDBusConnection bus = SessionBus::connection();
    if (!bus.isConnected())
        return false;
    // The object goes up before the name is asked for, so whoever sees the name appear finds the
    // object behind it.
    if (!bus.registerObject(objectPath(), this,
                            QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots))
        return false;
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // 0: wait in the bus's queue. Only one copy runs per user, so whatever holds the name first is something
    // else; the name comes to the program the moment that lets it go, not never.
    request << serviceName() << uint(0);
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        // 1: the program's; 4: its already. 2 (in the queue) and 3 (not queued) are another's.
        if (!reply.isError() && (reply.value() == 1 || reply.value() == 4))
            return;
        std::fprintf(
            stderr, "%s",
            qPrintable(tr("quellora: имя %1 на сеансовой шине %2: состояние там не видно, пока его держат\n")
                           .arg(serviceName(),
                                reply.isError() ? tr("не получено") : tr("занято другим процессом"))));
    });
    // Does not wait for the name: the object already answers under the connection's unique name.
    m_onBus = true;
    return true;
}

QString StatusService::packageEnd() const
{
    return StatusReport::packageEndName(m_status.packageEnd);
}

qlonglong StatusService::packageUntil() const
{
    // 0 stands for no valid time; one minute past the epoch gives 60.
    return m_status.packageUntil.isValid() ? m_status.packageUntil.toSecsSinceEpoch() : 0;
}

void StatusService::ShowWindow()
{
    emit requested(ShowRequests::Request::Show);
}

void StatusService::OpenNewCard()
{
    emit requested(ShowRequests::Request::NewCard);
}

void StatusService::OpenStatistics()
{
    emit requested(ShowRequests::Request::Statistics);
}

void StatusService::changed(const AccountStatus& now, const AccountStatus& before)
{
    // Comes first, because the getters below read m_status, and a later start() must serve the
    // present values.
    m_status = now;
    if (!m_onBus)
        return;
    QVariantMap values;
    if (now.timeLeft != before.timeLeft)
        values.insert(QStringLiteral("TimeLeft"), timeLeft());
    if (now.usedToday != before.usedToday)
        values.insert(QStringLiteral("UsedToday"), usedToday());
    if (now.online != before.online)
        values.insert(QStringLiteral("Online"), online());
    if (now.interface != before.interface)
        values.insert(QStringLiteral("Interface"), interface());
    if (now.counting != before.counting)
        values.insert(QStringLiteral("Counting"), counting());
    if (now.cardOut != before.cardOut)
        values.insert(QStringLiteral("CardOut"), cardOut());
    // The raw levels are compared but the getter's value is sent: a step from -1 to 0 would send
    // 0, though it read 0 before.
    if (now.warningLevel != before.warningLevel)
        values.insert(QStringLiteral("WarningLevel"), warningLevel());
    if (now.receivedToday != before.receivedToday)
        values.insert(QStringLiteral("ReceivedToday"), receivedToday());
    if (now.sentToday != before.sentToday)
        values.insert(QStringLiteral("SentToday"), sentToday());
    // Two properties rest on this one field, so they are sent together.
    if (now.packageEnd != before.packageEnd) {
        values.insert(QStringLiteral("PackageEnded"), packageEnded());
        values.insert(QStringLiteral("PackageEnd"), packageEnd());
    }
    if (now.packageLeft != before.packageLeft)
        values.insert(QStringLiteral("PackageLeft"), packageLeft());
    if (now.packageUntil != before.packageUntil)
        values.insert(QStringLiteral("PackageUntil"), packageUntil());
    if (values.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The last argument names properties changed without a value; it is empty because the values
    // travel along.
    signal << interfaceName() << values << QStringList();
    SessionBus::connection().send(signal);
}

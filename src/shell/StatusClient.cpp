#include "StatusClient.h"

#include "StatusService.h"
#include "core/StatusReport.h"
#include "core/StoredStatus.h"
#include "platform/SessionBusProbe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDate>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

// How long the service may take to answer; a program that takes longer is as good as hung.
constexpr int answerMilliseconds = 1000;

QDBusMessage getAll()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        StatusService::serviceName(), StatusService::objectPath(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message << StatusService::interfaceName();
    return message;
}

bool nobodyOwns(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// The properties of a GetAll reply; nullopt for a reply of another shape.
std::optional<QVariantMap> propertiesOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}")
        || reply.arguments().size() != 1)
        return std::nullopt;
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

template<typename Value>
bool take(const QVariantMap& properties, const QString& name, QMetaType::Type type, Value& into)
{
    const auto found = properties.constFind(name);
    if (found == properties.cend() || found->metaType().id() != type)
        return false;
    into = found->value<Value>();
    return true;
}

} // namespace

StatusClient::StatusClient(bool json, QObject* parent)
    : QObject(parent)
    , m_json(json)
{ }

std::optional<AccountStatus> StatusClient::statusOf(const QVariantMap& properties)
{
    AccountStatus status;
    qlonglong timeLeft = 0;
    qlonglong usedToday = 0;
    uint level = 0;
    if (!take(properties, QStringLiteral("TimeLeft"), QMetaType::LongLong, timeLeft)
        || !take(properties, QStringLiteral("UsedToday"), QMetaType::LongLong, usedToday)
        || !take(properties, QStringLiteral("Online"), QMetaType::Bool, status.online)
        || !take(properties, QStringLiteral("Interface"), QMetaType::QByteArray, status.interface)
        || !take(properties, QStringLiteral("Counting"), QMetaType::Bool, status.counting)
        || !take(properties, QStringLiteral("CardOut"), QMetaType::Bool, status.cardOut)
        || !take(properties, QStringLiteral("WarningLevel"), QMetaType::UInt, level))
        return std::nullopt;
    status.timeLeft = timeLeft;
    status.usedToday = usedToday;
    status.warningLevel = qint32(qMin<uint>(level, uint(std::numeric_limits<qint32>::max())));
    return status;
}

StatusClient::Asked StatusClient::askOnce(AccountStatus& status, QString& cause)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(getAll(), QDBus::Block, answerMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (nobodyOwns(QDBusError(reply)))
            return Asked::NotRunning;
        cause = QStringLiteral("программа на шине под именем %1 не ответила (%2)")
                    .arg(StatusService::serviceName(), reply.errorMessage());
        return Asked::Failed;
    }
    const std::optional<QVariantMap> properties = propertiesOf(reply);
    const std::optional<AccountStatus> answered = properties ? statusOf(*properties) : std::nullopt;
    if (!answered) {
        cause = QStringLiteral("под именем %1 на шине отвечает не Квеллора: ответ не понят")
                    .arg(StatusService::serviceName());
        return Asked::Failed;
    }
    status = *answered;
    return Asked::Running;
}

int StatusClient::run()
{
    // A closed output is an error of write() to be seen, not a signal that kills the process with a
    // message of the shell's.
    std::signal(SIGPIPE, SIG_IGN);
    // Only the bus knows whether the program runs; one that does not answer would hold every call 25 s.
    const QByteArray address = SessionBusProbe::sessionAddress();
    const SessionBusProbe::Outcome probed
        = address.isEmpty() ? SessionBusProbe::Outcome::Unreachable : SessionBusProbe::probe(address, 1000);
    if (probed == SessionBusProbe::Outcome::Silent || probed == SessionBusProbe::Outcome::Unreachable) {
        fail(QStringLiteral("сеансовая шина D-Bus %1%2: у запущенной программы не спросить")
                 .arg(address.isEmpty() ? QStringLiteral("не задана")
                          : probed == SessionBusProbe::Outcome::Silent
                          ? QStringLiteral("не ответила за секунду")
                          : QStringLiteral("недоступна"),
                      address.isEmpty() ? QString()
                                        : QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(address))));
        return m_exitStatus;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fail(QStringLiteral("к сеансовой шине D-Bus не подключиться (%1)").arg(bus.lastError().message()));
        return m_exitStatus;
    }
    QString cause;
    switch (askOnce(m_status, cause)) {
    case Asked::Running:
        m_running = true;
        break;
    case Asked::NotRunning:
        m_running = false;
        m_status = StoredStatus::read(QDate::currentDate());
        break;
    case Asked::Failed:
        fail(cause);
        return m_exitStatus;
    }
    print();
    return m_exitStatus;
}

void StatusClient::print()
{
    const StatusReport report(m_status, m_running);
    write(m_json ? report.jsonLine() : report.text().toUtf8() + '\n');
}

bool StatusClient::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            // Whoever read the output has gone (a panel ended): nobody is left to tell.
            if (errno != EPIPE)
                fail(QStringLiteral("стандартный вывод не записан (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        done += written;
    }
    return true;
}

void StatusClient::fail(const QString& cause)
{
    std::fprintf(stderr, "quellora: %s\n", cause.toUtf8().constData());
    m_exitStatus = 1;
}

#include "StatusClient.h"

#include "StatusService.h"
#include "core/StatusReport.h"
#include "core/StoredStatus.h"
#include "platform/SessionBusProbe.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDate>
#include <QDateTime>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long the service may take to answer; a program that takes longer is as good as hung.
constexpr int answerMilliseconds = 1000;

// Asked of the unique name found to hold the service's, so that the answer comes from the connection whose
// user was checked, not from whoever took the name in between.
QDBusMessage getAll(const QString& owner)
{
    QDBusMessage message = QDBusMessage::createMethodCall(owner, StatusService::objectPath(),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("GetAll"));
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

QDBusMessage askBus(const QDBusConnection& bus, const QString& method, const QString& argument)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"), method);
    message << argument;
    return bus.call(message, QDBus::Block, answerMilliseconds);
}

// Whether the connection owner is this user's. A bus that lets other users in lets them take the name too,
// and tell a card of their own making; the session bus's own rule is not taken on trust.
bool ownedByUs(const QDBusConnection& bus, const QString& owner, QString& cause)
{
    const QDBusMessage user = askBus(bus, QStringLiteral("GetConnectionUnixUser"), owner);
    if (user.type() != QDBusMessage::ReplyMessage || user.signature() != QLatin1String("u")) {
        cause = StatusClient::tr("шина не сказала, чей процесс держит имя %1 (%2)")
                    .arg(StatusService::serviceName(), user.errorMessage());
        return false;
    }
    const uint uid = user.arguments().constFirst().toUInt();
    if (uid == ::getuid())
        return true;
    cause = StatusClient::tr("имя %1 на шине держит процесс другого пользователя (uid %2): ему не верим")
                .arg(StatusService::serviceName())
                .arg(uid);
    return false;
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

StatusClient::StatusClient(bool json, bool follow, QObject* parent)
    : QObject(parent)
    , m_json(json)
    , m_follow(follow)
{
    m_midnight.setSingleShot(true);
    connect(&m_midnight, &QTimer::timeout, this, [this] {
        if (!m_running) {
            takeStoredStatus();
            print();
        }
        armMidnight();
    });
}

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
    // A program from before the bytes has no such properties: its status is still whole without them.
    takeBytes(properties, status);
    takePackage(properties, status);
    return status;
}

void StatusClient::takeBytes(const QVariantMap& properties, AccountStatus& status)
{
    const auto bounded = [](qulonglong bytes) {
        return qint64(qMin<qulonglong>(bytes, qulonglong(std::numeric_limits<qint64>::max())));
    };
    qulonglong bytes = 0;
    if (take(properties, QStringLiteral("ReceivedToday"), QMetaType::ULongLong, bytes))
        status.receivedToday = bounded(bytes);
    if (take(properties, QStringLiteral("SentToday"), QMetaType::ULongLong, bytes))
        status.sentToday = bounded(bytes);
}

void StatusClient::takePackage(const QVariantMap& properties, AccountStatus& status)
{
    // PackageEnded is for those who want no reason; the reason alone is taken, so the two cannot differ.
    QString end;
    if (take(properties, QStringLiteral("PackageEnd"), QMetaType::QString, end))
        status.packageEnd = end == QLatin1String("volume") ? Package::End::VolumeUsed
            : end == QLatin1String("expired")              ? Package::End::Expired
                                                           : Package::End::None;
    qlonglong number = 0;
    if (take(properties, QStringLiteral("PackageLeft"), QMetaType::LongLong, number))
        status.packageLeft = qMax<qlonglong>(-1, number);
    if (take(properties, QStringLiteral("PackageUntil"), QMetaType::LongLong, number))
        status.packageUntil = number > 0 ? QDateTime::fromSecsSinceEpoch(number) : QDateTime();
}

void StatusClient::apply(AccountStatus& status, const QVariantMap& changed)
{
    qlonglong number = 0;
    if (take(changed, QStringLiteral("TimeLeft"), QMetaType::LongLong, number))
        status.timeLeft = number;
    if (take(changed, QStringLiteral("UsedToday"), QMetaType::LongLong, number))
        status.usedToday = number;
    take(changed, QStringLiteral("Online"), QMetaType::Bool, status.online);
    take(changed, QStringLiteral("Interface"), QMetaType::QByteArray, status.interface);
    take(changed, QStringLiteral("Counting"), QMetaType::Bool, status.counting);
    take(changed, QStringLiteral("CardOut"), QMetaType::Bool, status.cardOut);
    uint level = 0;
    if (take(changed, QStringLiteral("WarningLevel"), QMetaType::UInt, level))
        status.warningLevel = qint32(qMin<uint>(level, uint(std::numeric_limits<qint32>::max())));
    takeBytes(changed, status);
    takePackage(changed, status);
}

StatusClient::Asked StatusClient::askOnce(AccountStatus& status, QString& cause)
{
    const QDBusMessage named = askBus(m_bus, QStringLiteral("GetNameOwner"), StatusService::serviceName());
    if (named.type() == QDBusMessage::ErrorMessage && nobodyOwns(QDBusError(named)))
        return Asked::NotRunning;
    if (named.type() != QDBusMessage::ReplyMessage || named.signature() != QLatin1String("s")) {
        cause = tr("шина не сказала, кто держит имя %1 (%2)")
                    .arg(StatusService::serviceName(), named.errorMessage());
        return Asked::Failed;
    }
    if (!ownedByUs(m_bus, named.arguments().constFirst().toString(), cause))
        return Asked::Failed;
    const QDBusMessage reply
        = m_bus.call(getAll(named.arguments().constFirst().toString()), QDBus::Block, answerMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (nobodyOwns(QDBusError(reply)))
            return Asked::NotRunning;
        cause = tr("программа на шине под именем %1 не ответила (%2)")
                    .arg(StatusService::serviceName(), reply.errorMessage());
        return Asked::Failed;
    }
    const std::optional<QVariantMap> properties = propertiesOf(reply);
    const std::optional<AccountStatus> answered = properties ? statusOf(*properties) : std::nullopt;
    if (!answered) {
        cause = tr("под именем %1 на шине отвечает не Квеллора: ответ не понят")
                    .arg(StatusService::serviceName());
        return Asked::Failed;
    }
    status = *answered;
    return Asked::Running;
}

StatusClient::Asked StatusClient::takeAnswer(QString& cause)
{
    const Asked asked = askOnce(m_status, cause);
    if (asked == Asked::Running)
        m_running = true;
    else if (asked == Asked::NotRunning)
        takeStoredStatus();
    return asked;
}

void StatusClient::takeStoredStatus()
{
    // Without the program, what it saved last is the status.
    m_running = false;
    m_status = StoredStatus::read(QDate::currentDate());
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
        fail(tr("сеансовая шина D-Bus %1%2: у запущенной программы не спросить")
                 .arg(address.isEmpty()                                ? tr("не задана")
                          : probed == SessionBusProbe::Outcome::Silent ? tr("не ответила за секунду")
                                                                       : tr("недоступна"),
                      address.isEmpty() ? QString()
                                        : QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(address))));
        return m_exitStatus;
    }
    m_bus = QDBusConnection::sessionBus();
    if (!m_bus.isConnected()) {
        fail(tr("к сеансовой шине D-Bus не подключиться (%1)").arg(m_bus.lastError().message()));
        return m_exitStatus;
    }
    if (m_follow)
        listen();
    QString cause;
    if (takeAnswer(cause) == Asked::Failed) {
        fail(cause);
        return m_exitStatus;
    }
    print();
    if (!m_follow || m_exitStatus != 0 || m_outputClosed)
        return m_exitStatus;
    watchOutput();
    armMidnight();
    QCoreApplication::exec();
    return m_exitStatus;
}

void StatusClient::listen()
{
    // Heard before the first question, so that no change falls between the answer and the watch.
    delete m_watcher;
    m_watcher = new QDBusServiceWatcher(StatusService::serviceName(), m_bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusClient::ownerChanged);
    m_bus.connect(StatusService::serviceName(), StatusService::objectPath(),
                  QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                  this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    // libdbus's own signal when the bus closes the connection (its daemon ended, the session restarted).
    m_bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                  QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                  SLOT(busClosed()));
}

void StatusClient::busClosed()
{
    if (m_reconnect.isActive())
        return;
    // Nothing on a closed connection is heard again, and Qt never connects it anew: the panel would show the
    // last line for good. A new bus at the address is looked for each second instead.
    std::fputs(qPrintable(tr(
                   "quellora: сеансовая шина D-Bus закрылась: подключимся снова, как только она вернётся\n")),
               stderr);
    m_reconnect.setInterval(1000);
    connect(&m_reconnect, &QTimer::timeout, this, &StatusClient::reconnect, Qt::UniqueConnection);
    m_reconnect.start();
}

void StatusClient::reconnect()
{
    // Probed first: a bus that takes the connection and never answers would hold Qt's connect 25 s.
    const QByteArray address = SessionBusProbe::sessionAddress();
    if (address.isEmpty()
        || SessionBusProbe::probe(address, answerMilliseconds) != SessionBusProbe::Outcome::Answered)
        return;
    const QString name = QStringLiteral("quellora-status-%1").arg(++m_connections);
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return;
    }
    m_reconnect.stop();
    m_bus = bus;
    listen();
    QString cause;
    if (takeAnswer(cause) == Asked::Failed) {
        std::fprintf(stderr, "quellora: %s\n", cause.toUtf8().constData());
        takeStoredStatus();
    }
    print();
}

void StatusClient::armMidnight()
{
    // Without the program nothing signals the day's end, and the line would show yesterday's time as
    // today's. An hour at most, so that a clock set anew or a suspend past midnight is caught up with too.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 untilMidnight = now.msecsTo(now.date().addDays(1).startOfDay());
    m_midnight.start(int(qBound<qint64>(0, untilMidnight + 100, qint64(3600) * 1000)));
}

void StatusClient::watchOutput()
{
    // A pipe whose reader has gone reports an error on poll, readable or not: the follower ends then, and
    // not only at the next change, which may be hours away offline.
    struct stat output
    {
    };
    if (::fstat(STDOUT_FILENO, &output) != 0 || !(S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode)))
        return;
    auto* notifier = new QSocketNotifier(STDOUT_FILENO, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
        pollfd watched {STDOUT_FILENO, 0, 0};
        if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            QCoreApplication::exit(0);
            return;
        }
        // Something readable on a socket's other direction: what it says is no concern of ours.
        char ignored[256];
        const ssize_t got = ::recv(STDOUT_FILENO, ignored, sizeof ignored, MSG_DONTWAIT);
        if (got == 0)
            QCoreApplication::exit(0);
        else if (got < 0 && errno != EAGAIN && errno != EINTR)
            notifier->setEnabled(false);
    });
}

void StatusClient::propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    if (interface != StatusService::interfaceName() || !m_running)
        return;
    apply(m_status, changed);
    print();
}

void StatusClient::ownerChanged(const QString&, const QString&, const QString& newOwner)
{
    if (newOwner.isEmpty()) {
        // The program ended: what it saved last is the status now.
        takeStoredStatus();
        print();
        return;
    }
    QString cause;
    if (!ownedByUs(m_bus, newOwner, cause)) {
        // Not the program: its signals are not heard, and the file tells what the program saved last.
        std::fprintf(stderr, "quellora: %s\n", cause.toUtf8().constData());
        takeStoredStatus();
        print();
        return;
    }
    askLater(newOwner);
}

void StatusClient::askLater(const QString& owner)
{
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(getAll(owner), answerMilliseconds), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const std::optional<QVariantMap> properties = propertiesOf(answer->reply());
        const std::optional<AccountStatus> status = properties ? statusOf(*properties) : std::nullopt;
        // Gone again before it answered, or not the program: the next owner change tells.
        if (!status)
            return;
        m_running = true;
        m_status = *status;
        print();
    });
}

void StatusClient::print()
{
    const StatusReport report(m_status, m_running);
    const QByteArray line = m_json ? report.jsonLine() : report.text().toUtf8() + '\n';
    if (line == m_printed)
        return;
    m_printed = line;
    if (!write(line)) {
        m_outputClosed = true;
        QCoreApplication::exit(m_exitStatus);
    }
}

bool StatusClient::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            // Whoever read the output has gone (the panel ended): not the follower's fault.
            if (errno != EPIPE)
                fail(tr("стандартный вывод не записан (%1)")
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

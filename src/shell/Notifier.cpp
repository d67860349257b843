#include "Notifier.h"

#include "NoticeWindow.h"
#include "NotificationMessage.h"
#include "SessionBus.h"
#include "TrayIcon.h"
#include "core/ProgramTitle.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QTimer>

#include <cstdio>

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// A body sent before the service's capabilities are known goes escaped as for markup, which nearly every
// service reads: a path or a name of the user's never becomes markup.
constexpr bool markupUnknown = true;
// Half the notice's second: the notice itself has the other half.
constexpr int capabilitiesDeadline = 500;

} // namespace

Notifier::Notifier(TrayIcon* tray, QWidget* mainWindow)
    : QObject(mainWindow)
    , m_tray(tray)
    , m_mainWindow(mainWindow)
{
    connect(m_tray, &TrayIcon::messageClicked, this, &Notifier::balloonClicked);
    connect(m_tray, &TrayIcon::clicked, this, &Notifier::showUnclickedAgain);
    m_comeBack.setSingleShot(true);
    connect(&m_comeBack, &QTimer::timeout, this, &Notifier::showUnclickedAgain);
}

Notifier::~Notifier()
{
    delete m_window;
}

void Notifier::notify(const QString& summary, const QString& body, bool critical,
                      std::function<QString()> bodyLater)
{
    QDBusConnection bus = SessionBus::connection();
    if (!bus.isConnected()) {
        standIn(summary, body, critical);
        return;
    }
    if (!m_listening) {
        // Without a service name QtDBus asks the bus for nobody's name first, a call that could wait;
        // the sender is checked in the slot instead.
        m_listening = bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(actionInvoked(uint, QString, QDBusMessage)));
    }
    // The call itself may take as long as the bus allows: a service that answers after the balloon
    // has told the notice still shows its own, which is then taken back.
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, summary, body, bodyLater, critical] {
        const QString text = bodyLater ? bodyLater() : body;
        std::fprintf(
            stderr, "%s",
            qPrintable(tr("quellora: служба уведомлений не ответила за секунду, сказано у значка: %1 %2\n")
                           .arg(summary, text)));
        standIn(summary, text, critical);
    });
    deadline->start(answerDeadline);
    const auto send = [this, summary, body, bodyLater, critical, deadline](const QString& to, bool markup) {
        // A service that did not answer the question in time has had its balloon for the notice.
        if (!deadline->isActive()) {
            deadline->deleteLater();
            return;
        }
        auto* call
            = new QDBusPendingCallWatcher(SessionBus::connection().asyncCall(NotificationMessage::notify(
                                              summary, body, critical, markup, to)),
                                          this);
        deadline->setParent(call);
        connect(call, &QDBusPendingCallWatcher::finished, this,
                [this, summary, body, bodyLater, deadline, critical](QDBusPendingCallWatcher* finished) {
                    const bool late = !deadline->isActive();
                    deadline->stop();
                    answered(finished, late, summary, bodyLater ? bodyLater() : body, critical);
                });
    };
    // Whether the body is read as markup is the service's to say, and asked before each notice: the name
    // may pass to another service, or the same one read its settings anew, between two notices. The
    // notice goes to the very service that answered, so that the question and the notice never meet two.
    // One that does not answer the question within half the notice's second gets the notice escaped.
    auto* asked = new QDBusPendingCallWatcher(
        bus.asyncCall(NotificationMessage::capabilities(), capabilitiesDeadline), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [send](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError())
            send(QString(), markupUnknown);
        else
            send(reply.reply().service(), NotificationMessage::readsBodyMarkup(reply.value()));
    });
}

void Notifier::notifyBeforeEnd(const QString& summary, const QString& body)
{
    QDBusConnection bus = SessionBus::connection();
    if (!bus.isConnected())
        return;
    const QDBusMessage answer = bus.call(NotificationMessage::capabilities(), QDBus::Block, 250);
    // The list comes as the bus's own argument, not yet a QStringList.
    const QDBusReply<QStringList> reply(answer);
    const bool known = reply.isValid();
    bus.call(NotificationMessage::notify(summary, body, false,
                                         known ? NotificationMessage::readsBodyMarkup(reply.value())
                                               : markupUnknown,
                                         known ? answer.service() : QString()),
             QDBus::Block, 500);
}

void Notifier::answered(QDBusPendingCallWatcher* call, bool late, const QString& summary, const QString& body,
                        bool critical)
{
    const QDBusPendingReply<uint> reply = *call;
    call->deleteLater();
    if (reply.isError()) {
        // No notification service on this desktop; one that did not answer in time has had its balloon.
        if (!late)
            standIn(summary, body, critical);
        return;
    }
    const QString owner = reply.reply().service();
    if (owner != m_owner) {
        // Another service now: the ids of the one before mean nothing to it.
        m_owner = owner;
        m_ours.clear();
    }
    if (late) {
        // Told once: the balloon said it, with the time left of its moment.
        QDBusMessage close
            = QDBusMessage::createMethodCall(owner, path, interface, QStringLiteral("CloseNotification"));
        close << reply.value();
        SessionBus::connection().send(close);
        return;
    }
    m_ours.insert(reply.value());
}

void Notifier::actionInvoked(uint id, const QString& action, const QDBusMessage& message)
{
    if (message.service() != m_owner || m_owner.isEmpty() || !m_ours.contains(id)
        || (action != NotificationMessage::defaultAction && action != NotificationMessage::showAction))
        return;
    activateOnce();
}

void Notifier::activateOnce()
{
    // A flood of clicks must not become a flood of window changes that holds up the one-second timer.
    if (m_activationQueued)
        return;
    m_activationQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_activationQueued = false;
            emit activated();
        },
        Qt::QueuedConnection);
}

void Notifier::standIn(const QString& summary, const QString& body, bool critical)
{
    if (m_tray->showsBalloons()) {
        showBalloon(summary, body, critical);
    } else if (m_tray->isItemHosted()) {
        m_tray->setWarning(summary, body);
    } else if (critical) {
        if (!m_window) {
            m_window = new NoticeWindow(m_mainWindow);
            connect(m_window, &NoticeWindow::clicked, this, &Notifier::activateOnce);
        }
        m_window->tell(summary, body);
    }
}

void Notifier::withdrawStandIns()
{
    m_tray->setWarning(QString(), QString());
    m_unclicked.reset();
    if (m_criticalOnScreen)
        m_tray->hideMessage();
    m_criticalOnScreen = false;
    m_comeBack.stop();
    if (m_window)
        m_window->hide();
}

void Notifier::showBalloon(const QString& summary, const QString& body, bool critical)
{
    m_tray->showMessage(summary, body, critical);
    m_criticalOnScreen = critical;
    if (critical) {
        m_unclicked = Notice {summary, body};
        m_comeBack.stop();
    } else if (m_unclicked) {
        // The icon has one balloon: this one took the critical one's place for its time.
        m_comeBack.start(TrayIcon::balloonTime);
    }
}

void Notifier::showUnclickedAgain()
{
    if (!m_unclicked || !m_tray->showsBalloons())
        return;
    m_comeBack.stop();
    m_criticalOnScreen = true;
    m_tray->showMessage(m_unclicked->summary, m_unclicked->body, true);
}

void Notifier::balloonClicked()
{
    if (m_criticalOnScreen) {
        m_criticalOnScreen = false;
        m_unclicked.reset();
    }
    emit activated();
}

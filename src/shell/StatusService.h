#pragma once

#include "ShowRequests.h"
#include "core/AccountStatus.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class StatusWatch;

// The running program's status on the session bus, for desktop widgets and `quellora --status`: one object
// with one versioned interface (data/org.example.quellora.Status1.xml), under a name made from the
// application's id. Its properties are the status the window shows; PropertiesChanged goes out only for
// what changed, so at most once a second while counting and never while the machine stays offline. The
// session bus lets in its own user alone, so nobody else reads the card or opens its windows. Where the
// bus is not there, or was given up as silent at start, there is no service; one that refused at start
// and comes later gets it then.
class StatusService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.quellora.Status1")
    Q_PROPERTY(qlonglong TimeLeft READ timeLeft)
    Q_PROPERTY(qlonglong UsedToday READ usedToday)
    Q_PROPERTY(bool Online READ online)
    Q_PROPERTY(QByteArray Interface READ interface)
    Q_PROPERTY(bool Counting READ counting)
    Q_PROPERTY(bool CardOut READ cardOut)
    Q_PROPERTY(uint WarningLevel READ warningLevel)
    Q_PROPERTY(qulonglong ReceivedToday READ receivedToday)
    Q_PROPERTY(qulonglong SentToday READ sentToday)

public:
    static QString serviceName() { return QStringLiteral("org.example.quellora"); }
    static QString objectPath() { return QStringLiteral("/org/example/quellora"); }
    static QString interfaceName() { return QStringLiteral("org.example.quellora.Status1"); }

    explicit StatusService(StatusWatch& watch, QObject* parent = nullptr);

    // Puts the object on the session bus and asks for the name, without waiting for the answer; false
    // where there is no bus to put it on.
    bool start();

    qlonglong timeLeft() const { return m_status.timeLeft; }
    qlonglong usedToday() const { return m_status.usedToday; }
    bool online() const { return m_status.online; }
    QByteArray interface() const { return m_status.interface; }
    bool counting() const { return m_status.counting; }
    bool cardOut() const { return m_status.cardOut; }
    uint warningLevel() const { return uint(qMax(0, m_status.warningLevel)); }
    qulonglong receivedToday() const { return qulonglong(qMax<qint64>(0, m_status.receivedToday)); }
    qulonglong sentToday() const { return qulonglong(qMax<qint64>(0, m_status.sentToday)); }

public slots:
    Q_SCRIPTABLE void ShowWindow();
    Q_SCRIPTABLE void OpenNewCard();
    Q_SCRIPTABLE void OpenStatistics();

signals:
    // A widget asked for a window, as a second start does.
    void requested(ShowRequests::Request request);

private:
    void changed(const AccountStatus& now, const AccountStatus& before);

    AccountStatus m_status;
    bool m_onBus = false;
    bool m_wanted = false;
};

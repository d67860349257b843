#pragma once

#include "Account.h"
#include "AccountPorts.h"
#include "JournalRecorder.h"
#include "LivePorts.h"
#include "PackageFileWatch.h"
#include "PackageKeeper.h"
#include "StatusWatch.h"
#include "Warnings.h"

#include <QObject>

#include <memory>

// One run of the account with whatever listens to it, wired in one place for the program and its tests
// alike, and the ways a run ends: the user's close, the session's end, the session manager's request to
// save, and the process ending under the program.
class AccountSession : public QObject
{
    Q_OBJECT

public:
    // A run on ports all given, as in the tests.
    explicit AccountSession(const AccountPorts& ports, QObject* parent = nullptr);
    // The program's run: the window is the view, tells the notices and has the page and the tray beside
    // it; the timer, the clocks and the connection are the system's. anotherInstance: whether the
    // instance lock, taken before, was held by another.
    AccountSession(AccountView& view, Notifications& notices, Companions& companions, bool anotherInstance,
                   QObject* parent = nullptr);

    Account& account() { return m_account; }
    const Account& account() const { return m_account; }
    JournalRecorder& recorder() { return m_recorder; }
    PackageKeeper& package() { return m_package; }
    const PackageKeeper& package() const { return m_package; }
    Warnings& warnings() { return m_warnings; }
    StatusWatch& statusWatch() { return m_statusWatch; }
    PackageFileWatch& packageWatch() { return m_packageWatch; }
    SecondTimer& timer() { return m_ports.timer; }
    // The program's own timer and connection; none on ports given.
    PollTimer* pollTimer() { return m_live ? &m_live->timer : nullptr; }
    NetworkProbe* networkProbe() { return m_live ? &m_live->probe : nullptr; }

    // Start-up, as the account's; false when another instance already runs and this one has to end at
    // once. The first start with no card says where a card is entered.
    bool start();

    // The user set the package's terms (Меню → Пакет…); terms that are not set clear it.
    void setPackage(const Package& terms);
    // The package's volume left as the operator reports it.
    void correctVolumeLeft(qint64 left);
    // A newly bought card, confirmed: where a package goes on, the user is asked whether it goes with the
    // card; an ended one goes with the old card.
    void newCard(qint16 hours, quint8 minutes, quint8 seconds);
    // Whether nothing is counted for want of time or of the package: the status asks for attention.
    bool isOut() const;

    // The user's own close, confirmed where it had to be: saves when anything was counted, a failure
    // told in its box; the program ends after it.
    void close();
    // The end of the session, a termination signal or a lost display: closes as the close does, but asks
    // and shows nothing, since nobody may be there to answer; a failed save goes to stderr.
    void endSession();
    // The session manager asks to save before a logout that may still be cancelled: saves, shows
    // nothing, and goes on.
    void commitSession();
    // The process is ending under the program (Qt calls exit() when the display connection breaks):
    // saves as an unattended end does and touches nothing of the display.
    void saveBeforeExit();

    // Whether one of the endings above, the commit aside, has come.
    bool isFinished() const { return m_finished; }
    // The display is gone and the process ends: a notice would reach nobody, and a call to the bus might
    // hold the end.
    bool isExiting() const { return m_exiting; }

signals:
    // The run ends: nothing more is counted, and the tray icon goes before the last save.
    void ending();
    // An end nobody watches (a signal, the session's end, the display gone) has saved the state file: what
    // is left may not hold it long. Not for the user's own close, whose save may show a box to click.
    void unattendedEndBegun();
    // The close went ahead: the account saved, and the program ends.
    void finished();

private:
    AccountSession(LivePorts* live, AccountView& view, Notifications& notices, Companions& companions,
                   QObject* parent);
    AccountSession(std::unique_ptr<LivePorts> live, const AccountPorts& ports, QObject* parent);
    enum class Ending { Asked, Unattended };
    void finish(Ending kind);
    void saveUnattended();
    // Once for the user, not at every start with an empty card.
    void tellWhereTheCardGoes();
    // The package's file may have been edited by hand: what it holds now is looked at.
    void packageFileChanged();

    std::unique_ptr<LivePorts> m_live;
    AccountPorts m_ports;
    Account m_account;
    JournalRecorder m_recorder;
    PackageKeeper m_package;
    Warnings m_warnings;
    StatusWatch m_statusWatch;
    PackageFileWatch m_packageWatch;
    bool m_finished = false;
    bool m_exiting = false;
};

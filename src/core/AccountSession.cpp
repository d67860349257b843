/*
 * Ties one run of the account to its ports and listeners, with live ports made here or ports
 * handed in by the caller. start() loads the package, then starts the account, then begins to
 * watch the package's file. A changed package goes to its keeper first, then to the account, which
 * asks the keeper whether counting may go on. The endings share m_finished, so that only the first
 * of them does its work; commitSession() saves and leaves the run going.
 */
#include "AccountSession.h"

#include "Notices.h"
#include "ProgramTitle.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

AccountSession::AccountSession(const AccountPorts& ports, QObject* parent)
    : AccountSession(nullptr, ports, parent)
{ }

AccountSession::AccountSession(AccountView& view, Notifications& notices, Companions& companions,
                               bool anotherInstance, QObject* parent)
    : AccountSession(new LivePorts(anotherInstance), view, notices, companions, parent)
{ }

// Takes ownership of live. The ports are reached through the raw pointer, so the order in which
// the two arguments are evaluated does not matter.
AccountSession::AccountSession(LivePorts* live, AccountView& view, Notifications& notices,
                               Companions& companions, QObject* parent)
    : AccountSession(std::unique_ptr<LivePorts>(live),
                     AccountPorts(view, live->timer, live->clock, live->probe, notices, live->run,
                                  live->cardKeys, companions),
                     parent)
{ }

AccountSession::AccountSession(std::unique_ptr<LivePorts> live, const AccountPorts& ports, QObject* parent)
    : QObject(parent)
    , m_live(std::move(live))
    , m_ports(ports)
    , m_account(ports)
    , m_recorder(ports.connection, m_account)
    , m_package(m_account, m_recorder, ports.clock)
    , m_warnings(m_account)
    , m_statusWatch(ports.connection, m_account, &m_package)
{
    // With ports handed in there is no live set: whoever owns them drives the polls, and without a
    // traffic probe no bytes are counted.
    if (m_live) {
        m_account.setTrafficProbe(&m_live->traffic);
        m_live->timer.setPoll([this] { m_account.poll(); });
        // Asked through the settings at the time of the call, so a changed choice needs no second
        // hand-over.
        m_live->probe.setChosenInterfaces([this] { return m_account.preferences().chosenInterfaces; });
    }
    m_account.setPackageLimit(&m_package);
    m_account.addListener(&m_recorder);
    m_account.addListener(&m_package);
    m_account.addListener(&m_warnings);
    // After the warnings: the level a second reached is told before the status shows it.
    m_account.addListener(&m_statusWatch);
    connect(&m_packageWatch, &PackageFileWatch::changed, this, &AccountSession::packageFileChanged);
}

bool AccountSession::start()
{
    // What the account asks of the package at start is of the package as its file keeps it.
    m_package.load();
    if (!m_account.start())
        return false;
    // Not before the account has started: a change taken earlier would save the account's state
    // before it was read, over the stored card.
    m_packageWatch.start();
    // Told after the window's first appearance, which the notification service need not hold up.
    if (m_account.state().cardTotalSeconds() == 0)
        QTimer::singleShot(0, this, &AccountSession::tellWhereTheCardGoes);
    return true;
}

void AccountSession::tellWhereTheCardGoes()
{
    // The mark stays in the settings' folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString mark = QDir(folder).filePath(QStringLiteral("first-start-told"));
    if (QFile::exists(mark) || !QDir().mkpath(folder))
        return;
    // The mark comes before the notice: where it cannot be made, nothing is told, rather than the
    // same at each start. It is also made when notices are turned off, so turning them on later
    // does not bring this one back.
    QFile made(mark);
    if (!made.open(QIODevice::WriteOnly))
        return;
    made.close();
    m_account.notify(Notices::whereTheCardGoes());
}

void AccountSession::packageFileChanged()
{
    // After the end, packageChanged() would save once more and could start the timer again.
    if (m_finished)
        return;
    if (m_package.checkFile(m_ports.clock.now()) != PackageKeeper::FileChange::Taken)
        return;
    m_account.packageChanged();
    m_statusWatch.packageChanged();
}

void AccountSession::setPackage(const Package& terms)
{
    m_package.setPackage(terms, m_ports.clock.now());
    m_account.packageChanged();
    // No account event announces a changed package, so the status watch is told directly, after
    // the account has taken the change.
    m_statusWatch.packageChanged();
}

void AccountSession::correctVolumeLeft(qint64 left)
{
    m_package.correctVolumeLeft(left, m_ports.clock.now());
    m_account.packageChanged();
    m_statusWatch.packageChanged();
}

void AccountSession::newCard(qint16 hours, quint8 minutes, quint8 seconds)
{
    const Package& package = m_package.package();
    // Only a package still running is worth a question; one that has ended is dropped unasked.
    bool keep = package.isSet() && package.end == Package::End::None;
    if (keep)
        keep = m_ports.view.messageBox(Notices::packageWithNewCardQuestion(), programTitle,
                                       AccountView::Icon::Warning, AccountView::Buttons::YesNo)
            == AccountView::Answer::Yes;
    // Cleared before the new card starts: newCard() starts the timer without asking the package,
    // and an ended one left in place would stop counting at the next online second.
    if (package.isSet() && !keep)
        m_package.setPackage(Package(), m_ports.clock.now());
    m_account.newCard(hours, minutes, seconds);
}

// An ended package counts as out even with 3600 seconds on the card; an empty card does not while
// a running package counts without it.
bool AccountSession::isOut() const
{
    if (m_package.package().end != Package::End::None)
        return true;
    return m_account.state().cardTotalSeconds() <= 0 && !m_package.countsWithoutCard();
}

void AccountSession::close()
{
    finish(Ending::Asked);
}

void AccountSession::endSession()
{
    finish(Ending::Unattended);
}

void AccountSession::finish(Ending kind)
{
    if (m_finished)
        return;
    // Set before the signals and the save, so that a second ending arriving from a slot or from
    // under the failure box returns at once.
    m_finished = true;
    emit ending();
    // No second may be counted after the last save, also not under a box that a poll left open.
    m_ports.timer.disableTimer();
    if (m_account.captionChanged()) {
        if (kind == Ending::Asked)
            m_account.save();
        else
            saveUnattended();
    }
    // The state file's save is never cut short, however slow the disk; what comes after it is.
    if (kind == Ending::Unattended)
        emit unattendedEndBegun();
    m_recorder.writeBeforeEnd();
    emit finished();
}

void AccountSession::saveBeforeExit()
{
    if (m_finished)
        return;
    // A later close() or endSession() then does nothing.
    m_finished = true;
    // The display is gone and the process ends: no bus call now.
    m_exiting = true;
    if (m_account.captionChanged())
        saveUnattended();
    emit unattendedEndBegun();
    m_recorder.writeBeforeEnd();
}

void AccountSession::commitSession()
{
    if (!m_finished && m_account.captionChanged())
        saveUnattended();
}

void AccountSession::saveUnattended()
{
    const StateFile::WriteOutcome outcome = m_account.save(Account::Reporting::Silent);
    if (outcome.result == StateFile::WriteResult::Written)
        return;
    const QString path = m_ports.run.stateFilePath();
    std::fprintf(stderr, "%s",
                 qPrintable(tr("quellora: файл %1 не записан: %2.\n").arg(path, outcome.cause)));
    // This goes straight to the port, past the account's notify(), so the user's setting has to be
    // asked here.
    if (Notices::allowed(m_account.preferences()) && !m_exiting)
        m_ports.notices.notifyBeforeEnd(Notices::saveFailure(path, outcome.cause));
}

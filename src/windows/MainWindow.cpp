#include "MainWindow.h"

#include "AboutDialog.h"
#include "AccessibleNames.h"
#include "BalanceDialog.h"
#include "HelpWindow.h"
#include "NewCardDialog.h"
#include "PngIcon.h"
#include "SettingsDialog.h"
#include "TaskbarHint.h"
#include "core/Notices.h"
#include "core/TextRules.h"
#include "platform/ConnectionQuery.h"
#include "shell/DocumentOpener.h"
#include "shell/Notifier.h"
#include "shell/TrayIcon.h"
#include "statistics/AccountStatisticsSource.h"
#include "statistics/StatisticsLoader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUuid>

#include <cstdio>
#include <ctime>
#include <utility>

MainWindow::MainWindow(bool anotherInstance, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_account(*this)
    , m_journalRecorder(*this, m_account)
    , m_warnings(m_account)
    , m_statusWatch(*this, m_account)
    , m_anotherInstance(anotherInstance)
    , m_historyList(nullptr)
    , m_webPanelPlace(nullptr)
    , m_trayMenu(new QMenu(this))
    , m_trayIcon(nullptr)
    , m_connectionQuery([this] {
        m_connection.setChosenInterfaces(m_account.preferences().chosenInterfaces);
        // Only the tick's own question: a poll under a box that it shows is another tick's.
        return m_connection.isConnected(std::exchange(m_loopLookedJustNow, false));
    })
{
    AccessibleNames::install();
    setObjectName(QStringLiteral("mainWindow"));
    m_account.setTrafficProbe(&m_connection);
    m_account.addListener(&m_journalRecorder);
    m_account.addListener(&m_warnings);
    // After the warnings: the level a second reached is told before the status shows it.
    m_account.addListener(&m_statusWatch);
    m_caption = Platform::programTitle;
    setWindowTitle(m_caption);
    // The program's picture is read once, for the application, whose windows all carry it; a window made
    // without one (in a test) reads its own.
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) {
        icon = PngIcon::program();
        setWindowIcon(icon);
    }

    // The controls keep their places whatever the window's size.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    QFont bold = font();
    bold.setBold(true);
    client->setFont(bold);
    m_historyList = new QListWidget(client);
    m_historyList->setObjectName(QStringLiteral("historyList"));
    m_historyList->setAccessibleName(QStringLiteral("История по дням"));
    m_historyList->setAccessibleDescription(QStringLiteral("Дата и время в сети за каждый день этой карты"));
    m_historyList->setGeometry(0, 0, 193, 212);
    // Every row has one format: no row needs measuring of its own, which keeps a long history quick to fill.
    m_historyList->setUniformItemSizes(true);
    m_historyList->addItem(TextRules::windowHeaderRow);
    m_webPanelPlace = new QWidget(client);
    m_webPanelPlace->setObjectName(QStringLiteral("webPanelPlace"));
    m_webPanelPlace->setGeometry(196, 0, 208, 212);
    client->setFixedSize(405, 215);
    setCentralWidget(client);

    m_secondTimer.setObjectName(QStringLiteral("secondTimer"));
    m_secondTimer.setInterval(1000);
    m_secondTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_secondTimer, &QTimer::timeout, this, [this] {
        // A tick on time comes straight after the event loop looked at the connection's socket.
        const qint64 firedAt = monotonicMilliseconds();
        m_loopLookedJustNow = m_lastTickAt >= 0
            && ConnectionQuery::loopLookedLately(m_secondTimer.remainingTime(), m_secondTimer.interval(),
                                                 firedAt - m_lastTickAt);
        m_lastTickAt = firedAt;
        m_polling = true;
        m_account.poll();
        m_polling = false;
        m_loopLookedJustNow = false;
        // After polls under a box, the next one is due a second after the last of them.
        if (m_underBoxTimer.isActive()) {
            m_underBoxTimer.stop();
            if (m_secondTimer.isActive()) {
                m_secondTimer.start();
                m_lastTickAt = -1;
            }
        }
    });
    m_underBoxTimer.setInterval(1000);
    m_underBoxTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_underBoxTimer, &QTimer::timeout, this, [this] { m_account.poll(); });

    buildMenus();
    m_trayIcon = new TrayIcon(icon, m_trayMenu, this);
    m_trayIcon->setAttentionIcons(&PngIcon::attention, &PngIcon::attentionMark);
    connect(m_trayIcon, &TrayIcon::showRequested, this, &MainWindow::trayDoubleClicked);
    m_notifier = new Notifier(m_trayIcon, this);
    // A click on a notification shows the window, as the tray's menu does.
    connect(m_notifier, &Notifier::activated, this, &MainWindow::bringBack);

    // The client area's top left corner stands at a fixed place on the screen; geometry excludes the frame.
    const int menuHeight = menuBar()->sizeHint().height();
    setGeometry(4, qMax(0, 242 - menuHeight), 405, 215 + menuHeight);
}

MainWindow::~MainWindow()
{
    DocumentOpener::leaveRunning(this);
}

void MainWindow::buildMenus()
{
    QMenu* mainMenu = menuBar()->addMenu(QStringLiteral("&Меню"));
    mainMenu->setObjectName(QStringLiteral("mainMenu"));
    QAction* newCard = mainMenu->addAction(QStringLiteral("&Новая карта"), this, &MainWindow::openNewCard);
    newCard->setObjectName(QStringLiteral("newCardAction"));
    newCard->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newCard->setShortcutContext(Qt::WindowShortcut);
    QAction* settings = mainMenu->addAction(QStringLiteral("Н&астройки…"), this, &MainWindow::openSettings);
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setShortcutContext(Qt::WindowShortcut);
    QAction* statistics
        = mainMenu->addAction(QStringLiteral("&Статистика"), this, &MainWindow::openStatistics);
    statistics->setObjectName(QStringLiteral("statisticsAction"));
    QAction* balance
        = mainMenu->addAction(QStringLiteral("&Уточнить остаток…"), this, &MainWindow::openBalance);
    balance->setObjectName(QStringLiteral("balanceAction"));
    mainMenu->addSeparator();
    QAction* exit = mainMenu->addAction(QStringLiteral("&Выход"), this, &QWidget::close);
    exit->setObjectName(QStringLiteral("exitAction"));

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Справка"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    QAction* helpAction = helpMenu->addAction(QStringLiteral("&Справка"), this, &MainWindow::openHelp);
    helpAction->setObjectName(QStringLiteral("helpAction"));
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    helpAction->setShortcutContext(Qt::WindowShortcut);
    m_aboutAction = helpMenu->addAction(QStringLiteral("&О программе"), this, &MainWindow::openAbout);
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));

    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* show
        = m_trayMenu->addAction(QStringLiteral("&Скрыть / Показать"), this, &MainWindow::toggleShown);
    show->setObjectName(QStringLiteral("showHideAction"));
    QAction* trayExit = m_trayMenu->addAction(QStringLiteral("&Выход"), this, &QWidget::close);
    trayExit->setObjectName(QStringLiteral("trayExitAction"));
}

void MainWindow::setCaption(const QString& text)
{
    m_caption = text;
    setWindowTitle(text);
    // Trays send no pointer movements here, so the tip follows the caption while the timer runs.
    if (m_secondTimer.isActive() && m_trayIcon->isShown())
        m_trayIcon->setTip(text);
    // Every change of the card comes with a caption of its own.
    const qint64 left = m_account.state().cardTotalSeconds();
    m_trayIcon->setNeedsAttention(left == 0);
    if (left > m_cardLeft)
        m_notifier->withdrawStandIns();
    m_cardLeft = left;
}

QString MainWindow::caption() const
{
    return m_caption;
}

void MainWindow::addHistoryRow(const QString& text)
{
    m_historyList->addItem(text);
}

void MainWindow::addHistoryRows(const QStringList& texts)
{
    // Years of days go in as one insertion: one change for the view and for a screen reader to take in,
    // instead of one per row.
    m_historyList->addItems(texts);
}

void MainWindow::removeHistoryRow(int index)
{
    delete m_historyList->takeItem(index);
}

void MainWindow::clearHistoryList()
{
    m_historyList->clear();
}

int MainWindow::historyRowCount() const
{
    return m_historyList->count();
}

QString MainWindow::historyListRow(int index) const
{
    const QListWidgetItem* item = m_historyList->item(index);
    return item ? item->text() : QString();
}

void MainWindow::enableTimer()
{
    if (!m_secondTimer.isActive())
        m_secondTimer.start();
    if (m_trayIcon->isShown())
        m_trayIcon->setTip(m_caption);
}

void MainWindow::disableTimer()
{
    m_secondTimer.stop();
    m_lastTickAt = -1;
    m_underBoxTimer.stop();
}

bool MainWindow::isTimerEnabled() const
{
    return m_secondTimer.isActive();
}

void MainWindow::showMainWindow()
{
    reveal();
}

void MainWindow::reveal()
{
    // A Wayland compositor may have put the window out of sight (sway's scratchpad) without telling the
    // program, and lets no program raise itself: the window is mapped afresh, where the user is now.
    if (isVisible() && onWayland())
        hide();
    // A window hidden from the minimised state comes back in the normal one.
    showNormal();
    raise();
    activateWindow();
}

bool MainWindow::onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void MainWindow::processEvents()
{
    QCoreApplication::processEvents();
}

Platform::Answer MainWindow::messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
    if (buttons == Buttons::YesNo) {
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    // A question or a notice of the window the user sees, as its dialogs are; one of a window hidden in
    // the tray keeps its button, the only way back to it from behind other windows.
    if (isVisible() && !isMinimized())
        TaskbarHint::keepOff(box);
    if (m_polling && m_secondTimer.isActive() && !m_underBoxTimer.isActive())
        m_underBoxTimer.start();
    const int pressed = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString MainWindow::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}

bool MainWindow::isConnected()
{
    return m_connectionQuery();
}

bool MainWindow::connectionUnchanged()
{
    // A query put in by a test hears of nothing.
    return m_ownQuery && m_connection.unchanged();
}

qint64 MainWindow::monotonicMilliseconds() const
{
    timespec clock {};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    return qint64(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000;
}

void MainWindow::requestPage()
{
    if (m_pageRequest)
        m_pageRequest();
}

void MainWindow::addTrayIcon()
{
    // Shown whether or not a tray is there now: one that comes later (the usual order at login) takes it.
    m_trayIcon->add();
    m_trayIcon->setNeedsAttention(m_account.state().cardTotalSeconds() == 0);
    if (!m_assumedTray) {
        connect(m_trayIcon, &TrayIcon::availabilityChanged, this, &MainWindow::trayAvailabilityChanged,
                Qt::UniqueConnection);
        // The watch asks the session bus, which the window's first appearance need not wait for.
        QTimer::singleShot(1000, m_trayIcon, &TrayIcon::watchAvailability);
    }
    // Pointing at the icon shows the caption whenever the timer runs.
    if (m_secondTimer.isActive())
        m_trayIcon->setTip(m_caption);
    // Told after the window's first appearance, which the notification service need not hold up.
    if (m_account.state().cardTotalSeconds() == 0)
        QTimer::singleShot(0, this, &MainWindow::tellWhereTheCardGoes);
}

void MainWindow::tellWhereTheCardGoes()
{
    // Once for the user, not at every start with an empty card: the mark stays in the settings' folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString mark = QDir(folder).filePath(QStringLiteral("first-start-told"));
    if (QFile::exists(mark) || !QDir().mkpath(folder))
        return;
    QFile made(mark);
    if (!made.open(QIODevice::WriteOnly))
        return;
    made.close();
    m_account.notify(Notices::whereTheCardGoes());
}

bool MainWindow::trayUsable()
{
    // Asked when it matters: a tray that came a moment ago counts already.
    return m_trayIcon->isShown() && m_assumedTray.value_or(m_trayIcon->recheckAvailability());
}

void MainWindow::trayAvailabilityChanged(bool available)
{
    // Hidden with no tray left, the window could not be brought back.
    if (!available && !m_account.state().windowShown)
        bringBack();
}

void MainWindow::toggleShown()
{
    AccountState& state = m_account.state();
    state.windowShown = !state.windowShown;
    if (state.windowShown)
        reveal();
    else
        hide();
}

void MainWindow::bringBack()
{
    // Asked for the window, the user wants to see it: one that is shown but minimised (there is no tray to
    // hide it in) or under other windows comes to the front as well.
    m_account.state().windowShown = true;
    reveal();
}

void MainWindow::trayDoubleClicked()
{
    // A window the user sees stays where it is among their other windows; only a hidden or minimised one
    // comes back. A Wayland compositor may have put it out of sight (sway's scratchpad) without a word, so
    // there the program never knows that the user sees it.
    if (m_account.state().windowShown && isVisible() && !isMinimized() && !onWayland())
        return;
    bringBack();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Without a tray a hidden window could not be brought back: it then stays minimised on the taskbar.
    if (!m_account.state().windowShown || !trayUsable())
        return;
    // Hidden here, it comes back in the normal state when it is revealed. Leaving the minimised state now
    // would map the window again behind the hide.
    toggleShown();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_finished) {
        event->accept();
        return;
    }
    // A second request while the question is open waits for its answer.
    if (m_asking) {
        event->ignore();
        return;
    }
    AccountState& state = m_account.state();
    if (!state.windowShown && trayUsable()) {
        state.windowShown = true;
        reveal();
        processEvents();
        m_asking = true;
        const Answer answer = messageBox(QStringLiteral("Закрыть программу?"), Platform::programTitle,
                                         Icon::Warning, Buttons::YesNo);
        m_asking = false;
        if (m_finished) {
            event->accept();
            return;
        }
        if (answer != Answer::Yes) {
            event->ignore();
            return;
        }
    }
    finish(Ending::Asked);
    event->accept();
}

void MainWindow::finish(Ending ending)
{
    if (m_finished)
        return;
    m_finished = true;
    m_trayIcon->remove();
    // No second may be counted after the last save.
    m_secondTimer.stop();
    if (m_account.captionChanged()) {
        if (ending == Ending::Asked)
            m_account.save();
        else
            saveUnattended();
    }
    // The state file's save is never cut short, however slow the disk; what comes after it is.
    if (ending == Ending::Unattended)
        emit unattendedEndBegun();
    m_journalRecorder.writeBeforeEnd();
    emit finished();
}

void MainWindow::endSession()
{
    finish(Ending::Unattended);
}

void MainWindow::saveBeforeExit()
{
    if (m_finished)
        return;
    m_finished = true;
    // The display is gone and the process ends: no bus call now.
    m_exiting = true;
    if (m_account.captionChanged())
        saveUnattended();
    emit unattendedEndBegun();
    m_journalRecorder.writeBeforeEnd();
}

void MainWindow::commitSession()
{
    if (!m_finished && m_account.captionChanged())
        saveUnattended();
}

void MainWindow::saveUnattended()
{
    QString cause;
    if (m_account.save(StateFile::Reporting::Silent, &cause) == StateFile::WriteResult::Written)
        return;
    const QString path = stateFilePath();
    std::fprintf(stderr, "quellora: файл %s не записан: %s.\n", qPrintable(path), qPrintable(cause));
    if (Notices::allowed(m_account.preferences()) && !m_exiting) {
        const Notice notice = Notices::saveFailure(path, cause);
        m_notifier->notifyBeforeEnd(notice.summary, notice.body);
    }
}

void MainWindow::openNewCard()
{
    NewCardDialog dialog(m_account, *this, this);
    dialog.exec();
}

void MainWindow::openBalance()
{
    BalanceDialog dialog(m_account.state().cardTotalSeconds(), this);
    if (dialog.exec() == QDialog::Accepted && dialog.entered())
        m_account.correctBalance(*dialog.entered());
}

void MainWindow::openSettings()
{
    SettingsDialog dialog(m_account.preferences(), this);
    dialog.exec();
}

void MainWindow::openStatistics()
{
    if (!m_statistics) {
        // Qt Charts come with the statistics module, loaded the first time it is asked for.
        if (!m_statisticsLoader)
            m_statisticsLoader = std::make_unique<StatisticsLoader>(
                QDir(programFolder()).filePath(QStringLiteral("modules/quellora-statistics.so")));
        // Each window reads the journal whole at its opening; the last one is gone.
        m_statisticsSource = std::make_unique<AccountStatisticsSource>(m_account, m_journalRecorder);
        m_statistics = m_statisticsLoader->createWindow(*m_statisticsSource, this);
        if (!m_statistics) {
            messageBox(QStringLiteral("Статистика недоступна: ") + m_statisticsLoader->errorString() + u'.',
                       Platform::programTitle, Icon::Information, Buttons::Ok);
            return;
        }
    }
    m_statistics->show();
    m_statistics->raise();
    m_statistics->activateWindow();
}

void MainWindow::notify(const Notice& notice)
{
    // With the display gone a notice would reach nobody, and a call to the bus might hold the end.
    if (m_exiting)
        return;
    // The time left of a warning goes on falling while a service keeps the program waiting: a balloon
    // that stands in for it tells the time left as it is then.
    std::function<QString()> later;
    if (notice.kind == Notice::Kind::Warning)
        later = [this] { return Notices::warningBody(m_account.state().cardTotalSeconds()); };
    m_notifier->notify(notice.summary, notice.body, notice.urgency == Notice::Urgency::Critical, later);
}

QDateTime MainWindow::now() const
{
    return QDateTime::currentDateTime();
}

QByteArray MainWindow::connectionName()
{
    return m_connection.countedInterface();
}

QString MainWindow::newCardKey() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString MainWindow::stateFilePath() const
{
    return StateFile::fullPath();
}

void MainWindow::openAbout()
{
    // The title is the item's text as the menu shows it, without its mnemonic's marker.
    AboutDialog dialog(m_aboutAction->text().remove(QLatin1Char('&')), this);
    dialog.exec();
}

void MainWindow::openHelp()
{
    const QString page = QDir(programFolder()).filePath(QStringLiteral("Help.htm"));
    // F1 always shows help: in the program's own window where the desktop cannot open the page.
    auto showOwn = [this, page] {
        if (!QFile::exists(page))
            return;
        auto* help = new HelpWindow(page, this);
        help->show();
    };
    if (!DocumentOpener::openWatched(page, this, showOwn))
        showOwn();
}

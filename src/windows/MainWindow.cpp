#include "MainWindow.h"

#include "AboutDialog.h"
#include "AccessibleNames.h"
#include "BalanceDialog.h"
#include "HelpWindow.h"
#include "NewCardDialog.h"
#include "PackageDialog.h"
#include "PixelIcon.h"
#include "PngIcon.h"
#include "SettingsDialog.h"
#include "TaskbarHint.h"
#include "core/Notices.h"
#include "core/ProgramTitle.h"
#include "core/TextRules.h"
#include "shell/DocumentOpener.h"
#include "shell/FontConfigWarmUp.h"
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

#include <utility>

MainWindow::MainWindow(bool anotherInstance, FontConfigWarmUp* fontConfig, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_session(*this, *this, *this, anotherInstance)
    , m_historyList(nullptr)
    , m_webPanelPlace(nullptr)
    , m_trayMenu(new QMenu(this))
    , m_trayIcon(nullptr)
{
    AccessibleNames::install();
    setObjectName(QStringLiteral("mainWindow"));
    m_caption = programTitle;
    setWindowTitle(m_caption);
    // The program's picture is read once, for the application, whose windows all carry it; a window made
    // without one (in a test) reads its own.
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) {
        icon = PixelIcon::program();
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
    m_historyList->setAccessibleName(tr("История по дням"));
    m_historyList->setAccessibleDescription(tr("Дата и время в сети за каждый день этой карты"));
    m_historyList->setGeometry(0, 0, 193, 212);
    // Every row has one format: no row needs measuring of its own, which keeps a long history quick to fill.
    m_historyList->setUniformItemSizes(true);
    m_historyList->addItem(TextRules::windowHeaderRow);
    m_webPanelPlace = new QWidget(client);
    m_webPanelPlace->setObjectName(QStringLiteral("webPanelPlace"));
    m_webPanelPlace->setGeometry(196, 0, 208, 212);
    client->setFixedSize(405, 215);
    setCentralWidget(client);

    buildMenus();
    m_trayIcon = new TrayIcon(icon, m_trayMenu, this);
    m_trayIcon->setAttentionIcons(&PngIcon::attention, &PngIcon::attentionMark);
    connect(m_trayIcon, &TrayIcon::showRequested, this, &MainWindow::trayDoubleClicked);
    // The tray icon goes as the run ends, before its last save.
    connect(&m_session, &AccountSession::ending, m_trayIcon, &TrayIcon::remove);
    connect(m_session.pollTimer(), &PollTimer::enabled, this, [this] {
        if (m_trayIcon->isShown())
            m_trayIcon->setTip(m_caption);
    });
    m_notifier = new Notifier(m_trayIcon, this);
    // A click on a notification shows the window, as the tray's menu does.
    connect(m_notifier, &Notifier::activated, this, &MainWindow::bringBack);

    // The menu bar's height is the first text measured: everything before it needs no font and leaves the
    // set-up on its thread that much longer.
    if (fontConfig)
        fontConfig->finish();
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
    QMenu* mainMenu = menuBar()->addMenu(tr("&Меню"));
    mainMenu->setObjectName(QStringLiteral("mainMenu"));
    QAction* newCard = mainMenu->addAction(tr("&Новая карта"), this, &MainWindow::openNewCard);
    newCard->setObjectName(QStringLiteral("newCardAction"));
    newCard->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newCard->setShortcutContext(Qt::WindowShortcut);
    QAction* settings = mainMenu->addAction(tr("Н&астройки…"), this, &MainWindow::openSettings);
    settings->setObjectName(QStringLiteral("settingsAction"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setShortcutContext(Qt::WindowShortcut);
    QAction* statistics = mainMenu->addAction(tr("&Статистика"), this, &MainWindow::openStatistics);
    statistics->setObjectName(QStringLiteral("statisticsAction"));
    QAction* balance = mainMenu->addAction(tr("&Уточнить остаток…"), this, &MainWindow::openBalance);
    balance->setObjectName(QStringLiteral("balanceAction"));
    QAction* package = mainMenu->addAction(tr("&Пакет…"), this, &MainWindow::openPackage);
    package->setObjectName(QStringLiteral("packageAction"));
    mainMenu->addSeparator();
    QAction* exit = mainMenu->addAction(tr("&Выход"), this, &QWidget::close);
    exit->setObjectName(QStringLiteral("exitAction"));

    QMenu* helpMenu = menuBar()->addMenu(tr("&Справка"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    QAction* helpAction = helpMenu->addAction(tr("&Справка"), this, &MainWindow::openHelp);
    helpAction->setObjectName(QStringLiteral("helpAction"));
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    helpAction->setShortcutContext(Qt::WindowShortcut);
    m_aboutAction = helpMenu->addAction(tr("&О программе"), this, &MainWindow::openAbout);
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));

    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    QAction* show = m_trayMenu->addAction(tr("&Скрыть / Показать"), this, &MainWindow::toggleShown);
    show->setObjectName(QStringLiteral("showHideAction"));
    QAction* trayExit = m_trayMenu->addAction(tr("&Выход"), this, &QWidget::close);
    trayExit->setObjectName(QStringLiteral("trayExitAction"));
}

void MainWindow::setCaption(const QString& text)
{
    m_caption = text;
    setWindowTitle(text);
    // Trays send no pointer movements here, so the tip follows the caption while the timer runs.
    if (m_session.timer().isTimerEnabled() && m_trayIcon->isShown())
        m_trayIcon->setTip(text);
    // Every change of the card comes with a caption of its own.
    const qint64 left = m_session.account().state().cardTotalSeconds();
    m_trayIcon->setNeedsAttention(m_session.isOut());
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

AccountView::Answer MainWindow::messageBox(const QString& text, const QString& title, Icon icon,
                                           Buttons buttons)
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
    m_session.pollTimer()->boxOpening();
    const int pressed = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString MainWindow::programFolder() const
{
    return QCoreApplication::applicationDirPath();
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
    m_trayIcon->setNeedsAttention(m_session.isOut());
    if (!m_assumedTray) {
        connect(m_trayIcon, &TrayIcon::availabilityChanged, this, &MainWindow::trayAvailabilityChanged,
                Qt::UniqueConnection);
        // The watch asks the session bus, which the window's first appearance need not wait for.
        QTimer::singleShot(1000, m_trayIcon, &TrayIcon::watchAvailability);
    }
    // Pointing at the icon shows the caption whenever the timer runs.
    if (m_session.timer().isTimerEnabled())
        m_trayIcon->setTip(m_caption);
}

bool MainWindow::trayUsable()
{
    // Asked when it matters: a tray that came a moment ago counts already.
    return m_trayIcon->isShown() && m_assumedTray.value_or(m_trayIcon->recheckAvailability());
}

void MainWindow::trayAvailabilityChanged(bool available)
{
    // Hidden with no tray left, the window could not be brought back.
    if (!available && !m_session.account().state().windowShown)
        bringBack();
}

void MainWindow::toggleShown()
{
    m_session.account().setWindowShown(!m_session.account().state().windowShown);
    if (m_session.account().state().windowShown)
        reveal();
    else
        hide();
}

void MainWindow::bringBack()
{
    // Asked for the window, the user wants to see it: one that is shown but minimised (there is no tray to
    // hide it in) or under other windows comes to the front as well.
    m_session.account().setWindowShown(true);
    reveal();
}

void MainWindow::trayDoubleClicked()
{
    // A window the user sees stays where it is among their other windows; only a hidden or minimised one
    // comes back. A Wayland compositor may have put it out of sight (sway's scratchpad) without a word, so
    // there the program never knows that the user sees it.
    if (m_session.account().state().windowShown && isVisible() && !isMinimized() && !onWayland())
        return;
    bringBack();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Without a tray a hidden window could not be brought back: it then stays minimised on the taskbar.
    if (!m_session.account().state().windowShown || !trayUsable())
        return;
    // Hidden here, it comes back in the normal state when it is revealed. Leaving the minimised state now
    // would map the window again behind the hide.
    toggleShown();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_session.isFinished()) {
        event->accept();
        return;
    }
    // A second request while the question is open waits for its answer.
    if (m_asking) {
        event->ignore();
        return;
    }
    if (!m_session.account().state().windowShown && trayUsable()) {
        m_session.account().setWindowShown(true);
        reveal();
        processEvents();
        m_asking = true;
        const Answer answer
            = messageBox(tr("Закрыть программу?"), programTitle, Icon::Warning, Buttons::YesNo);
        m_asking = false;
        if (m_session.isFinished()) {
            event->accept();
            return;
        }
        if (answer != Answer::Yes) {
            event->ignore();
            return;
        }
    }
    m_session.close();
    event->accept();
}

void MainWindow::openNewCard()
{
    NewCardDialog dialog(m_session.account(), *this, this);
    dialog.setTaker(
        [this](qint16 hours, quint8 minutes, quint8 seconds) { m_session.newCard(hours, minutes, seconds); });
    dialog.exec();
}

void MainWindow::openBalance()
{
    const Package& package = m_session.package().package();
    const qint64 timeLeft = m_session.account().state().cardTotalSeconds();
    BalanceDialog dialog(
        timeLeft, package.hasVolume() ? std::optional<qint64>(package.volumeLeft) : std::nullopt, this);
    if (dialog.exec() != QDialog::Accepted || !dialog.entered())
        return;
    const std::optional<qint64> volume = dialog.enteredVolume();
    const bool volumeChanged = volume && *volume != package.volumeLeft;
    // With a volume beside it, only what the user changed is a correction.
    if (!volumeChanged || *dialog.entered() != timeLeft)
        m_session.account().correctBalance(*dialog.entered());
    if (volumeChanged)
        m_session.correctVolumeLeft(*volume);
}

void MainWindow::openPackage()
{
    PackageDialog dialog(m_session.package().package(), QDateTime::currentDateTime(), this);
    if (dialog.exec() == QDialog::Accepted && dialog.entered())
        m_session.setPackage(*dialog.entered());
}

void MainWindow::openSettings()
{
    SettingsDialog dialog(m_session.account().preferences(), this);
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
        m_statisticsSource = std::make_unique<AccountStatisticsSource>(
            m_session.account(), m_session.recorder(), &m_session.package());
        m_statistics = m_statisticsLoader->createWindow(*m_statisticsSource, this);
        if (!m_statistics) {
            messageBox(tr("Статистика недоступна: ") + m_statisticsLoader->errorString() + u'.', programTitle,
                       Icon::Information, Buttons::Ok);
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
    if (m_session.isExiting())
        return;
    // The time left of a warning goes on falling while a service keeps the program waiting: a balloon
    // that stands in for it tells the time left as it is then.
    std::function<QString()> later;
    if (notice.kind == Notice::Kind::Warning)
        later = [this] { return Notices::warningBody(m_session.account().state().cardTotalSeconds()); };
    m_notifier->notify(notice.summary, notice.body, notice.urgency == Notice::Urgency::Critical, later);
}

void MainWindow::notifyBeforeEnd(const Notice& notice)
{
    m_notifier->notifyBeforeEnd(notice.summary, notice.body);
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

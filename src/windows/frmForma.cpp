/*
 * Runs the main window and gives the account its clock, caption, list and message boxes. Timer1
 * polls the account every second while it is enabled. The account's winShown flag says whether the
 * window is meant to be visible; minimising, the tray and closing all go by it, and m_trayUsable
 * decides whether hiding is allowed at all. Closing may ask first and then goes through finish(),
 * which does its work once, however many times it is reached.
 */
#include "frmForma.h"

#include "core/TextRules.h"
#include "frmNewCard.h"
#include "frmOprog.h"
#include "platform/ConnectionQuery.h"
#include "shell/OpenURL.h"
#include "shell/Tray.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>

// The account receives this window before its list, menus and tray exist, so it must not call back
// into it while being constructed.
frmForma::frmForma(bool anotherInstance, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_account(*this)
    , m_anotherInstance(anotherInstance)
    , m_list1(nullptr)
    , m_webPlace(nullptr)
    , m_pMenu(new QMenu(this))
    , m_tray(nullptr)
    , m_connectionQuery(&ConnectionQuery::isConnected)
{
    setObjectName(QStringLiteral("frmForma"));
    m_caption = TextRules::programTitle;
    setWindowTitle(m_caption);
    QIcon icon;
    icon.addFile(QStringLiteral(":/quellora/quellora-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/quellora/quellora-16.png"), QSize(16, 16));
    setWindowIcon(icon);

    // The controls keep their places whatever the window's size.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    QFont bold = font();
    bold.setBold(true);
    client->setFont(bold);
    m_list1 = new QListWidget(client);
    m_list1->setObjectName(QStringLiteral("List1"));
    m_list1->setGeometry(0, 0, 193, 212);
    m_list1->addItem(TextRules::windowHeaderRow);
    m_webPlace = new QWidget(client);
    m_webPlace->setObjectName(QStringLiteral("WebBrowser1"));
    m_webPlace->setGeometry(196, 0, 208, 212);
    client->setFixedSize(405, 215);
    setCentralWidget(client);

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(1000);
    // Qt's default coarse timer may be off by 5 percent, or 50 ms in each second. The timer is
    // only set up here; enableTimer starts it.
    m_timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_timer1, &QTimer::timeout, this, [this] { m_account.poll(); });

    buildMenus();
    m_tray = new Tray(icon, m_pMenu, this);
    connect(m_tray, &Tray::showRequested, this, &frmForma::bringBack);

    // The client area's top left corner stands at a fixed place on the screen; geometry excludes the frame.
    const int menuHeight = menuBar()->sizeHint().height();
    // The menu bar takes its height from the top of the window, so the window starts that much
    // higher. With a menu of 22 pixels it starts at 220 and is 237 high, and the client area
    // begins at 242. A menu taller than 242 pixels would stop at the screen's top.
    setGeometry(4, qMax(0, 242 - menuHeight), 405, 215 + menuHeight);
}

frmForma::~frmForma() = default;

void frmForma::buildMenus()
{
    QMenu* mMenu = menuBar()->addMenu(QStringLiteral("Меню"));
    mMenu->setObjectName(QStringLiteral("mMenu"));
    QAction* newCard = mMenu->addAction(QStringLiteral("Новая карта"), this, &frmForma::openNewCard);
    newCard->setObjectName(QStringLiteral("mMenuNewCard"));
    mMenu->addSeparator();
    QAction* exit = mMenu->addAction(QStringLiteral("Выход"), this, &QWidget::close);
    exit->setObjectName(QStringLiteral("mMenuExit"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("Справка"));
    help->setObjectName(QStringLiteral("Help"));
    QAction* callHelp = help->addAction(QStringLiteral("Справка"), this, &frmForma::openHelp);
    callHelp->setObjectName(QStringLiteral("HelpCallHelp"));
    callHelp->setShortcut(QKeySequence(Qt::Key_F1));
    callHelp->setShortcutContext(Qt::WindowShortcut);
    m_helpAbout = help->addAction(QStringLiteral("О программе"), this, &frmForma::openAbout);
    m_helpAbout->setObjectName(QStringLiteral("HelpAbout"));

    m_pMenu->setObjectName(QStringLiteral("pMenu"));
    QAction* show = m_pMenu->addAction(QStringLiteral("Скрыть / Показать"), this, &frmForma::toggleShown);
    show->setObjectName(QStringLiteral("pMenuShow"));
    QAction* trayExit = m_pMenu->addAction(QStringLiteral("Выход"), this, &QWidget::close);
    trayExit->setObjectName(QStringLiteral("pMenuExit"));
}

void frmForma::setCaption(const QString& text)
{
    m_caption = text;
    setWindowTitle(text);
    // Trays send no pointer movements here, so the tip follows the caption while the timer runs.
    if (m_timer1.isActive() && m_tray->isShown())
        m_tray->setTip(text);
}

QString frmForma::caption() const
{
    return m_caption;
}

void frmForma::addListRow(const QString& text)
{
    m_list1->addItem(text);
}

void frmForma::removeListRow(int index)
{
    // takeItem hands the row over to the caller, so it is deleted here. An index out of range
    // gives null, which delete ignores.
    delete m_list1->takeItem(index);
}

void frmForma::clearList()
{
    m_list1->clear();
}

int frmForma::listRowCount() const
{
    return m_list1->count();
}

QString frmForma::listRow(int index) const
{
    const QListWidgetItem* item = m_list1->item(index);
    // An index outside the list gives an empty string.
    return item ? item->text() : QString();
}

void frmForma::enableTimer()
{
    // Starting a running timer would begin its second anew and delay the next poll.
    if (!m_timer1.isActive())
        m_timer1.start();
    if (m_tray->isShown())
        m_tray->setTip(m_caption);
}

void frmForma::disableTimer()
{
    m_timer1.stop();
}

bool frmForma::isTimerEnabled() const
{
    return m_timer1.isActive();
}

void frmForma::showMainWindow()
{
    reveal();
}

void frmForma::reveal()
{
    // A window hidden from the minimised state comes back in the normal one.
    showNormal();
    raise();
    activateWindow();
}

void frmForma::processEvents()
{
    QCoreApplication::processEvents();
}

Platform::Answer frmForma::messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
    if (buttons == Buttons::YesNo) {
        // Enter and Esc both answer No, so that a confirmation takes a deliberate choice.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    const int pressed = box.exec();
    // A message with only OK counts as answered however it was closed.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString frmForma::dateText() const
{
    return TextRules::dateText(QDate::currentDate());
}

QString frmForma::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}

bool frmForma::isConnected()
{
    return m_connectionQuery();
}

void frmForma::requestPage()
{
    // Until a page request has been set, the call does nothing.
    if (m_pageRequest)
        m_pageRequest();
}

void frmForma::addTrayIcon()
{
    // A value in m_assumedTray takes the place of the system's answer. The result is kept because
    // changeEvent and closeEvent later rely on it.
    m_trayUsable = m_assumedTray.value_or(Tray::available());
    if (!m_trayUsable)
        return;
    m_tray->add();
    // Pointing at the icon shows the caption whenever the timer runs.
    if (m_timer1.isActive())
        m_tray->setTip(m_caption);
}

void frmForma::toggleShown()
{
    AccountState& state = m_account.state();
    // The flag changes before the window does. changeEvent ignores a minimised window once
    // winShown is false, so hiding cannot toggle it straight back.
    state.winShown = !state.winShown;
    if (state.winShown)
        reveal();
    else
        hide();
}

void frmForma::bringBack()
{
    AccountState& state = m_account.state();
    // Unlike toggleShown, this never hides: a request to show a window that is already meant to be
    // visible changes nothing.
    if (state.winShown)
        return;
    state.winShown = true;
    reveal();
}

void frmForma::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Without a tray a hidden window could not be brought back: it then stays minimised on the taskbar.
    if (!m_trayUsable || !m_account.state().winShown)
        return;
    // Hidden here, it comes back in the normal state when it is revealed. Leaving the minimised state now
    // would map the window again behind the hide.
    toggleShown();
}

void frmForma::closeEvent(QCloseEvent* event)
{
    // Once finish() has run, as at the end of a session, the window closes without a question.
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
    // Only a window hidden in the tray is asked about; a visible one closes at once. It is
    // revealed first, and its events processed, so that the question appears over a drawn window.
    if (!state.winShown && m_trayUsable) {
        state.winShown = true;
        reveal();
        processEvents();
        m_asking = true;
        const Answer answer = messageBox(QStringLiteral("Закрыть программу?"), TextRules::programTitle,
                                         Icon::Warning, Buttons::YesNo);
        m_asking = false;
        // The message box runs its own event loop, in which endSession may finish the program. The
        // answer then no longer matters and the close goes through.
        if (m_finished) {
            event->accept();
            return;
        }
        if (answer != Answer::Yes) {
            event->ignore();
            return;
        }
    }
    finish();
    event->accept();
}

void frmForma::finish()
{
    if (m_finished)
        return;
    // Set before anything else, so that a call arriving during the steps below returns at once and
    // finished() is not emitted twice.
    m_finished = true;
    m_tray->remove();
    // No second may be counted after the last save.
    m_timer1.stop();
    // The time is saved only if the account reports a changed caption.
    if (m_account.captionChanged())
        m_account.saveTime();
    emit finished();
}

void frmForma::endSession()
{
    // Takes the same path as closing but without the question, even when the window is hidden.
    finish();
}

void frmForma::openNewCard()
{
    frmNewCard dialog(m_account, *this, this);
    dialog.exec();
}

void frmForma::openAbout()
{
    frmOprog dialog(m_helpAbout->text(), this);
    dialog.exec();
}

void frmForma::openHelp()
{
    // The help is looked up beside the executable, whatever the current directory is.
    openUrl(QDir(programFolder()).filePath(QStringLiteral("Help.htm")), this);
}

#include "MessageBoxAnswerer.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "core/Journal.h"
#include "core/TextRules.h"
#include "shell/StatusNotifierItem.h"
#include "shell/TrayIcon.h"
#include "windows/BalanceDialog.h"
#include "windows/HelpWindow.h"
#include "windows/MainWindow.h"
#include "windows/PackageDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {

// A journal whose opening is still being checked: it refuses every write, with nothing to tell, until
// somebody waits for it.
class OpeningJournal : public Journal
{
public:
    bool record(Stretch& stretch) override
    {
        if (!m_ready)
            return false;
        m_stretches.append(stretch);
        return true;
    }
    bool importHistory(const QMap<QDate, qint32>&, const QString&) override { return m_ready; }
    QString problem() const override { return QString(); }
    void waitUntilReady(int milliseconds) override { m_ready = milliseconds > 0; }
    QList<Stretch> stretches() override { return m_stretches; }
    QList<Stretch> stretches(qint64, qint64) override { return m_stretches; }
    qint64 stretchCount() override { return m_stretches.size(); }
    QMap<QDate, qint32> daysFrom(const QDate&) override { return {}; }
    QMap<QDate, QString> dayCardsFrom(const QDate&) override { return {}; }
    QMap<QDate, qint32> chargedDaysFrom(const QDate&) override { return {}; }
    Days allDaysFrom(const QDate&) override { return {}; }
    QList<InterfaceBytes> interfaceBytes(const QDate&, const QDate&) override { return {}; }
    bool recordCorrection(const BalanceCorrection&) override { return m_ready; }
    bool recordPackageEvent(const PackageEvent&) override { return m_ready; }
    QList<BalanceCorrection> corrections() override { return {}; }
    QString takeNotice() override { return QString(); }
    bool isOpen() override { return m_ready; }
    quint64 revision() const override { return 0; }
    quint64 openings() const override { return 0; }

    // Filled by record() alone, in the order of recording, which the test compares as well as the
    // lengths.
    QList<Stretch> m_stretches;
    bool m_ready = false;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test slot, and for a test with data,
    // around each of its rows. A slot whose name ends in _data only supplies the rows for the slot
    // named before the ending.
    void init();
    void cleanup();

    void layout();
    void closeShownSaves();
    void closeRightAfterStartWritesNothing();
    void closeHiddenAsks_data();
    void closeHiddenAsks();
    void minimiseHidesToTray();
    void minimiseWithoutTrayStaysMinimised();
    void toggleAlternates();
    void trayDoubleClickBringsBack();
    void tipFollowsTheCaptionWhileCounting();
    void endSessionSavesWithoutAsking();
    void unattendedEndShowsNoFailure();
    void commitSessionSavesAndGoesOn();
    void endWritesWhatTheJournalHadNotTaken_data();
    void endWritesWhatTheJournalHadNotTaken();
    void f1ShowsTheHelpPage_data();
    void f1ShowsTheHelpPage();
    void cardRunningOutBringsAMinimisedWindowBack();
    void bringBackShowsTheWindow_data();
    void bringBackShowsTheWindow();
    void aboutTitleIsTheItemAsShown();
    void countsUnderTheWatchsFailureBox();
    void packageFromTheMenuToItsEnd();

private:
    void start(const QByteArray& file, bool tray = true);
    void polls(int count, bool connected);

    // Declared before the window, so that the window is destroyed first here too, as in cleanup().
    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
    // What the connection query answers. The window reads it through the function set in init(),
    // so a change takes effect at the next poll.
    bool m_connected = false;
};

void TestMainWindow::init()
{
    m_dir = std::make_unique<TempWorkDir>();
    m_window = std::make_unique<MainWindow>(false);
    m_window->session().networkProbe()->replaceQuery([this] { return m_connected; });
}

void TestMainWindow::cleanup()
{
    // The window goes first: whatever its destructor still does finds the folder in place.
    m_window.reset();
    m_dir.reset();
}

void TestMainWindow::start(const QByteArray& file, bool tray)
{
    QVERIFY(putFile(file));
    m_window->assumeTray(tray);
    QVERIFY(m_window->session().start());
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QFile::remove(QStringLiteral("Quellora.ini"));
}

void TestMainWindow::polls(int count, bool connected)
{
    m_connected = connected;
    for (int i = 0; i < count; ++i)
        m_window->session().account().poll();
}

void TestMainWindow::layout()
{
    start(" 1  0  0 \r\n\r\n");
    QCOMPARE(m_window->centralWidget()->size(), QSize(405, 215));
    QCOMPARE(m_window->historyList()->geometry(), QRect(0, 0, 193, 212));
    QCOMPARE(m_window->webPanelPlace()->geometry(), QRect(196, 0, 208, 212));
    QCOMPARE(m_window->historyList()->item(0)->text(), QStringLiteral("Дата:       Время:"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral(" Остаток: 1:00:00"));
    QCOMPARE(m_window->mapToGlobal(m_window->centralWidget()->geometry().topLeft()), QPoint(4, 242));
    QVERIFY(!(m_window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_window->session().timer().isTimerEnabled());
}

void TestMainWindow::closeShownSaves()
{
    start(" 1  0  0 \r\n\r\n");
    polls(3, true);
    QSignalSpy finished(&m_window->session(), &AccountSession::finished);
    // The user's own close may still show a failed save's box: no deadline runs over it.
    QSignalSpy unattended(&m_window->session(), &AccountSession::unattendedEndBegun);
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    QVERIFY(m_window->close());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(unattended.size(), 0);
    QVERIFY(answerer.m_texts.isEmpty());
    QVERIFY(!m_window->trayIcon()->isShown());
    QVERIFY(!m_window->session().timer().isTimerEnabled());
    QCOMPARE(fileBytes(),
             QByteArray(" 0  59  57 \r\n") + TextRules::dateText(QDate::currentDate()).toLatin1()
                 + "- 0:00:03|\r\n");
}

void TestMainWindow::closeRightAfterStartWritesNothing()
{
    // The file has a history line, but offline polls change nothing: history that was only read is
    // no reason to write.
    start(" 1  0  0 \r\n22.12.20- 0:00:01|\r\n");
    polls(2, false);
    QVERIFY(m_window->close());
    QCOMPARE(fileBytes(), QByteArray("<missing>"));
}

void TestMainWindow::closeHiddenAsks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No keeps everything running") << false;
    QTest::newRow("Yes closes") << true;
}

void TestMainWindow::closeHiddenAsks()
{
    QFETCH(bool, yes);
    start(" 1  0  0 \r\n\r\n");
    polls(1, true);
    m_window->toggleShown();
    QVERIFY(!m_window->isVisible());
    QSignalSpy finished(&m_window->session(), &AccountSession::finished);
    MessageBoxAnswerer answerer(yes ? QMessageBox::Yes : QMessageBox::No);
    QCOMPARE(m_window->close(), yes);
    QCOMPARE(answerer.m_texts, QStringList {QStringLiteral("Закрыть программу?")});
    QCOMPARE(answerer.m_titles, QStringList {QStringLiteral("Квеллора")});
    QCOMPARE(answerer.m_defaults.value(0), QMessageBox::No);
    QCOMPARE(answerer.m_icons.value(0), QMessageBox::Warning);
    QCOMPARE(finished.size(), yes ? 1 : 0);
    QVERIFY(m_window->session().account().state().windowShown);
    if (yes) {
        QVERIFY(fileBytes().startsWith(" 0  59  59 \r\n"));
    } else {
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->trayIcon()->isShown());
        QVERIFY(m_window->session().timer().isTimerEnabled());
        QCOMPARE(fileBytes(), QByteArray("<missing>"));
    }
}

void TestMainWindow::minimiseHidesToTray()
{
    start(" 1  0  0 \r\n\r\n");
    m_window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!m_window->isVisible());
    QVERIFY(!m_window->session().account().state().windowShown);
    QVERIFY(m_window->session().timer().isTimerEnabled());
    m_window->toggleShown();
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QVERIFY(m_window->session().account().state().windowShown);
}

void TestMainWindow::minimiseWithoutTrayStaysMinimised()
{
    start(" 1  0  0 \r\n\r\n", false);
    m_window->setWindowState(Qt::WindowMinimized);
    QTest::qWait(50);
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->session().account().state().windowShown);
    // And a close asks nothing of a window the user cannot see.
    MessageBoxAnswerer answerer(QMessageBox::No);
    QVERIFY(m_window->close());
    QVERIFY(answerer.m_texts.isEmpty());
}

void TestMainWindow::toggleAlternates()
{
    start(" 1  0  0 \r\n\r\n");
    for (const bool shown : {false, true, false, true}) {
        m_window->toggleShown();
        QCOMPARE(m_window->isVisible(), shown);
        QCOMPARE(m_window->session().account().state().windowShown, shown);
    }
}

void TestMainWindow::trayDoubleClickBringsBack()
{
    start(" 1  0  0 \r\n\r\n");
    auto* icon = m_window->findChild<QSystemTrayIcon*>();
    QVERIFY(icon);
    QCOMPARE(icon->contextMenu(), m_window->trayMenu());
    m_window->toggleShown();
    emit icon->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!m_window->isVisible());
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->session().account().state().windowShown);
    const QStringList items {m_window->trayMenu()->actions().at(0)->text(),
                             m_window->trayMenu()->actions().at(1)->text()};
    QCOMPARE(items, (QStringList {QStringLiteral("&Скрыть / Показать"), QStringLiteral("&Выход")}));
}

void TestMainWindow::tipFollowsTheCaptionWhileCounting()
{
    start(" 0  0  2 \r\n\r\n");
    // The timer already runs at the end of start-up: the tip shows the caption of that moment.
    QCOMPARE(m_window->trayIcon()->tip(), QStringLiteral(" Остаток: 0:00:02"));
    polls(2, true);
    QCOMPARE(m_window->trayIcon()->tip(), QStringLiteral(" 0:00:02 Остаток: 0:00:00"));
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    polls(1, true);
    QCOMPARE(answerer.m_texts, QStringList {QStringLiteral("Время на карточке истекло.")});
    QVERIFY(!m_window->session().timer().isTimerEnabled());
    QCOMPARE(m_window->trayIcon()->tip(), QStringLiteral(" 0:00:02 Остаток: 0:00:00"));
}

void TestMainWindow::endSessionSavesWithoutAsking()
{
    start(" 1  0  0 \r\n\r\n");
    polls(4, true);
    m_window->toggleShown();
    QSignalSpy finished(&m_window->session(), &AccountSession::finished);
    QSignalSpy unattended(&m_window->session(), &AccountSession::unattendedEndBegun);
    MessageBoxAnswerer answerer(QMessageBox::No);
    m_window->session().endSession();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(unattended.size(), 1);
    QVERIFY(answerer.m_texts.isEmpty());
    QVERIFY(fileBytes().startsWith(" 0  59  56 \r\n"));
}

// Nobody may be there at a logout or a signal: a failed save must not wait for a click.
void TestMainWindow::unattendedEndShowsNoFailure()
{
    start(" 1  0  0 \r\n\r\n");
    polls(2, true);
    QVERIFY(QDir().mkdir(QStringLiteral("Quellora.ini")));
    QSignalSpy finished(&m_window->session(), &AccountSession::finished);
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    m_window->session().endSession();
    QCOMPARE(finished.size(), 1);
    QTest::qWait(60);
    QVERIFY(answerer.m_texts.isEmpty());
}

void TestMainWindow::endWritesWhatTheJournalHadNotTaken_data()
{
    QTest::addColumn<bool>("offlineBefore");
    // Chooses the way out: saveBeforeExit() when true, endSession() otherwise. Both have to wait
    // for the journal.
    QTest::addColumn<bool>("displayGone");
    QTest::newRow("the session ends while counting") << false << false;
    QTest::newRow("the display goes while counting") << false << true;
    // Then the end has nothing to save to the state file, and the stretch is only in memory.
    QTest::newRow("the session ends offline, after the connection's save") << true << false;
}

void TestMainWindow::endWritesWhatTheJournalHadNotTaken()
{
    QFETCH(bool, offlineBefore);
    QFETCH(bool, displayGone);
    // Everything is counted while the journal is still being opened: a finished stretch and the running
    // one, or, offline at the end, three finished ones.
    OpeningJournal journal;
    m_window->session().recorder().setJournal(&journal);
    start(" 1  0  0 \r\n\r\n");
    polls(3, true);
    polls(1, false);
    polls(5, true);
    if (offlineBefore)
        polls(1, false);
    polls(2, true);
    if (offlineBefore)
        polls(1, false);
    QVERIFY(journal.m_stretches.isEmpty());
    if (displayGone)
        m_window->session().saveBeforeExit();
    else
        m_window->session().endSession();
    QList<int> seconds;
    for (const Stretch& stretch : std::as_const(journal.m_stretches))
        seconds.append(stretch.seconds);
    const QList<int> expected = offlineBefore ? QList<int> {3, 5, 2} : QList<int> {3, 7};
    QCOMPARE(seconds, expected);
    QVERIFY(fileBytes().startsWith(" 0  59  50 \r\n"));
}

// A logout can still be cancelled after the session manager's request: the account is saved and the
// program goes on counting.
void TestMainWindow::commitSessionSavesAndGoesOn()
{
    start(" 1  0  0 \r\n\r\n");
    polls(3, true);
    QSignalSpy finished(&m_window->session(), &AccountSession::finished);
    m_window->session().commitSession();
    QVERIFY(fileBytes().startsWith(" 0  59  57 \r\n"));
    QCOMPARE(finished.size(), 0);
    QVERIFY(m_window->session().timer().isTimerEnabled());
    QVERIFY(m_window->isVisible());
    polls(1, true);
    QCOMPARE(m_window->caption(), QStringLiteral(" 0:00:04 Остаток: 0:59:56"));
}

void TestMainWindow::f1ShowsTheHelpPage_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("ownWindow");
    QTest::newRow("the desktop opens it") << QStringLiteral("exit 0") << false;
    // xdg-open with no program for the page, as on a desktop without a browser.
    QTest::newRow("the desktop's opener fails") << QStringLiteral("exit 3") << true;
    // An opener ended by a signal is not taken as a refusal, so no window of the program's own
    // follows.
    QTest::newRow("the opener is killed") << QStringLiteral("kill -9 $$") << false;
    QTest::newRow("no opener at all") << QString() << true;
}

// F1 always shows help: where the desktop cannot open the page, in the program's own window.
void TestMainWindow::f1ShowsTheHelpPage()
{
    QFETCH(QString, opener);
    QFETCH(bool, ownWindow);
    start(" 1  0  0 \r\n\r\n");
    const QString page = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Help.htm"));
    const bool made = !QFile::exists(page);
    if (made) {
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body><h1>Справка</h1></body></html>");
    }
    // A folder of stand-ins for the desktop's programs is the whole search path.
    const QString stubs = m_dir->filePath(QStringLiteral("stubs"));
    QVERIFY(QDir().mkpath(stubs));
    const QString asked = m_dir->filePath(QStringLiteral("asked"));
    if (!opener.isNull()) {
        QFile stub(stubs + QStringLiteral("/xdg-open"));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$(pwd)\" > '%1'\n%2\n")
                       .arg(asked, opener)
                       .toUtf8());
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(stubs));
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        if (made)
            QFile::remove(page);
    });
    QTest::keyClick(m_window->historyList(), Qt::Key_F1);
    // The busy pointer is gone once the desktop has the page.
    QCOMPARE(m_window->cursor().shape(), Qt::ArrowCursor);
    if (!opener.isNull()) {
        // The opener has ended, and the program has heard how; only then is what it wrote all there.
        QTRY_VERIFY(m_window->findChildren<QProcess*>().isEmpty());
        QFile told(asked);
        QVERIFY(told.open(QIODevice::ReadOnly));
        // Started in the program's folder, not in the card's.
        QCOMPARE(told.readAll(),
                 QFile::encodeName(page) + "\n" + QFile::encodeName(QCoreApplication::applicationDirPath())
                     + "\n");
    }
    auto* help = m_window->findChild<HelpWindow*>(QStringLiteral("helpWindow"));
    QCOMPARE(help != nullptr, ownWindow);
    if (help) {
        QVERIFY(help->isVisible());
        QVERIFY(help->browser()->toPlainText().contains(QStringLiteral("Справка")));
    }
}

void TestMainWindow::cardRunningOutBringsAMinimisedWindowBack()
{
    start(" 0  0  1 \r\n\r\n");
    m_window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!m_window->isVisible());
    // Let the platform's own report of the minimise arrive, as a window manager's would before the card ends.
    QTest::qWait(100);
    polls(1, true);
    MessageBoxAnswerer answerer(QMessageBox::Ok);
    polls(1, true);
    QCOMPARE(answerer.m_texts, QStringList {QStringLiteral("Время на карточке истекло.")});
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QVERIFY(m_window->session().account().state().windowShown);
}

void TestMainWindow::bringBackShowsTheWindow_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("minimise");
    QTest::newRow("hidden in the tray") << true << true;
    // Without a tray a minimised window stays on the taskbar, counted as shown.
    QTest::newRow("minimised without a tray") << false << true;
    QTest::newRow("shown already") << true << false;
}

// What a second start and a click on a notification ask for: the window, in the normal state.
void TestMainWindow::bringBackShowsTheWindow()
{
    QFETCH(bool, tray);
    QFETCH(bool, minimise);
    start(" 1  0  0 \r\n\r\n", tray);
    if (minimise) {
        m_window->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(m_window->isMinimized() || !m_window->isVisible());
    }
    m_window->bringBack();
    QTRY_VERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QVERIFY(m_window->session().account().state().windowShown);
}

// The item carries its mnemonic's marker; the dialog's title is the item as the menu shows it.
void TestMainWindow::aboutTitleIsTheItemAsShown()
{
    start(" 1  0  0 \r\n\r\n");
    QString title;
    QTimer closer;
    // trigger() returns only when the dialog is closed, so the closing has to come from a timer
    // running inside the dialog's own event loop. It ticks until a modal window is there, and
    // takes the title before closing it.
    connect(&closer, &QTimer::timeout, this, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            title = dialog->windowTitle();
            dialog->close();
        }
    });
    closer.start(10);
    m_window->aboutAction()->trigger();
    QCOMPARE(m_window->aboutAction()->text(), QStringLiteral("&О программе"));
    QCOMPARE(title, QStringLiteral("О программе"));
}

void TestMainWindow::countsUnderTheWatchsFailureBox()
{
    // The real timer polls here: a box that the poll itself shows holds it.
    start(" 1  0  0 \r\n\r\n");
    const AccountState& state = m_window->session().account().state();
    m_connected = true;
    QTRY_VERIFY(state.usedTotalSeconds() >= 1);
    // A folder in the file's place makes the watch's save fail when the connection drops.
    QVERIFY(QDir().mkdir(QStringLiteral("Quellora.ini")));
    QString text;
    QElapsedTimer shown;
    qint64 atShow = 0;
    qint64 underBox = -1;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!shown.isValid()) {
            // The connection comes back while the user has not read the box yet.
            shown.start();
            text = box->text();
            atShow = state.usedTotalSeconds();
            m_connected = true;
            return;
        }
        if (shown.elapsed() < 3500)
            return;
        underBox = state.usedTotalSeconds() - atShow;
        box->button(QMessageBox::Ok)->click();
    });
    watch.start();
    m_connected = false;
    QTRY_VERIFY_WITH_TIMEOUT(underBox >= 0, 15000);
    QCOMPARE(text.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Файл Quellora.ini сохранить не возможно."));
    QVERIFY2(underBox >= 2 && underBox <= 4, qPrintable(QString::number(underBox)));
    // After the box, the seconds go on one a second.
    const qint64 after = state.usedTotalSeconds();
    QTest::qWait(2500);
    QVERIFY2(state.usedTotalSeconds() - after >= 2 && state.usedTotalSeconds() - after <= 3,
             qPrintable(QString::number(state.usedTotalSeconds() - after)));
    QVERIFY(QDir().rmdir(QStringLiteral("Quellora.ini")));
}

void TestMainWindow::packageFromTheMenuToItsEnd()
{
    start(" 1  0  0 \r\n\r\n");
    polls(1, true);
    const QString card = m_window->caption();
    const auto attention = [this] {
        const auto* item = m_window->trayIcon()->findChild<StatusNotifierItem*>();
        return item && item->status() == QLatin1String("NeedsAttention");
    };
    QVERIFY(!attention());
    // Меню → Пакет…: 5 МБ, as the user types them.
    QTimer::singleShot(0, this, [] {
        auto* dialog = qobject_cast<PackageDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->volumeBox()->setChecked(true);
        dialog->unitBox()->setCurrentIndex(0);
        dialog->amountEdit()->setText(QStringLiteral("5"));
        dialog->okButton()->click();
    });
    m_window->findChild<QAction*>(QStringLiteral("packageAction"))->trigger();
    // The card's text as it was, the package's part after it, in the tip as well.
    QCOMPARE(m_window->caption(), card + QStringLiteral(" · 5 МБ"));
    QCOMPARE(m_window->trayIcon()->tip(), m_window->caption());
    // «Уточнить остаток…»: nothing left of the volume, the time as it is.
    QTimer::singleShot(0, this, [] {
        auto* dialog = qobject_cast<BalanceDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->volumeEdit()->setText(QStringLiteral("0"));
        dialog->okButton()->click();
    });
    m_window->findChild<QAction*>(QStringLiteral("balanceAction"))->trigger();
    polls(1, true);
    QVERIFY(!m_window->session().timer().isTimerEnabled());
    QCOMPARE(m_window->caption(), card + QStringLiteral(" · 0 КБ"));
    QVERIFY(attention());
    // A new card lifts it: the ended package goes with the old card, unasked.
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    m_window->session().newCard(0, 30, 0);
    QVERIFY(m_window->session().timer().isTimerEnabled());
    QVERIFY(!m_window->caption().contains(QStringLiteral(" · ")));
    QVERIFY(!attention());
}

// The class uses Q_OBJECT in a .cpp file, so moc's output has to be included after it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

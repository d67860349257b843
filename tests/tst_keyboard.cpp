/*
 * Drives the program's real windows with synthetic key events and checks that menus, shortcuts and
 * viewer windows answer to them. A table of menu letters supplies the data rows for the menu test
 * and also serves as the full list of items the menu bar is allowed to have. The menu and shortcut
 * tests build the main window through one helper, which cuts each action from its real work, then
 * count the action's triggered signals. The viewer test makes its own window instead and waits for
 * that window to be destroyed.
 */
#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "core/AccountSession.h"
#include "statistics/AccountStatisticsSource.h"
#include "statistics/StatisticsWindow.h"
#include "windows/HelpWindow.h"
#include "windows/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {

// A key as a keyboard with a Russian layout sends it: the key's code and, without Ctrl, its text.
void press(QWidget* widget, QChar letter, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt's key codes for letters are the upper-case Unicode values: 'м' (U+043C) is sent as key
    // 0x41C, the code of 'М', while the text stays lower case.
    const int code = letter.toUpper().unicode();
    const QString text = modifiers & Qt::ControlModifier ? QString() : QString(letter.toLower());
    QTest::sendKeyEvent(QTest::Press, widget, Qt::Key(code), text, modifiers);
    QTest::sendKeyEvent(QTest::Release, widget, Qt::Key(code), text, modifiers);
}

// Each item of the menu bar's menus: the menu's letter, the item's letter, the item.
struct MenuItem
{
    // Letters need to differ only within one menu: 'с' opens the second menu and also chooses
    // helpAction inside it.
    QChar menuKey;
    QChar itemKey;
    // The QAction's object name, by which findChild looks it up.
    const char* action;
};
// A new item in either menu of the bar needs a row here, or everyItemHasALetterOfItsOwn fails.
const MenuItem menuItems[] = {
    {u'м', u'н', "newCardAction"}, {u'м', u'а', "settingsAction"}, {u'м', u'с', "statisticsAction"},
    {u'м', u'у', "balanceAction"}, {u'м', u'в', "exitAction"},     {u'с', u'с', "helpAction"},
    {u'с', u'о', "aboutAction"},   {u'м', u'п', "packageAction"},
};

// Fusion, and the first other style this machine has: the menu bar must not depend on one style's habits.
QStringList stylesToTry()
{
    QStringList styles {QStringLiteral("Fusion")};
    // The break keeps the list at two styles at most; where Fusion is the sole style, the list has
    // one entry.
    for (const QString& key : QStyleFactory::keys()) {
        if (key.compare(QStringLiteral("Fusion"), Qt::CaseInsensitive) != 0) {
            styles.append(key);
            break;
        }
    }
    return styles;
}

} // namespace

// Qt Test runs init and cleanup around each data row, so no window or directory is carried from
// one row to the next.
class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyMenuItemFromTheKeyboard_data();
    void everyMenuItemFromTheKeyboard();
    void everyItemHasALetterOfItsOwn();
    void shortcuts_data();
    void shortcuts();
    void viewersCloseFromTheKeyboard_data();
    void viewersCloseFromTheKeyboard();

private:
    // The main window, with each menu item's own work taken off it: only that it is triggered counts; and
    // the item of that name.
    void startWindow(const QString& style, const QString& action, QAction*& chosen);

    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

void TestKeyboard::init()
{
    m_dir = std::make_unique<TempWorkDir>();
}

void TestKeyboard::cleanup()
{
    // The window goes before the directory it ran in.
    m_window.reset();
    m_dir.reset();
}

// QVERIFY leaves by a bare return, which needs a void function, so the action is handed back
// through the reference.
void TestKeyboard::startWindow(const QString& style, const QString& action, QAction*& chosen)
{
    // Set before the window is built, so its widgets are created under the style being tried.
    QApplication::setStyle(QStyleFactory::create(style));
    QVERIFY(QApplication::style()->name().compare(style, Qt::CaseInsensitive) == 0);
    QVERIFY(putFile(" 1  0  0 \r\n\r\n"));
    m_window = std::make_unique<MainWindow>(false);
    // Replaced before the session starts, so the probe's answer doesn't depend on the network of
    // the machine running the tests.
    m_window->session().networkProbe()->replaceQuery([] { return false; });
    m_window->assumeTray(true);
    QVERIFY(m_window->session().start());
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    // Activation is granted by the window system in its own time, and Qt matches window shortcuts
    // only in the active window.
    QTRY_VERIFY(m_window->isActiveWindow());
    // Without this, triggering exitAction and the like would do their real work. It has to come
    // before a test attaches its QSignalSpy, since it drops every receiver of the signal, a spy
    // included.
    for (QAction* item : m_window->findChildren<QAction*>())
        QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    chosen = m_window->findChild<QAction*>(action);
    QVERIFY(chosen);
}

void TestKeyboard::everyMenuItemFromTheKeyboard_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QChar>("menuKey");
    QTest::addColumn<QChar>("itemKey");
    QTest::addColumn<QString>("action");
    for (const QString& style : stylesToTry()) {
        // Eight items under each style: 16 rows with two styles, 8 with Fusion alone.
        for (const MenuItem& item : menuItems) {
            QTest::addRow("%s, Alt+%s %s", qPrintable(style), qPrintable(QString(item.menuKey)),
                          qPrintable(QString(item.itemKey)))
                << style << item.menuKey << item.itemKey << QString::fromLatin1(item.action);
        }
    }
}

// Alt and the menu's letter open it; the item's letter chooses the item, whatever the style.
void TestKeyboard::everyMenuItemFromTheKeyboard()
{
    QFETCH(QString, style);
    QFETCH(QChar, menuKey);
    QFETCH(QChar, itemKey);
    QFETCH(QString, action);
    QAction* chosen = nullptr;
    startWindow(style, action, chosen);
    QSignalSpy triggered(chosen, &QAction::triggered);
    press(m_window.get(), menuKey, Qt::AltModifier);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // Shows that the letter opened the menu holding this item, not merely some menu.
    QVERIFY(menu->actions().contains(chosen));
    // Sent without Alt and to the popup itself, which handles keys while it is open.
    press(menu, itemKey);
    QTRY_COMPARE(triggered.count(), 1);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    // Only the item's own marker was added: the menu shows the same words.
    QVERIFY(!chosen->text().remove(QLatin1Char('&')).contains(QLatin1Char('&')));
}

// An item added later gets its letter too, one that no other item of its menu has; the table above names
// every item there is.
void TestKeyboard::everyItemHasALetterOfItsOwn()
{
    // startWindow wants an action to look for; this test has no use for the one it finds.
    QAction* none = nullptr;
    startWindow(QStringLiteral("Fusion"), QStringLiteral("newCardAction"), none);
    QSet<QString> named;
    for (const QMenu* menu :
         {m_window->menuBar()->findChild<QMenu*>(QStringLiteral("mainMenu")),
          m_window->menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu")), m_window->trayMenu()}) {
        QVERIFY(menu);
        QSet<int> letters;
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            // mnemonic() turns the letter after '&' into Alt plus that letter, and gives an empty
            // sequence when there is no marker. Alt is common to them all, so comparing the
            // combined values compares the letters.
            const QKeySequence letter = QKeySequence::mnemonic(action->text());
            QVERIFY2(!letter.isEmpty(), qPrintable(action->text()));
            QVERIFY2(!letters.contains(letter[0].toCombined()), qPrintable(action->text()));
            letters.insert(letter[0].toCombined());
            // The tray menu's letters must be distinct too, but its actions stay out of the
            // comparison with the table.
            if (menu != m_window->trayMenu())
                named.insert(action->objectName());
        }
    }
    QSet<QString> listed;
    for (const MenuItem& item : menuItems)
        listed.insert(QString::fromLatin1(item.action));
    // Compared as sets, so order is free, but an item without a row and a row without an item both
    // fail.
    QCOMPARE(named, listed);
}

void TestKeyboard::shortcuts_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("action");
    for (const QString& style : stylesToTry()) {
        QTest::addRow("%s, Ctrl+N", qPrintable(style))
            << style << QKeySequence(Qt::CTRL | Qt::Key_N) << QStringLiteral("newCardAction");
        QTest::addRow("%s, Ctrl+,", qPrintable(style))
            << style << QKeySequence(Qt::CTRL | Qt::Key_Comma) << QStringLiteral("settingsAction");
        QTest::addRow("%s, F1", qPrintable(style))
            << style << QKeySequence(Qt::Key_F1) << QStringLiteral("helpAction");
    }
}

void TestKeyboard::shortcuts()
{
    QFETCH(QString, style);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, action);
    QAction* chosen = nullptr;
    startWindow(style, action, chosen);
    QSignalSpy triggered(chosen, &QAction::triggered);
    // Sent to the history list rather than the window, so the shortcut must work from a child
    // widget. keys[0] is split for keyClick: Ctrl+N becomes Key_N and ControlModifier.
    QTest::keyClick(m_window->historyList(), keys[0].key(), keys[0].keyboardModifiers());
    QCOMPARE(triggered.count(), 1);
}

void TestKeyboard::viewersCloseFromTheKeyboard_data()
{
    QTest::addColumn<bool>("statistics");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("help, Esc") << false << QKeySequence(Qt::Key_Escape);
    QTest::newRow("help, Ctrl+W") << false << QKeySequence(Qt::CTRL | Qt::Key_W);
    QTest::newRow("statistics, Esc") << true << QKeySequence(Qt::Key_Escape);
    QTest::newRow("statistics, Ctrl+W") << true << QKeySequence(Qt::CTRL | Qt::Key_W);
}

void TestKeyboard::viewersCloseFromTheKeyboard()
{
    QFETCH(bool, statistics);
    QFETCH(QKeySequence, keys);
    ScriptedPlatform platform;
    AccountSession wired(platform);
    AccountStatisticsSource source(wired.account(), wired.recorder());
    // Held by a plain pointer because closing deletes the viewer; a smart pointer would delete it
    // a second time. The cast gives both branches a common type.
    QWidget* viewer = statistics ? static_cast<QWidget*>(new StatisticsWindow(source))
                                 : new HelpWindow(m_dir->filePath(QStringLiteral("none.htm")));
    // QPointer turns null once the widget is destroyed, which is how the closing is observed.
    QPointer<QWidget> watched(viewer);
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    viewer->activateWindow();
    QTRY_VERIFY(viewer->isActiveWindow());
    // Keys go where a user's would, to the focused widget, or to the viewer itself when nothing
    // has focus.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : viewer;
    QTest::keyClick(focus, keys[0].key(), keys[0].keyboardModifiers());
    // Both delete themselves as they close.
    QTRY_VERIFY(!watched);
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"

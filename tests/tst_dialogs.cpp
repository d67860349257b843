/*
 * Drives the new card, balance and about dialogs, and the opener of addresses, through simulated
 * keys, clicks and clipboard shortcuts, then checks what a user would see. A fresh work folder,
 * scripted platform, started account and shown card dialog are set up before each test and each
 * data row, and torn down afterwards in reverse. Answers to confirmation questions are queued on
 * the platform before the click or key that raises the question, and the messages it recorded are
 * read afterwards. The balance and about tests build their own dialogs on the stack, beside that
 * shared one. Settings that belong to the whole process, such as the palette and PATH, are put
 * back by scope guards.
 */
#include "MessageBoxAnswerer.h"
#include "ScriptedPlatform.h"
#include "TempWorkDir.h"
#include "UrlRecorder.h"
#include "core/Account.h"
#include "core/TextRules.h"
#include "shell/DocumentOpener.h"
#include "windows/AboutDialog.h"
#include "windows/BalanceDialog.h"
#include "windows/NewCardDialog.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <memory>

namespace {

// Types as a keyboard would; characters that Qt Test has no key for arrive with their text alone.
void type(QWidget* widget, const QString& text)
{
    // ASCII characters go through keyClick, which sends a press and a release; the others get a
    // hand-made press only. Both are delivered before the call returns, so the widget's text can
    // be checked at once.
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(widget, char(c.unicode()));
            continue;
        }
        // Key code 0 leaves the text as the only content, which is how a digit of another script
        // reaches the key filter. The event may live on the stack because sendEvent delivers it
        // immediately and takes no ownership.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace

// Qt Test calls the private slots by reflection. A slot named like another with _data added fills
// the table for it, and the test then runs once per row, so the two names must change together.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows init and cleanup by these names and runs them around each test, and around
    // each row of a test with data, so no row sees what an earlier one typed.
    void init();
    void cleanup();

    void opensEmpty();
    void keyFilter_data();
    void keyFilter();
    void enablingRule_data();
    void enablingRule();
    void confirmationNoKeepsTheDialog();
    void confirmationYesStartsTheCard();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void escapeDoesNothingCancelCloses();
    void balanceEntry_data();
    void balanceEntry();
    void balanceVolumeEntry_data();
    void balanceVolumeEntry();

    void aboutTitleAndFlag();
    void aboutKeys();
    void flagStripesExact_data();
    void flagStripesExact();
    void aboutOnThisScreen();
    void aboutTextReadsOnItsGrey_data();
    void aboutTextReadsOnItsGrey();
    void aboutLinkOpensTheSite();
    void aboutLinkFromTheKeyboard_data();
    void aboutLinkFromTheKeyboard();
    void aboutLinkOpensOnlyOnALeftClick_data();
    void aboutLinkOpensOnlyOnALeftClick();
    void openerPassesAddressesOn_data();
    void openerPassesAddressesOn();
    void pasteAndCutAreDropped_data();
    void pasteAndCutAreDropped();

private:
    // The declaration order follows the dependencies. Members are destroyed from the last to the
    // first, so even without cleanup the dialog goes before the account and platform it was built
    // from.
    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<ScriptedPlatform> m_platform;
    std::unique_ptr<Account> m_account;
    std::unique_ptr<NewCardDialog> m_dialog;
};

// The account must have started before the dialog is built on it, and the dialog must be exposed
// before the tests send it keys and clicks.
void TestDialogs::init()
{
    m_dir = std::make_unique<TempWorkDir>();
    m_platform = std::make_unique<ScriptedPlatform>();
    m_account = std::make_unique<Account>(*m_platform);
    QVERIFY(m_account->start());
    m_dialog = std::make_unique<NewCardDialog>(*m_account, *m_platform);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

// Tears down in the reverse order of init: the dialog was built from the account and the platform,
// and the account from the platform, so neither may go first.
void TestDialogs::cleanup()
{
    m_dialog.reset();
    m_account.reset();
    m_platform.reset();
    m_dir.reset();
}

// Boxes 0, 1 and 2 are hours, minutes and seconds. Hours start empty while the other two start
// with a zero, which is why later tests select the text before typing into minutes or seconds. OK
// is the default button from the start although it is still disabled.
void TestDialogs::opensEmpty()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Новая интернет карта"));
    QCOMPARE(m_dialog->box(0)->text(), QString());
    QCOMPARE(m_dialog->box(1)->text(), QStringLiteral("0"));
    QCOMPARE(m_dialog->box(2)->text(), QStringLiteral("0"));
    QVERIFY(!m_dialog->okButton()->isEnabled());
    QVERIFY(m_dialog->okButton()->isDefault());
    QCOMPARE(QApplication::focusWidget(), m_dialog->box(0));
    QCOMPARE(m_dialog->size(), QSize(193, 87));
}

void TestDialogs::keyFilter_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    // Hours start empty, so only the 5 and the 7 get in.
    QTest::newRow("letters, blank, sign, point dropped")
        << 0 << QStringLiteral("a -.5x7") << QStringLiteral("57");
    // The first character is an Arabic digit three. Unicode counts it as a digit, so a filter
    // built on QChar::isDigit would let it in; only 0 to 9 may pass.
    QTest::newRow("non-ASCII digits dropped") << 0 << QStringLiteral("٣3") << QStringLiteral("3");
    // Minutes start as "0": typing 1 makes "01", and then the box is full, so 2 and 3 are refused.
    QTest::newRow("minutes hold two characters") << 1 << QStringLiteral("123") << QStringLiteral("01");
}

void TestDialogs::keyFilter()
{
    QFETCH(int, box);
    QFETCH(QString, typed);
    QLineEdit* edit = m_dialog->box(box);
    edit->setFocus();
    // Puts the cursor behind the existing text with nothing selected, so typing appends to the
    // zero in minutes instead of replacing it.
    edit->end(false);
    type(edit, typed);
    QTEST(edit->text(), "text");
    // Backspace also arrives as a key press, and the filter must let it through: "57" becomes "5",
    // and "01" becomes "0".
    QTest::keyClick(edit, Qt::Key_Backspace);
    QFETCH(QString, text);
    QCOMPARE(edit->text(), text.chopped(1));
}

void TestDialogs::openerPassesAddressesOn_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("opened");
    QTest::newRow("plain address") << QStringLiteral("http://www.example.org/")
                                   << QStringLiteral("http://www.example.org/");
    // Refused by the strict rules of addresses; the desktop's opener gets the same address all the same,
    // in the escaped form that every address may take.
    QTest::newRow("blank and bar in the path") << QStringLiteral("http://www.example.org/a b|c")
                                               << QStringLiteral("http://www.example.org/a%20b%7Cc");
    // Host names ignore case but paths need not, so the path must arrive with its capitals
    // unchanged.
    QTest::newRow("the case as written") << QStringLiteral("http://www.example.org/Help.HTM")
                                         << QStringLiteral("http://www.example.org/Help.HTM");
}

// The desktop's opener gets the address, and starts in the program's folder, not in the card's.
void TestDialogs::openerPassesAddressesOn()
{
    QFETCH(QString, target);
    // A stub script named xdg-open stands in for the desktop's opener and notes down what it was
    // given, so no browser starts.
    const QString stubs = m_dir->filePath(QStringLiteral("stubs"));
    QVERIFY(QDir().mkpath(stubs));
    const QString asked = m_dir->filePath(QStringLiteral("asked"));
    QFile stub(stubs + QStringLiteral("/xdg-open"));
    QVERIFY(stub.open(QIODevice::WriteOnly));
    // The script writes its first argument and its working directory to a .part file and then
    // renames it. The result therefore appears under its final name only when complete, and the
    // test cannot read half of it. The full path of mv is needed because PATH will hold nothing
    // but the stub folder. Both the file names come from the one arg call, which replaces each %1.
    stub.write(QStringLiteral(
                   "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$(pwd)\" > '%1.part'\n/bin/mv '%1.part' '%1'\n")
                   .arg(asked)
                   .toUtf8());
    // Closing flushes the script to disk before it is run, and the owner's execute permission set
    // next lets it be started by name.
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // PATH belongs to the whole process. The guard restores it also when a failed check returns
    // from the test early.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(stubs));
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    QVERIFY(DocumentOpener::open(target, nullptr));
    // The stub runs as a process of its own, so its answer may come after open has returned; this
    // polls until the file is there or the time runs out.
    QTRY_VERIFY(QFile::exists(asked));
    QFile told(asked);
    QVERIFY(told.open(QIODevice::ReadOnly));
    QFETCH(QString, opened);
    // The two lines the stub wrote: the address in its escaped form, then the folder it was
    // started in, which must be that of the test program.
    QCOMPARE(QString::fromUtf8(told.readAll()),
             opened + QLatin1Char('\n') + QCoreApplication::applicationDirPath() + QLatin1Char('\n'));
}

void TestDialogs::pasteAndCutAreDropped_data()
{
    QTest::addColumn<QKeySequence>("keys");
    // Both usual shortcuts for paste and both for cut are tried, since blocking one of a pair
    // would leave the other working.
    QTest::newRow("Ctrl+V") << QKeySequence(Qt::CTRL | Qt::Key_V);
    QTest::newRow("Shift+Insert") << QKeySequence(Qt::SHIFT | Qt::Key_Insert);
    QTest::newRow("Ctrl+X") << QKeySequence(Qt::CTRL | Qt::Key_X);
    QTest::newRow("Shift+Delete") << QKeySequence(Qt::SHIFT | Qt::Key_Delete);
}

void TestDialogs::pasteAndCutAreDropped()
{
    QFETCH(QKeySequence, keys);
    // The clipboard text holds a 7 that the key filter would accept, so even a paste reduced to
    // its digits would change the box and be noticed.
    QGuiApplication::clipboard()->setText(QStringLiteral("-7x"));
    QLineEdit* hours = m_dialog->box(0);
    hours->setFocus();
    type(hours, QStringLiteral("12"));
    // With everything selected, a cut would empty the box and put "12" on the clipboard, and a
    // paste would replace the "12". Without a selection a cut does nothing, and the check would
    // prove nothing.
    hours->selectAll();
    QTest::keySequence(hours, keys);
    QCOMPARE(hours->text(), QStringLiteral("12"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("-7x"));
}

// The rows spell out when OK is enabled: each box is empty or plain digits, an empty box counts as
// zero, minutes and seconds stay below 60, hours go up to 32767, and the total is above zero.
void TestDialogs::enablingRule_data()
{
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("1:00:00") << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("0") << true;
    QTest::newRow("empty hours, one second")
        << QString() << QStringLiteral("0") << QStringLiteral("1") << true;
    QTest::newRow("all zero") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0") << false;
    QTest::newRow("all empty") << QString() << QString() << QString() << false;
    QTest::newRow("60 seconds") << QStringLiteral("5") << QStringLiteral("0") << QStringLiteral("60")
                                << false;
    QTest::newRow("59 seconds") << QStringLiteral("5") << QStringLiteral("0") << QStringLiteral("59") << true;
    QTest::newRow("99 minutes") << QStringLiteral("5") << QStringLiteral("99") << QStringLiteral("0")
                                << false;
    // "05" minutes count as 5, so with the other boxes empty the card would hold 300 seconds.
    QTest::newRow("leading zero") << QString() << QStringLiteral("05") << QString() << true;
    // The largest number of hours accepted; the next row is one more and turns OK off.
    QTest::newRow("32767 hours") << QStringLiteral("32767") << QStringLiteral("0") << QStringLiteral("0")
                                 << true;
    QTest::newRow("32768 hours") << QStringLiteral("32768") << QStringLiteral("0") << QStringLiteral("0")
                                 << false;
    // Twenty nines do not fit even an unsigned 64-bit number, so a failed or overflowing
    // conversion must count as invalid, not as some smaller value.
    QTest::newRow("a long number") << QStringLiteral("99999999999999999999") << QStringLiteral("0")
                                   << QStringLiteral("0") << false;
    QTest::newRow("pasted sign") << QStringLiteral("-5") << QStringLiteral("0") << QStringLiteral("0")
                                 << false;
    QTest::newRow("pasted letters") << QStringLiteral("1") << QStringLiteral("1a") << QStringLiteral("0")
                                    << false;
    // QString's number conversions accept a leading plus, so "+5" would pass a check that relied
    // on them alone; the rule asks for digits only.
    QTest::newRow("pasted sign in seconds")
        << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("+5") << false;
}

void TestDialogs::enablingRule()
{
    QFETCH(QString, hours);
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    // Text set directly passes no key filter, as a paste does.
    m_dialog->box(0)->setText(hours);
    m_dialog->box(1)->setText(minutes);
    m_dialog->box(2)->setText(seconds);
    // Seconds changed last here, so this checks the state that follows from the last of the three
    // changes.
    QTEST(m_dialog->okButton()->isEnabled(), "enabled");
    // The rule holds whichever box changed last.
    m_dialog->box(1)->setText(minutes + QStringLiteral("9"));
    // Setting a text equal to the present one emits no change signal, so the box takes a detour:
    // "0" becomes "09" and then "0" again. The second check thus follows a change in minutes.
    m_dialog->box(1)->setText(minutes);
    QTEST(m_dialog->okButton()->isEnabled(), "enabled");
}

// Answering No must leave no trace: the dialog stays open with its entry, the account keeps its
// empty card, and no settings file is written.
void TestDialogs::confirmationNoKeepsTheDialog()
{
    QTest::keyClicks(m_dialog->box(0), QStringLiteral("5"));
    // The answer has to be waiting before the click, because the click is handled, question
    // included, before mouseClick returns.
    m_platform->m_answers = {AccountView::Answer::No};
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QCOMPARE(m_platform->m_messages.size(), 1);
    const ScriptedPlatform::Message& message = m_platform->m_messages.at(0);
    QCOMPARE(message.text, QStringLiteral("Вы уверены?"));
    QCOMPARE(message.title, QStringLiteral("Квеллора"));
    QCOMPARE(message.icon, AccountView::Icon::Warning);
    QCOMPARE(message.buttons, AccountView::Buttons::YesNo);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->box(0)->text(), QStringLiteral("5"));
    QVERIFY(m_dialog->okButton()->isEnabled());
    QCOMPARE(m_account->state().cardHours, 0);
    // The relative name is looked up in the current directory, so this depends on the folder the
    // test runs in.
    QVERIFY(!QFile::exists(QStringLiteral("Quellora.ini")));
}

void TestDialogs::confirmationYesStartsTheCard()
{
    QTest::keyClicks(m_dialog->box(0), QStringLiteral("12"));
    // The new digits have to replace the starting zero. Appended to it in a box of two characters,
    // "05" would end up as "00", and "59" in the seconds as "05".
    m_dialog->box(1)->selectAll();
    QTest::keyClicks(m_dialog->box(1), QStringLiteral("05"));
    m_dialog->box(2)->selectAll();
    QTest::keyClicks(m_dialog->box(2), QStringLiteral("59"));
    m_platform->m_answers = {AccountView::Answer::Yes};
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    // The time left must be exactly what was typed, 12:05:59, with the first time in the caption
    // at zero.
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:00 Остаток: 12:05:59"));
    QVERIFY(m_platform->isTimerEnabled());
    // The list holds the header of a new card and nothing else.
    QCOMPARE(m_platform->m_list, QStringList {TextRules::newCardHeaderRow});

    // A second opening starts afresh.
    NewCardDialog again(*m_account, *m_platform);
    again.show();
    QCOMPARE(again.box(0)->text(), QString());
    QTest::keyClicks(again.box(0), QStringLiteral("5"));
    // The second card replaces the first instead of adding to it: the time left becomes 5:00:00,
    // not 17:05:59. The minutes and seconds typed for the first card are gone too, since this
    // dialog started from its own zeros.
    m_platform->m_answers = {AccountView::Answer::Yes};
    QTest::mouseClick(again.okButton(), Qt::LeftButton);
    QCOMPARE(m_platform->caption(), QStringLiteral(" 0:00:00 Остаток: 5:00:00"));
}

void TestDialogs::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("hours");
    // The widgets that get the focus in turn; the last one has it when Enter comes.
    QTest::addColumn<QStringList>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    const QStringList box {QStringLiteral("box0")};
    // In a box, Enter goes to the default button, OK. While that is disabled, nothing is asked and
    // the dialog stays open.
    QTest::newRow("in a box while OK is disabled")
        << QString() << box << int(Qt::Key_Return) << false << false;
    QTest::newRow("in a box while OK is enabled")
        << QStringLiteral("1") << box << int(Qt::Key_Return) << true << false;
    QTest::newRow("on OK") << QStringLiteral("1") << QStringList {QStringLiteral("okButton")}
                           << int(Qt::Key_Return) << true << false;
    // «Да» would replace the card and its history: Enter on «Отмена» must not lead there.
    QTest::newRow("on Отмена") << QStringLiteral("1") << QStringList {QStringLiteral("cancelButton")}
                               << int(Qt::Key_Return) << false << true;
    // Qt has separate codes for the main Enter key, Key_Return, and the keypad's, Key_Enter; both
    // must press the focused button.
    QTest::newRow("the keypad's Enter on Отмена")
        << QStringLiteral("1") << QStringList {QStringLiteral("cancelButton")} << int(Qt::Key_Enter) << false
        << true;
    QTest::newRow("on Отмена while OK is disabled")
        << QString() << QStringList {QStringLiteral("cancelButton")} << int(Qt::Key_Return) << false << true;
    // Focus on a button can make it the one Enter presses. Once the focus is back in a box, that
    // role must have returned to OK, so the question is asked and the dialog stays open.
    QTest::newRow("back in a box after Отмена")
        << QStringLiteral("1") << QStringList {QStringLiteral("cancelButton"), QStringLiteral("box2")}
        << int(Qt::Key_Return) << true << false;
}

void TestDialogs::enterPressesTheFocusedButton()
{
    QFETCH(QString, hours);
    QFETCH(QStringList, focus);
    QFETCH(int, key);
    QTest::keyClicks(m_dialog->box(0), hours);
    // A widget has the keyboard focus only while its window is the active one, so the hasFocus
    // checks below need this wait.
    QApplication::setActiveWindow(m_dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QWidget* focused = nullptr;
    for (const QString& name : std::as_const(focus)) {
        focused = m_dialog->findChild<QWidget*>(name);
        QVERIFY(focused);
        focused->setFocus(Qt::TabFocusReason);
        QVERIFY(focused->hasFocus());
    }
    // With No queued, a row that reaches the question still starts no card, so the final check for
    // zero seconds holds for all rows, and only «Отмена» closes the dialog.
    m_platform->m_answers = {AccountView::Answer::No};
    QTest::keyClick(focused, Qt::Key(key));
    QTEST(!m_platform->m_messages.isEmpty(), "asked");
    QTEST(!m_dialog->isVisible(), "closed");
    QCOMPARE(m_account->state().cardTotalSeconds(), 0);
}

// QDialog closes on Escape by default, but here a stray Escape must not throw away the entry. Only
// the Cancel button closes, without a question and without touching the account or the settings
// file.
void TestDialogs::escapeDoesNothingCancelCloses()
{
    QTest::keyClicks(m_dialog->box(0), QStringLiteral("3"));
    QTest::keyClick(m_dialog->box(0), Qt::Key_Escape);
    QVERIFY(m_dialog->isVisible());
    QTest::mouseClick(m_dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    // Rejected is also the result a dialog has before it is closed, so it is the visibility check
    // above that proves the closing.
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    QVERIFY(m_platform->m_messages.isEmpty());
    QCOMPARE(m_account->state().cardTotalSeconds(), 0);
    QVERIFY(!QFile::exists(QStringLiteral("Quellora.ini")));
}

void TestDialogs::balanceEntry_data()
{
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    // -1: OK stays disabled.
    QTest::addColumn<qint64>("entered");
    // Times are compared in seconds: 20 minutes are 20 * 60 = 1200, and 30:00:05 in the next row
    // is 30 * 3600 + 5 = 108005.
    QTest::newRow("down") << QStringLiteral("0") << QStringLiteral("20") << QStringLiteral("0")
                          << qint64(1200);
    QTest::newRow("up") << QStringLiteral("30") << QStringLiteral("0") << QStringLiteral("5")
                        << qint64(108005);
    // Unlike a new card, nothing left is a time left.
    QTest::newRow("to zero") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0")
                             << qint64(0);
    // Empty boxes count as zero, and zero is a valid balance, so OK stays enabled here where the
    // new card dialog would disable it.
    QTest::newRow("empty boxes") << QString() << QString() << QString() << qint64(0);
    QTest::newRow("60 seconds") << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("60")
                                << qint64(-1);
    QTest::newRow("32768 hours") << QStringLiteral("32768") << QStringLiteral("0") << QStringLiteral("0")
                                 << qint64(-1);
    QTest::newRow("pasted sign") << QStringLiteral("-1") << QStringLiteral("0") << QStringLiteral("0")
                                 << qint64(-1);
}

void TestDialogs::balanceEntry()
{
    QFETCH(QString, hours);
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    QFETCH(qint64, entered);
    // 5025 seconds are 3600 + 23 * 60 + 45, that is 1:23:45. The label shows this, and the boxes
    // start with 1, 23 and 45, which joined together read "12345".
    BalanceDialog dialog(5025);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.currentLabel()->text(), QStringLiteral("Сейчас на карте: 1:23:45"));
    QCOMPARE(dialog.box(0)->text() + dialog.box(1)->text() + dialog.box(2)->text(), QStringLiteral("12345"));
    QVERIFY(dialog.okButton()->isEnabled());
    // Keys are kept out as in the new card dialog.
    dialog.box(0)->clear();
    type(dialog.box(0), QStringLiteral("a-7x"));
    QCOMPARE(dialog.box(0)->text(), QStringLiteral("7"));

    dialog.box(0)->setText(hours);
    dialog.box(1)->setText(minutes);
    dialog.box(2)->setText(seconds);
    QCOMPARE(dialog.okButton()->isEnabled(), entered >= 0);
    // An invalid entry gives an empty optional, which value_or turns into the -1 of the table. A
    // valid entry is never negative, so the two cannot be confused.
    QCOMPARE(dialog.entered().value_or(-1), entered);
    // Enter in a box presses OK only if it is enabled. On an invalid entry the dialog stays
    // visible and its result keeps the initial value, which equals Rejected.
    QTest::keyClick(dialog.box(2), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(entered >= 0 ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(dialog.isVisible(), entered < 0);
}

void TestDialogs::balanceVolumeEntry_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("unit");
    // The bytes entered; -1 where OK stays off.
    QTest::addColumn<qint64>("entered");
    // Units are decimal: index 0 is МБ, so 2,5 gives 2,500,000 bytes; index 1 is ГБ, so 1.25 gives
    // 1,250,000,000. Both comma and point serve as the decimal sign.
    QTest::newRow("as it was") << QStringLiteral("2,5") << 0 << qint64(2'500'000);
    QTest::newRow("in ГБ with a point") << QStringLiteral("1.25") << 1 << qint64(1'250'000'000);
    QTest::newRow("nothing left") << QStringLiteral("0") << 0 << qint64(0);
    // Unlike the time boxes, an empty amount does not count as zero: what is left of the package
    // has to be stated, if only as 0.
    QTest::newRow("empty") << QString() << 0 << qint64(-1);
    QTest::newRow("words") << QStringLiteral("много") << 1 << qint64(-1);
    QTest::newRow("below zero") << QStringLiteral("-3") << 0 << qint64(-1);
}

void TestDialogs::balanceVolumeEntry()
{
    QFETCH(QString, amount);
    QFETCH(int, unit);
    QFETCH(qint64, entered);
    // The second argument is the volume left, in bytes, and it is what makes the dialog show the
    // volume fields.
    BalanceDialog dialog(5025, qint64(2'500'000));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // What is in the package now, in МБ as the box takes it.
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("currentVolume"))->text(),
             QStringLiteral("Сейчас в пакете: 2,5 МБ"));
    QCOMPARE(dialog.volumeEdit()->text(), QStringLiteral("2,5"));
    QVERIFY(dialog.okButton()->isEnabled());
    // The unit is chosen before the amount is set, so the text under test is the last change the
    // dialog sees.
    dialog.volumeUnit()->setCurrentIndex(unit);
    dialog.volumeEdit()->setText(amount);
    QCOMPARE(dialog.okButton()->isEnabled(), entered >= 0);
    QCOMPARE(dialog.enteredVolume().value_or(-1), entered);
    // The time left stays as it was.
    QCOMPARE(dialog.entered().value_or(-1), qint64(5025));
    // Without a volume, the dialog is the time's alone.
    BalanceDialog timeOnly(5025);
    // Without a volume there is no edit box at all: volumeEdit returns null, which callers must
    // check, and enteredVolume is empty.
    QVERIFY(!timeOnly.volumeEdit());
    QVERIFY(!timeOnly.enteredVolume());
}

void TestDialogs::aboutTitleAndFlag()
{
    AboutDialog about(QStringLiteral("О программе"));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(about.size(), QSize(356, 209));
    QVERIFY(about.okButton()->hasFocus());
    QVERIFY(about.okButton()->isDefault());

    // Read the flag off the screen, as the user sees it, in the picture's own pixels.
    const QImage shown = about.flag()->grab().toImage();
    // Scaling to 80 by 45 makes the row numbers below independent of the screen's scale. The
    // default fast transformation picks existing pixels and blends none, so the colours can be
    // compared exactly.
    const QImage image = shown.scaled(80, 45);
    struct Stripe
    {
        int first;
        int last;
        QColor colour;
    };
    // First and last rows are inclusive, so the stripes are 15, 16 and 14 rows high, 45 together.
    // Each row is sampled at its left edge, middle and right edge.
    const Stripe stripes[] = {{0, 14, Qt::white}, {15, 30, QColor(0, 0, 255)}, {31, 44, QColor(255, 0, 0)}};
    for (const Stripe& stripe : stripes) {
        for (int y = stripe.first; y <= stripe.last; ++y) {
            for (const int x : {0, 40, 79})
                QCOMPARE(image.pixelColor(x, y), stripe.colour);
        }
    }
    QCOMPARE(about.siteLink()->property("tag").toString().isEmpty(), false);
    QCOMPARE(about.siteLink()->cursor().shape(), Qt::PointingHandCursor);
}

void TestDialogs::aboutKeys()
{
    AboutDialog about(QStringLiteral("О программе"));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Escape goes to the dialog itself and must be ignored; Enter on OK is what closes it, with
    // Accepted.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(about.isVisible());
    QTest::keyClick(about.okButton(), Qt::Key_Return);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

void TestDialogs::aboutLinkOpensTheSite()
{
    AboutDialog about(QStringLiteral("О программе"));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    UrlRecorder recorder;
    // The recorder needs the dialog before the click, as it notes the dialog's pointer shape while
    // the address is being opened: the wait cursor then, the arrow again afterwards.
    recorder.m_watched = &about;
    QTest::mouseClick(about.siteLink(), Qt::LeftButton);
    // Comparing whole lists also catches a click that opens the site twice. The expected address
    // is read from the link's own property, so the test holds no copy of it.
    QCOMPARE(recorder.m_urls, QList<QUrl> {QUrl(about.siteLink()->property("tag").toString())});
    QVERIFY(about.isVisible());
    QVERIFY(recorder.m_pointers == QList<Qt::CursorShape> {Qt::WaitCursor});
    QCOMPARE((&about)->cursor().shape(), Qt::ArrowCursor);
}

namespace {

// Every row of a picture of the flag one colour, the stripes' edges where the scale puts rows 15 and 31.
void verifyStripes(const QImage& picture, qreal scale)
{
    QCOMPARE(picture.width(), qRound(80 * scale));
    // The edges are rounded, not the heights. At scale 1.5, 15 * 1.5 = 22.5 gives row 23 and 31 *
    // 1.5 = 46.5 gives row 47, so white has 23 rows and blue 24. A failed check here returns from
    // this helper only; the test is marked failed but its caller goes on.
    const int blueTop = qRound(15 * scale);
    const int redTop = qRound(31 * scale);
    for (int y = 0; y < picture.height(); ++y) {
        const QColor expected = y < blueTop ? QColor(Qt::white)
            : y < redTop                    ? QColor(0, 0, 255)
                                            : QColor(255, 0, 0);
        for (int x = 0; x < picture.width(); ++x) {
            // A plain comparison for each pixel, 14,400 of them at scale 2, lets the failure name
            // the scale, row, column and colour found.
            if (picture.pixelColor(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("scale %1: row %2, column %3 is %4")
                                     .arg(scale)
                                     .arg(y)
                                     .arg(x)
                                     .arg(picture.pixelColor(x, y).name())));
        }
    }
}

} // namespace

void TestDialogs::flagStripesExact_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QList<int>>("heights");
    QTest::newRow("1") << 1.0 << QList<int> {15, 16, 14};
    // The heights add up to 68, since 45 * 1.5 = 67.5 is rounded up.
    QTest::newRow("1.5") << 1.5 << QList<int> {23, 24, 21};
    QTest::newRow("2") << 2.0 << QList<int> {30, 32, 28};
}

void TestDialogs::flagStripesExact()
{
    QFETCH(qreal, scale);
    QFETCH(QList<int>, heights);
    const QImage picture = AboutDialog::flagPicture(scale);
    // The table's heights are checked by their sum; where one stripe ends and the next begins is
    // checked from the scale in verifyStripes.
    QCOMPARE(picture.height(), heights[0] + heights[1] + heights[2]);
    verifyStripes(picture, scale);
}

// The dialog as this run's screen shows it (the tests run at scales 1, 1.5 and 2): the stripes exact in the
// screen's pixels, the emblem as fine as the screen.
void TestDialogs::aboutOnThisScreen()
{
    AboutDialog about(QStringLiteral("О программе"));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const qreal scale = about.devicePixelRatioF();
    const QImage shown = about.flag()->grab().toImage();
    QCOMPARE(shown.devicePixelRatio(), scale);
    // The copy cuts the grab down to the picture's own area in screen pixels, 120 by 68 at scale
    // 1.5, so that the row and column checks cover the flag alone.
    verifyStripes(shown.copy(0, 0, qRound(80 * scale), qRound(45 * scale)), scale);
    const QPixmap emblem = about.findChild<QLabel*>(QStringLiteral("emblem"))->pixmap();
    QCOMPARE(emblem.deviceIndependentSize().toSize(), QSize(71, 126));
    // The emblem comes at single or double resolution. A scale of 1.5 takes the double one, while
    // its size in the layout stays 71 by 126.
    QCOMPARE(emblem.devicePixelRatio(), scale > 1 ? 2.0 : 1.0);
}

void TestDialogs::aboutTextReadsOnItsGrey_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("text");
    QTest::newRow("light desktop") << QColor(239, 239, 239) << QColor(Qt::black);
    QTest::newRow("dark desktop") << QColor(42, 42, 42) << QColor(240, 240, 240);
}

// The dialog's grey is its own, whatever the desktop's colours: so is the dark text that reads on it.
void TestDialogs::aboutTextReadsOnItsGrey()
{
    QFETCH(QColor, window);
    QFETCH(QColor, text);
    // The palette is shared by the whole application, so it is saved here and the guard restores
    // it even after a failed check; otherwise later tests would run in these colours.
    const QPalette before = QApplication::palette();
    QPalette desktop(window, window);
    desktop.setColor(QPalette::WindowText, text);
    desktop.setColor(QPalette::ButtonText, text);
    desktop.setColor(QPalette::Text, text);
    // The desktop's colours must be in place before the dialog is built, so that it is created as
    // it would be on such a desktop.
    QApplication::setPalette(desktop);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    AboutDialog about(QStringLiteral("О программе"));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QColor grey(192, 192, 192);
    QCOMPARE(about.palette().color(QPalette::Window), grey);
    for (const char* name :
         {"authorLine", "emailLine", "siteCaption", "versionLine", "dateLine", "dateLineEnd"}) {
        const QLabel* label = about.findChild<QLabel*>(QLatin1String(name));
        QVERIFY(label);
        // Lightness runs from 0 to 255. The dark desktop's text has 240 and would fail this limit,
        // so a label that merely inherited its colour is caught, and named in the failure.
        QVERIFY2(label->palette().color(QPalette::WindowText).lightness() < 64, name);
    }
    QVERIFY(about.okButton()->palette().color(QPalette::ButtonText).lightness() < 64);
    QCOMPARE(about.siteLink()->palette().color(QPalette::WindowText), QColor(0, 0, 192));
}

void TestDialogs::aboutLinkFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

// Tab goes from OK to the link, whose keys open the site and leave the dialog open; Tab goes on to the flag.
void TestDialogs::aboutLinkFromTheKeyboard()
{
    QFETCH(int, key);
    AboutDialog about(QStringLiteral("О программе"));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    UrlRecorder recorder;
    QVERIFY(about.okButton()->hasFocus());
    // The keys are sent to the widget that should have the focus, and hasFocus after each Tab
    // confirms the order from OK to the link and on to the flag.
    QTest::keyClick(about.okButton(), Qt::Key_Tab);
    QVERIFY(about.siteLink()->hasFocus());
    QTest::keyClick(about.siteLink(), Qt::Key(key));
    QCOMPARE(recorder.m_urls, QList<QUrl> {QUrl(about.siteLink()->property("tag").toString())});
    QVERIFY(about.isVisible());
    QTest::keyClick(about.siteLink(), Qt::Key_Tab);
    QVERIFY(about.flag()->hasFocus());
    // Escape must be ignored with the focus on the flag too, not only when it is sent to the
    // dialog itself.
    QTest::keyClick(about.flag(), Qt::Key_Escape);
    QVERIFY(about.isVisible());
}

void TestDialogs::aboutLinkOpensOnlyOnALeftClick_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("releasedOver");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left click") << int(Qt::LeftButton) << true << true;
    QTest::newRow("right click") << int(Qt::RightButton) << true << false;
    QTest::newRow("middle click") << int(Qt::MiddleButton) << true << false;
    // A press that is dragged off the link before the release is a click taken back, so nothing
    // opens.
    QTest::newRow("left press, released outside") << int(Qt::LeftButton) << false << false;
}

void TestDialogs::aboutLinkOpensOnlyOnALeftClick()
{
    QFETCH(int, button);
    QFETCH(bool, releasedOver);
    AboutDialog about(QStringLiteral("О программе"));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    UrlRecorder recorder;
    QLabel* link = about.siteLink();
    const auto which = Qt::MouseButton(button);
    QTest::mousePress(link, which, {}, QPoint(2, 2));
    // The release is sent to the link even when its point lies 40 pixels past the right edge,
    // because Qt delivers a release to the widget that got the press. The link therefore has to
    // check the position itself.
    QTest::mouseRelease(link, which, {}, releasedOver ? QPoint(2, 2) : QPoint(link->width() + 40, 2));
    QTEST(!recorder.m_urls.isEmpty(), "opens");
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"

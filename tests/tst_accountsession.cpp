/*
 * Runs a real AccountSession against a scripted platform in a temporary folder and checks each way
 * of ending it. A table gives the ending, whether the state file can be written, and the counts
 * expected afterwards. One test body counts two online seconds, calls the chosen ending, then
 * compares the file, messages, signals and timer. Where the session is then finished, it calls
 * further endings to show they add nothing. A second test ends a session that never polled.
 */
#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "core/AccountSession.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

// The ways a run ends, on the session alone: what each saves, what it shows, what it tells and whether
// the program goes on after it.
class TestAccountSession : public QObject
{
    Q_OBJECT

private slots:
    void endings_data();
    void endings();
    void nothingCountedSavesNothing();
};

void TestAccountSession::endings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("writable");
    // What comes of it: boxes shown, notices told as the program ends, the signals, the timer after it.
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("endNotices");
    QTest::addColumn<int>("unattended");
    QTest::addColumn<int>("finished");
    QTest::addColumn<bool>("timerAfter");

    QTest::newRow("close, saved") << "close" << true << 0 << 0 << 0 << 1 << false;
    QTest::newRow("close, not saved: the box") << "close" << false << 1 << 0 << 0 << 1 << false;
    QTest::newRow("session's end, saved") << "endSession" << true << 0 << 0 << 1 << 1 << false;
    QTest::newRow("session's end, not saved: a notice") << "endSession" << false << 0 << 1 << 1 << 1 << false;
    // A commit leaves the session unfinished, so the timer stays on and neither ending signal is
    // sent.
    QTest::newRow("commit, saved: goes on") << "commitSession" << true << 0 << 0 << 0 << 0 << true;
    QTest::newRow("commit, not saved: a notice") << "commitSession" << false << 0 << 1 << 0 << 0 << true;
    // This ending sends the unattended signal but not finished, and leaves the timer on, although
    // isFinished() is true afterwards.
    QTest::newRow("exit, saved") << "saveBeforeExit" << true << 0 << 0 << 1 << 0 << true;
    QTest::newRow("exit, not saved: nothing told") << "saveBeforeExit" << false << 0 << 0 << 1 << 0 << true;
}

void TestAccountSession::endings()
{
    QFETCH(QString, ending);
    QFETCH(bool, writable);
    QFETCH(int, boxes);
    QFETCH(int, endNotices);
    QFETCH(int, unattended);
    QFETCH(int, finished);
    QFETCH(bool, timerAfter);

    TempWorkDir dir;
    ScriptedPlatform platform;
    AccountSession session(platform);
    // The card must be in place before start(): five hours, with no history on the second line.
    QVERIFY(putFile(" 5  0  0 \r\n\r\n"));
    QVERIFY(session.start());
    platform.m_connected = true;
    for (int i = 0; i < 2; ++i) {
        // The clock moves before each poll, so two polls count two seconds: 5:00:00 becomes
        // 4:59:58.
        platform.m_now = platform.m_now.addSecs(1);
        session.account().poll();
    }
    // With the file gone, whatever is found later was written by the ending itself. The name must
    // also be free for the folder made below.
    QVERIFY(QFile::remove(StateFile::fileName));
    // A folder in the file's place cannot be replaced by a file, whoever runs the test.
    if (!writable)
        QVERIFY(QDir().mkdir(StateFile::fileName));
    // The spies are attached only now, so signals from the start and the polls are not counted.
    QSignalSpy unattendedSpy(&session, &AccountSession::unattendedEndBegun);
    QSignalSpy finishedSpy(&session, &AccountSession::finished);
    QSignalSpy endingSpy(&session, &AccountSession::ending);

    if (ending == QLatin1String("close"))
        session.close();
    else if (ending == QLatin1String("endSession"))
        session.endSession();
    else if (ending == QLatin1String("commitSession"))
        session.commitSession();
    else
        session.saveBeforeExit();

    if (writable)
        QCOMPARE(fileBytes(), QByteArray(" 4  59  58 \r\n22.12.26- 0:00:02|\r\n"));
    QCOMPARE(platform.m_messages.size(), boxes);
    // The guard keeps at(0) off an empty list.
    if (boxes > 0)
        QVERIFY(platform.m_messages.at(0).text.startsWith(
            QStringLiteral("Файл Quellora.ini сохранить не возможно.")));
    QCOMPARE(platform.m_noticesBeforeEnd.size(), endNotices);
    if (endNotices > 0)
        QVERIFY(platform.m_noticesBeforeEnd.at(0).startsWith(
            QStringLiteral("Квеллора не может сохранить время|Файл /home/user/Quellora.ini не записан: ")));
    QVERIFY(platform.m_notices.isEmpty());
    QCOMPARE(unattendedSpy.size(), unattended);
    QCOMPARE(finishedSpy.size(), finished);
    // The ending signal has no column of its own: it must come as often as finished.
    QCOMPARE(endingSpy.size(), finished);
    QCOMPARE(platform.isTimerEnabled(), timerAfter);
    QCOMPARE(session.isFinished(), ending != QLatin1String("commitSession"));
    QCOMPARE(session.isExiting(), ending == QLatin1String("saveBeforeExit"));

    // Whatever ended the run, a later end saves nothing again and says nothing more.
    if (session.isFinished()) {
        // Removing the saved file makes a second save visible. In the unwritable rows the folder
        // stays, which is why isFile() is checked below and not exists().
        if (writable)
            QVERIFY(QFile::remove(StateFile::fileName));
        session.endSession();
        session.close();
        session.saveBeforeExit();
        QVERIFY(!QFileInfo(StateFile::fileName).isFile());
        QCOMPARE(platform.m_messages.size(), boxes);
        QCOMPARE(platform.m_noticesBeforeEnd.size(), endNotices);
        QCOMPARE(unattendedSpy.size(), unattended);
        QCOMPARE(finishedSpy.size(), finished);
    }
}

void TestAccountSession::nothingCountedSavesNothing()
{
    TempWorkDir dir;
    ScriptedPlatform platform;
    AccountSession session(platform);
    QVERIFY(putFile(" 5  0  0 \r\n\r\n"));
    QVERIFY(session.start());
    QVERIFY(QFile::remove(StateFile::fileName));
    // No poll has run, so neither the commit nor the end may recreate the file, yet the end must
    // still finish the session.
    session.commitSession();
    session.endSession();
    QVERIFY(!QFile::exists(StateFile::fileName));
    QVERIFY(session.isFinished());
}

QTEST_GUILESS_MAIN(TestAccountSession)
#include "tst_accountsession.moc"

#include "platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

// A termination signal reaches the event loop, unless it was ignored when the program started, as nohup
// does with SIGHUP.
class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void reachTheEventLoop_data();
    void reachTheEventLoop();
};

void TestTerminationSignals::reachTheEventLoop_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("ignoredAtStart");
    QTest::addColumn<bool>("beforeTheLoop");
    QTest::newRow("SIGTERM") << SIGTERM << false << false;
    QTest::newRow("SIGINT") << SIGINT << false << false;
    QTest::newRow("SIGHUP") << SIGHUP << false << false;
    QTest::newRow("SIGHUP under nohup") << SIGHUP << true << false;
    QTest::newRow("SIGTERM ignored by the parent") << SIGTERM << true << false;
    // While start-up still waits for something, before the event loop could hear of it.
    QTest::newRow("SIGTERM during start-up") << SIGTERM << false << true;
    QTest::newRow("SIGHUP during start-up under nohup") << SIGHUP << true << true;
}

void TestTerminationSignals::reachTheEventLoop()
{
    QFETCH(int, number);
    QFETCH(bool, ignoredAtStart);
    QFETCH(bool, beforeTheLoop);
    std::signal(number, ignoredAtStart ? SIG_IGN : SIG_DFL);
    if (beforeTheLoop) {
        TerminationSignals::catchEarly();
        // Without the handler in place, this would end the test.
        std::raise(number);
    }
    {
        TerminationSignals terminations;
        QSignalSpy received(&terminations, &TerminationSignals::received);
        if (!beforeTheLoop)
            std::raise(number);
        if (ignoredAtStart) {
            QTest::qWait(100);
            QCOMPARE(received.count(), 0);
        } else {
            QVERIFY(received.wait(2000));
            QCOMPARE(received.at(0).at(0).toInt(), number);
        }
    }
    std::signal(number, SIG_DFL);
}

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"

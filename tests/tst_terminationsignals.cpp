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
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGHUP") << SIGHUP << false;
    QTest::newRow("SIGHUP under nohup") << SIGHUP << true;
    QTest::newRow("SIGTERM ignored by the parent") << SIGTERM << true;
}

void TestTerminationSignals::reachTheEventLoop()
{
    QFETCH(int, number);
    QFETCH(bool, ignoredAtStart);
    std::signal(number, ignoredAtStart ? SIG_IGN : SIG_DFL);
    {
        TerminationSignals terminations;
        QSignalSpy received(&terminations, &TerminationSignals::received);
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

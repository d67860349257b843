#include "shell/ShowRequests.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return address;
}

// A connection of the test's own to path; -1 when none could be made.
int connectTo(const QString& path)
{
    const sockaddr_un address = addressOf(path);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Whether the other end has closed the connection: a read that returns nothing and does not wait.
bool closedByPeer(int socket)
{
    char byte;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT) == 0;
}

// Asks from another thread while this one runs the event loop, as a second start asks the running program.
bool askWhileServing(const QString& path, int timeoutMilliseconds)
{
    auto answer
        = std::async(std::launch::async, [&] { return ShowRequests::ask(path, timeoutMilliseconds); });
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(5);
    return answer.get();
}

} // namespace

// The running program answers its user's second start, only that, and is never held by a peer.
class TestShowRequests : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_path = m_dir.filePath(QStringLiteral("quellora.socket")); }

    void secondStartIsAnswered()
    {
        ShowRequests server(m_path);
        QVERIFY(server.isListening());
        QSignalSpy shown(&server, &ShowRequests::showRequested);
        QVERIFY(askWhileServing(m_path, 2000));
        QCOMPARE(shown.count(), 1);
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
    }

    void requestThatCameBeforeTheLoopRan()
    {
        ShowRequests server(m_path);
        QSignalSpy shown(&server, &ShowRequests::showRequested);
        // The asker has said its line and gone before the program looks.
        const int socket = connectTo(m_path);
        QVERIFY(socket >= 0);
        QCOMPARE(::send(socket, "show\n", 5, MSG_NOSIGNAL), ssize_t(5));
        ::close(socket);
        QTRY_COMPARE(shown.count(), 1);
    }

    void otherWordsAreNotRequests_data()
    {
        QTest::addColumn<QByteArray>("words");
        QTest::newRow("another line") << QByteArrayLiteral("hide\n");
        QTest::newRow("the request twice") << QByteArrayLiteral("show\nshow\n");
        QTest::newRow("a long line") << QByteArray(4096, 'x');
        QTest::newRow("no end of line") << QByteArrayLiteral("show");
    }

    void otherWordsAreNotRequests()
    {
        QFETCH(QByteArray, words);
        ShowRequests server(m_path);
        QSignalSpy shown(&server, &ShowRequests::showRequested);
        const int socket = connectTo(m_path);
        QVERIFY(socket >= 0);
        QCOMPARE(::send(socket, words.constData(), size_t(words.size()), MSG_NOSIGNAL),
                 ssize_t(words.size()));
        // The program hangs up, at the latest once its patience with a half line is over.
        QTRY_VERIFY_WITH_TIMEOUT(closedByPeer(socket), 5000);
        ::close(socket);
        QCOMPARE(shown.count(), 0);
    }

    void silentPeerIsLetGo()
    {
        ShowRequests server(m_path);
        const int socket = connectTo(m_path);
        QVERIFY(socket >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(closedByPeer(socket), 5000);
        ::close(socket);
        // The program still answers afterwards.
        QVERIFY(askWhileServing(m_path, 2000));
    }

    void nobodyAnswers_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("no socket") << QStringLiteral("none");
        QTest::newRow("socket of a crashed run") << QStringLiteral("stale");
        QTest::newRow("a plain file") << QStringLiteral("file");
        QTest::newRow("a path too long for a socket") << QStringLiteral("long");
    }

    void nobodyAnswers()
    {
        QFETCH(QString, place);
        QString path = m_path;
        if (place == QLatin1String("stale")) {
            // A crash leaves the socket's file behind, with nobody listening.
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = addressOf(m_path);
            QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ::close(socket);
            QVERIFY(QFile::exists(m_path));
        } else if (place == QLatin1String("file")) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (place == QLatin1String("long")) {
            path = m_dir.filePath(QString(200, QLatin1Char('s')));
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!ShowRequests::ask(path, 2000));
        QVERIFY(clock.elapsed() < 1000);
        // Whatever was in the way, a new program listens there.
        if (place != QLatin1String("long")) {
            ShowRequests server(path);
            QVERIFY(server.isListening());
            QVERIFY(askWhileServing(path, 2000));
        }
    }

    void stoppedProgramDoesNotHoldTheAsker()
    {
        // Listening, but its event loop never runs: the asker gives up at its deadline.
        ShowRequests server(m_path);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!ShowRequests::ask(m_path, 300));
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(clock.elapsed() < 2000);
    }

    void anotherUserIsNotAnswered()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to ask as another user");
        QTemporaryDir open;
        ::chmod(QFile::encodeName(open.path()).constData(), 0777);
        const QString path = open.filePath(QStringLiteral("quellora.socket"));
        ShowRequests server(path);
        QSignalSpy shown(&server, &ShowRequests::showRequested);
        // Even where the socket's mode would let the other user in.
        ::chmod(QFile::encodeName(path).constData(), 0666);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(100);
            ::_exit(ShowRequests::ask(path, 1000) ? 1 : 0);
        }
        int status = -1;
        while (::waitpid(child, &status, WNOHANG) == 0)
            QTest::qWait(10);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(shown.count(), 0);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestShowRequests)
#include "tst_showrequests.moc"

#include "platform/LocalSocket.h"
#include "shell/ShowRequests.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

using Request = ShowRequests::Request;
using Outcome = ShowRequests::Outcome;

// Asks from another thread while this one runs the event loop, as a second start asks the running program.
Outcome askWhileServing(const QString& path, int timeoutMilliseconds, Request request = Request::Show)
{
    auto answer = std::async(std::launch::async,
                             [&] { return ShowRequests::ask(path, timeoutMilliseconds, request); });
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
    void init()
    {
        m_path = m_dir.filePath(QStringLiteral("quellora.socket"));
        // What a case left there (a folder) is not the next one's.
        QDir(m_path).removeRecursively();
        QFile::remove(m_path);
    }

    void secondStartIsAnswered_data()
    {
        QTest::addColumn<Request>("request");
        QTest::newRow("show") << Request::Show;
        QTest::newRow("new card") << Request::NewCard;
        QTest::newRow("statistics") << Request::Statistics;
    }

    void secondStartIsAnswered()
    {
        QFETCH(Request, request);
        ShowRequests server(m_path);
        QVERIFY(server.isListening());
        QVERIFY(!server.isAbstract());
        QSignalSpy shown(&server, &ShowRequests::requested);
        QCOMPARE(askWhileServing(m_path, 2000, request), Outcome::Answered);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).value<Request>(), request);
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
    }

    void requestThatCameBeforeTheLoopRan()
    {
        ShowRequests server(m_path);
        QSignalSpy shown(&server, &ShowRequests::requested);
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
        QSignalSpy shown(&server, &ShowRequests::requested);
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
        QCOMPARE(askWhileServing(m_path, 2000), Outcome::Answered);
    }

    void nobodyAnswers_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("no socket") << QStringLiteral("none");
        QTest::newRow("socket of a crashed run") << QStringLiteral("stale");
        QTest::newRow("a plain file") << QStringLiteral("file");
        QTest::newRow("a folder") << QStringLiteral("folder");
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
        } else if (place == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(m_path));
        } else if (place == QLatin1String("long")) {
            path = m_dir.filePath(QString(200, QLatin1Char('s')));
        }
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ShowRequests::ask(path, 2000), Outcome::NotReached);
        QVERIFY(clock.elapsed() < 1000);
        // Whatever is in the way, a new program listens, where nothing stands in the way of a socket at the
        // path, on an abstract socket elsewhere, and a second start finds it.
        ShowRequests server(path);
        QVERIFY(server.isListening());
        QCOMPARE(server.isAbstract(), place == QLatin1String("folder") || place == QLatin1String("long"));
        QCOMPARE(askWhileServing(path, 2000), Outcome::Answered);
    }

    void stoppedProgramDoesNotHoldTheAsker()
    {
        // Listening, but its event loop never runs: the asker gives up at its deadline.
        ShowRequests server(m_path);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ShowRequests::ask(m_path, 300), Outcome::NoAnswer);
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(clock.elapsed() < 2000);
    }

    void fullQueueDoesNotHoldTheAsker()
    {
        // A flood has filled the queue of a program that does not accept: the connect itself must give up.
        ShowRequests server(m_path);
        std::vector<int> flood;
        const auto closeAll = qScopeGuard([&] {
            for (const int socket : flood)
                ::close(socket);
        });
        const sockaddr_un address = addressOf(m_path);
        int refused = 0;
        for (int i = 0; i < 100 && !refused; ++i) {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            flood.push_back(socket);
            if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                refused = errno;
        }
        QCOMPARE(refused, EAGAIN);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(ShowRequests::ask(m_path, 300), Outcome::NoAnswer);
        QVERIFY(clock.elapsed() < 2000);
    }

    void askerWhileTheProgramHearsAsManyAsItWill()
    {
        ShowRequests server(m_path);
        std::vector<int> silent;
        const auto closeAll = qScopeGuard([&] {
            for (const int socket : silent)
                ::close(socket);
        });
        for (int i = 0; i < ShowRequests::maxOpenRequests; ++i)
            silent.push_back(connectTo(m_path));
        QTRY_COMPARE(server.openRequests(), ShowRequests::maxOpenRequests);
        // Hung up on at once: told so, not as a program that let its deadline pass.
        QCOMPARE(askWhileServing(m_path, 2000), Outcome::Busy);
    }

    void floodIsHungUpOn()
    {
        ShowRequests server(m_path);
        const qsizetype descriptors
            = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
        // Peers that connect and say nothing, many more than the program hears at once, all kept open.
        std::vector<int> flood;
        const auto closeAll = qScopeGuard([&] {
            for (const int socket : flood)
                ::close(socket);
        });
        const sockaddr_un address = addressOf(m_path);
        for (int i = 0; i < 300; ++i) {
            // Without waiting: a full queue is the program's to empty, at its next turn.
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                flood.push_back(socket);
            } else {
                ::close(socket);
                QTest::qWait(1);
            }
            if (i % 10 == 0)
                QTest::qWait(1);
            QVERIFY(server.openRequests() <= ShowRequests::maxOpenRequests);
        }
        QTest::qWait(50);
        QVERIFY(server.openRequests() <= ShowRequests::maxOpenRequests);
        // The program holds no more than the few it hears: the test's own ends are the rest.
        const qsizetype now
            = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
        QVERIFY2(now - descriptors <= qsizetype(flood.size()) + ShowRequests::maxOpenRequests,
                 qPrintable(QString::number(now - descriptors)));
        const int hungUp = int(std::count_if(flood.begin(), flood.end(), closedByPeer));
        QVERIFY2(hungUp >= int(flood.size()) - ShowRequests::maxOpenRequests,
                 qPrintable(QString::number(hungUp)));
        // The silent few are let go at the end of their patience, and the program answers again.
        QTest::qWait(ShowRequests::patienceMilliseconds + 100);
        QCOMPARE(server.openRequests(), 0);
        QCOMPARE(askWhileServing(m_path, 2000), Outcome::Answered);
    }

    void anotherUserIsNotAnswered()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to ask as another user");
        QTemporaryDir open;
        ::chmod(QFile::encodeName(open.path()).constData(), 0777);
        const QString path = open.filePath(QStringLiteral("quellora.socket"));
        ShowRequests server(path);
        QSignalSpy shown(&server, &ShowRequests::requested);
        // Even where the socket's mode would let the other user in.
        ::chmod(QFile::encodeName(path).constData(), 0666);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(100);
            ::_exit(ShowRequests::ask(path, 1000) == Outcome::Answered ? 1 : 0);
        }
        int status = -1;
        while (::waitpid(child, &status, WNOHANG) == 0)
            QTest::qWait(10);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(shown.count(), 0);
    }

    void squatterOfTheAbstractNameIsNotAsked()
    {
        if (::geteuid() != 0)
            QSKIP("needs root, to take the name as another user");
        // A folder at the path: the program would listen on the abstract name, which another user has
        // taken first.
        QVERIFY(QDir().mkpath(m_path));
        const std::optional<LocalSocket::Address> name
            = LocalSocket::abstract(ShowRequests::abstractName(m_path));
        QVERIFY(name);
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t squatter = ::fork();
        if (squatter == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(100);
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(socket, name->get(), name->length) != 0 || ::listen(socket, 8) != 0)
                ::_exit(101);
            if (::write(ready[1], "x", 1) != 1)
                ::_exit(102);
            ::pause();
            ::_exit(0);
        }
        const auto end = qScopeGuard([&] {
            ::kill(squatter, SIGKILL);
            ::waitpid(squatter, nullptr, 0);
            ::close(ready[0]);
            ::close(ready[1]);
        });
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        // The program cannot listen, and says why; a second start does not talk to the squatter.
        ShowRequests server(m_path);
        QVERIFY(!server.isListening());
        QVERIFY(!server.errorString().isEmpty());
        QCOMPARE(ShowRequests::ask(m_path, 500), Outcome::NotReached);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestShowRequests)
#include "tst_showrequests.moc"

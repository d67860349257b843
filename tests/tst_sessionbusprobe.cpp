/*
 * Sets up one kind of listener per row, or none, hands its address to SessionBusProbe::probe() and
 * checks both the outcome and the time it took. The address in a row is a pattern, filled in once
 * the socket's path or port is known. A listener has to be ready before the probe starts, and
 * scope guards take it down however the row ends. A second test covers where the session's address
 * comes from when the environment does not give it.
 */
#include "platform/SessionBusProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using Outcome = SessionBusProbe::Outcome;

// Whether the session bus speaks, as a real bus, a stopped one and a socket that never answers show it.
class TestSessionBusProbe : public QObject
{
    Q_OBJECT

private slots:
    // The bus column says who listens: "daemon" and "stopped" are a real dbus-daemon, "silent" and
    // "tcp" a socket that nobody serves, a text ending in CR LF is what a thread answers, and an
    // empty one means nobody. In the address, %1 stands for the socket's path and PORT for the
    // port.
    void probe_data()
    {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QString>("address");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("a bus daemon")
            << QStringLiteral("daemon") << QStringLiteral("unix:path=%1,guid=0") << Outcome::Answered;
        QTest::newRow("a bus daemon at an escaped path")
            << QStringLiteral("daemon") << QStringLiteral("unix:path=%1") << Outcome::Answered;
        // The kernel still completes connections to a stopped process that listens, so connecting
        // works and only the answer is missing: Silent, not Unreachable.
        QTest::newRow("a stopped bus daemon")
            << QStringLiteral("stopped") << QStringLiteral("unix:path=%1") << Outcome::Silent;
        QTest::newRow("a socket that accepts and never speaks")
            << QStringLiteral("silent") << QStringLiteral("unix:path=%1") << Outcome::Silent;
        // An answer does come here, but not one a bus gives, so this counts as Unreachable and not
        // as Silent.
        QTest::newRow("something that is no bus") << QStringLiteral("HTTP/1.0 400 Bad Request\r\n")
                                                  << QStringLiteral("unix:path=%1") << Outcome::Unreachable;
        // As a proxy may, in front of a hung bus.
        QTest::newRow("a bus that lets the user in, then says nothing")
            << QStringLiteral("OK 0123456789abcdef0123456789abcdef\r\n") << QStringLiteral("unix:path=%1")
            << Outcome::Silent;
        // Addresses are separated by semicolons, and one that fails must not end the search.
        QTest::newRow("nothing there, then a bus")
            << QStringLiteral("daemon") << QStringLiteral("unix:path=/nonexistent/bus;unix:path=%1")
            << Outcome::Answered;
        QTest::newRow("nothing there")
            << QString() << QStringLiteral("unix:path=/nonexistent/bus") << Outcome::Unreachable;
        QTest::newRow("an abstract socket nobody has")
            << QString() << QStringLiteral("unix:abstract=/tmp/quellora-no-bus-here") << Outcome::Unreachable;
        QTest::newRow("nothing on TCP")
            << QString() << QStringLiteral("tcp:host=127.0.0.1,port=1") << Outcome::Unreachable;
        // Qt goes on past a TCP address where nothing listens, to the next one.
        QTest::newRow("nothing on TCP, then a silent socket")
            << QStringLiteral("silent") << QStringLiteral("tcp:host=127.0.0.1,port=1;unix:path=%1")
            << Outcome::Silent;
        QTest::newRow("a TCP listener that never speaks")
            << QStringLiteral("tcp") << QStringLiteral("tcp:host=127.0.0.1,port=PORT,family=ipv4")
            << Outcome::Silent;
        QTest::newRow("a kind of address not known here")
            << QString() << QStringLiteral("autolaunch:") << Outcome::NotProbed;
    }

    void probe()
    {
        QFETCH(QString, bus);
        QFETCH(QString, address);
        // The blanks in the name are on purpose: the path then differs from its escaped form, and
        // a probe that did not undo the %20 would find no socket.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bus probe XXXXXX"));
        const QString path = dir.filePath(QStringLiteral("bus"));
        // The blank of the folder's name, in a bus address, is escaped.
        const QByteArray escaped = QFile::encodeName(path).replace(' ', "%20");
        QProcess daemon;
        // -1 while no socket is open, which is what the guard below goes by.
        int silent = -1;
        QByteArray port;
        // A failed check or a skip leaves the function in the middle, so the clean-up hangs on the
        // scope. A stopped daemon is continued before it is killed, and waiting for its end keeps
        // it from outliving the row.
        const auto cleanup = qScopeGuard([&] {
            if (daemon.state() != QProcess::NotRunning) {
                ::kill(pid_t(daemon.processId()), SIGCONT);
                daemon.kill();
                daemon.waitForFinished();
            }
            if (silent >= 0)
                ::close(silent);
        });
        if (bus == QLatin1String("daemon") || bus == QLatin1String("stopped")) {
            const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
            if (program.isEmpty())
                QSKIP("no dbus-daemon on this machine");
            // The daemon prints its address once it listens; the socket's file is there from bind() on,
            // and a probe that comes between the two is refused.
            daemon.start(program,
                         {QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address"),
                          QStringLiteral("--address=unix:path=") + QString::fromUtf8(escaped)});
            QVERIFY(daemon.waitForStarted());
            // Also ends when the daemon has died, so that a failed start shows at once in the next
            // check and not after ten seconds.
            QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine() || daemon.state() == QProcess::NotRunning, 10000);
            QVERIFY(daemon.canReadLine());
            // Stopped only now that it listens; earlier, the connection itself might be refused.
            if (bus == QLatin1String("stopped"))
                ::kill(pid_t(daemon.processId()), SIGSTOP);
        } else if (bus == QLatin1String("tcp")) {
            silent = ::socket(AF_INET, SOCK_STREAM, 0);
            // The port is left at 0, so the kernel picks a free one; getsockname() below tells
            // which. Nothing ever accepts, yet clients can connect because the socket listens.
            sockaddr_in socketAddress {};
            socketAddress.sin_family = AF_INET;
            socketAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::bind(silent, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress), 0);
            QCOMPARE(::listen(silent, 8), 0);
            socklen_t length = sizeof socketAddress;
            QCOMPARE(::getsockname(silent, reinterpret_cast<sockaddr*>(&socketAddress), &length), 0);
            port = QByteArray::number(ntohs(socketAddress.sin_port));
        } else if (!bus.isEmpty()) {
            // Listens, so connecting works, and never accepts or says a word.
            silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un socketAddress {};
            socketAddress.sun_family = AF_UNIX;
            const QByteArray native = QFile::encodeName(path);
            // The structure was zeroed, so the copied path is followed by a zero.
            std::memcpy(socketAddress.sun_path, native.constData(), size_t(native.size()));
            QCOMPARE(::bind(silent, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress), 0);
            QCOMPARE(::listen(silent, 8), 0);
        }
        // Or accepts, says its words to the first ones it hears, and nothing more until the other end goes.
        std::thread speaker;
        // Guards run in reverse order, so the thread is joined before the one above closes the
        // socket it uses. A std::thread destroyed while still joinable would end the program.
        const auto joined = qScopeGuard([&] {
            if (speaker.joinable())
                speaker.join();
        });
        if (bus.endsWith(QLatin1String("\r\n"))) {
            // The thread gets copies of the descriptor and the words and shares no variable with
            // the test.
            speaker = std::thread([listener = silent, words = bus.toUtf8()] {
                // Not kept waiting where the probe never came.
                pollfd waiting {listener, POLLIN, 0};
                // Gives up after 5 seconds without a connection; otherwise accept() would block
                // for good, and the join with it.
                if (::poll(&waiting, 1, 5000) != 1)
                    return;
                const int peer = ::accept(listener, nullptr, nullptr);
                char buffer[256];
                // On a bus the client speaks first, so the words are sent only after something was
                // received.
                if (::recv(peer, buffer, sizeof buffer, 0) > 0)
                    (void)::send(peer, words.constData(), size_t(words.size()), MSG_NOSIGNAL);
                // Keeps the connection open without a word until recv() tells that the probe has
                // closed its end. Closing right after the words would look like a bus that hangs
                // up, not like one that falls silent.
                while (::recv(peer, buffer, sizeof buffer, 0) > 0) { }
                ::close(peer);
            });
        }
        // Whatever answers does so at once, but a loaded machine may keep it from the processor for longer
        // than the short wait that keeps the silent rows quick.
        QFETCH(Outcome, outcome);
        const int deadline = outcome == Outcome::Silent ? 300 : 10000;
        QElapsedTimer clock;
        clock.start();
        // Replacing leaves an address without placeholders as it is, so the rows where nobody
        // listens pass through here too.
        QCOMPARE(
            SessionBusProbe::probe(address.toUtf8().replace("%1", escaped).replace("PORT", port), deadline),
            outcome);
        // The deadline is for the whole probe, with some room for a slow machine: a silent row has
        // to end within 300 + 1700 = 2000 ms.
        QVERIFY(clock.elapsed() < deadline + 1700);
    }

    // Goes through three states in order: no variable and no socket gives an empty address, a
    // socket named bus in the runtime folder gives its path, and the variable, once set, wins over
    // that socket.
    void addressFromTheRuntimeFolder()
    {
        QTemporaryDir runtime;
        // The environment belongs to the whole process, so both variables are put back when the
        // test ends, also after a failed check.
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        });
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QCOMPARE(SessionBusProbe::sessionAddress(), QByteArray());
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un socketAddress {};
        socketAddress.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(runtime.filePath(QStringLiteral("bus")));
        std::memcpy(socketAddress.sun_path, native.constData(), size_t(native.size()));
        QCOMPARE(::bind(socket, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress), 0);
        ::close(socket);
        // bind() made the socket's file, and closing the socket does not remove it. The address is
        // given although nobody listens any more: whether a bus answers there is for probe() to
        // find out.
        QCOMPARE(SessionBusProbe::sessionAddress(), "unix:path=" + native);
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/elsewhere");
        QCOMPARE(SessionBusProbe::sessionAddress(), QByteArray("unix:path=/elsewhere"));
    }
};

// Needs no display, only the core application.
QTEST_GUILESS_MAIN(TestSessionBusProbe)
#include "tst_sessionbusprobe.moc"

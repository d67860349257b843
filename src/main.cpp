#include "Settings.h"
#include "core/ProgramTitle.h"
#include "journal/CsvExport.h"
#include "journal/SqliteJournal.h"
#include "platform/DescriptorReserve.h"
#include "platform/InstanceLock.h"
#include "platform/SessionBusProbe.h"
#include "platform/TerminationSignals.h"
#include "shell/CommandLine.h"
#include "shell/FontConfigWarmUp.h"
#include "shell/SessionBus.h"
#include "shell/ShowRequests.h"
#include "shell/StatusClient.h"
#include "shell/StatusService.h"
#include "webpanel/WebPanelLoader.h"
#include "windows/MainWindow.h"
#include "windows/MenuBarArrowStyle.h"
#include "windows/PixelIcon.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

MainWindow* s_window = nullptr;

// Once an end nobody watches has saved the state file, or once the event loop is over, the program is gone
// within two seconds, whatever its journal or the web engine still do: nobody waits for it at a logout.
// Counted from the first of those moments only.
void endWithinTwoSeconds()
{
    static bool armed = false;
    if (armed)
        return;
    armed = true;
    std::signal(SIGALRM, [](int) { ::_exit(0); });
    ::alarm(2);
}

// Does at the running program what a start was asked: the window, a new card, the statistics.
void perform(MainWindow& window, ShowRequests::Request request)
{
    if (request == ShowRequests::Request::Statistics) {
        window.openStatistics();
        return;
    }
    window.bringBack();
    if (request != ShowRequests::Request::NewCard)
        return;
    // A dialog that is open already (this one, a question) is the one the user has to answer first.
    if (QWidget* open = QApplication::activeModalWidget()) {
        open->raise();
        open->activateWindow();
        return;
    }
    window.openNewCard();
}

// A bus that does not answer within a second, or cannot be reached, is named on stderr and replaced by an
// address that refuses at once, so that nothing in Qt waits on it.
SessionBusProbe::Outcome doWithoutSilentBus(const char* variable, const QByteArray& address, const char* bus,
                                            const char* without)
{
    if (address.isEmpty())
        return SessionBusProbe::Outcome::NotProbed;
    const SessionBusProbe::Outcome outcome = SessionBusProbe::probe(address, 1000);
    if (outcome != SessionBusProbe::Outcome::Silent && outcome != SessionBusProbe::Outcome::Unreachable)
        return outcome;
    std::fprintf(stderr, "quellora: %s %s (%s): %s\n", qPrintable(QCoreApplication::translate("main", bus)),
                 qPrintable(outcome == SessionBusProbe::Outcome::Silent
                                ? QCoreApplication::translate("main", "не ответила за секунду")
                                : QCoreApplication::translate("main", "недоступна")),
                 address.constData(), qPrintable(QCoreApplication::translate("main", without)));
    qputenv(variable, SessionBusProbe::refusedAddress());
    return outcome;
}

// Qt ends the process with an abort and a core dump where the application cannot be made (no display to
// connect to, no platform plugin): nothing has been counted yet, so the user is told why in Russian and
// the program ends as a command that failed.
QtMessageHandler s_handlerBeforeApplication = nullptr;

void endWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg || !message.contains(QLatin1String("platform plugin"))) {
        s_handlerBeforeApplication(type, context, message);
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QString where = display.isEmpty() && wayland.isEmpty()
        ? QCoreApplication::translate("main", "не задан ни DISPLAY, ни WAYLAND_DISPLAY")
        : QCoreApplication::translate("main", "DISPLAY=%1, WAYLAND_DISPLAY=%2")
              .arg(QString::fromLocal8Bit(display), QString::fromLocal8Bit(wayland));
    const QString text = QCoreApplication::translate(
                             "main",
                             "quellora: окно не открыть: нет связи с графическим сеансом (%1). Запустите "
                             "Квеллору в графическом сеансе.\n")
                             .arg(where);
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    ::_exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    // The command line is read before anything needs a display: --help and --version work anywhere.
    QCoreApplication::setApplicationName(QStringLiteral("quellora"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Settings::version));
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine command = CommandLine::parse(arguments);
    switch (command.action) {
    case CommandLine::Action::Refused:
        std::fprintf(stderr, "quellora: %s\n\n%s", qPrintable(command.error),
                     qPrintable(CommandLine::usage(false)));
        return 2;
    case CommandLine::Action::Help:
    case CommandLine::Action::HelpAll:
        std::fputs(qPrintable(CommandLine::usage(command.action == CommandLine::Action::HelpAll)), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("quellora %s\n", Settings::version);
        return 0;
    case CommandLine::Action::ExportCsv: {
        // Only reads the journal: no window, no lock, and the running program goes on undisturbed.
        QCoreApplication core(argc, argv);
        // The name's own bytes: decoded as text, one that is not would name another file.
        const QByteArray name = QByteArray(argv[command.exportArgument + 1]).mid(command.exportOffset);
        return CsvExport::run(name, SqliteJournal::defaultPath());
    }
    case CommandLine::Action::Status: {
        // Asks the running program over the bus, or reads its files: no window, no lock.
        QCoreApplication core(argc, argv);
        StatusClient client(command.json, command.follow);
        return client.run();
    }
    case CommandLine::Action::Run:
        break;
    }

    // Taken before anything reads the state file, and before the display is opened: a second start needs
    // none, and ends sooner without it. Held until the program ends.
    InstanceLock lock;
    const InstanceLock::Outcome locked = lock.tryLock();
    const bool anotherInstance = locked == InstanceLock::Outcome::HeldByAnother;
    const QString socketPath = ShowRequests::socketPath(lock.path());
    if (anotherInstance) {
        // The running one shows its window; one that does not answer soon (stopped, hung) is left alone,
        // and the user who started this one learns why nothing came.
        switch (ShowRequests::ask(socketPath, 500, command.request)) {
        case ShowRequests::Outcome::Answered:
            return 0;
        case ShowRequests::Outcome::NotReached:
            std::fprintf(
                stderr, "%s",
                qPrintable(
                    QCoreApplication::translate(
                        "main",
                        "quellora: программа уже запущена, но до неё не достучаться: сокет %1 недоступен.\n")
                        .arg(socketPath)));
            return 1;
        case ShowRequests::Outcome::Busy:
            std::fputs(qPrintable(QCoreApplication::translate(
                           "main",
                           "quellora: программа уже запущена, но сейчас к ней обращается слишком много "
                           "запусков сразу; попробуйте ещё раз.\n")),
                       stderr);
            return 1;
        case ShowRequests::Outcome::NoAnswer:
            std::fputs(qPrintable(QCoreApplication::translate(
                           "main", "quellora: программа уже запущена, но не ответила за полсекунды.\n")),
                       stderr);
            return 1;
        }
    }

    // Listening from the moment the lock is taken, before start-up may wait (for the bus, the display): a
    // second start meanwhile, a desktop action clicked at login, waits in the socket's queue and is heard
    // once the window is there, instead of finding nobody to ask.
    const ShowRequests::Listener listener = locked == InstanceLock::Outcome::Taken
        ? ShowRequests::listen(socketPath)
        : ShowRequests::Listener {};

    // Whatever uses up the process's descriptors later, the card's file is still read and written.
    DescriptorReserve::hold(4);
    // Under a limit of open files this low, the display's plugin may find no descriptor for a shared
    // memory segment as it draws the window, and then waits for ever for the X server's answer to a request
    // it never completed: the window stood and nothing was counted. Drawing through the socket needs none.
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 128
        && qgetenv("QT_XCB_NO_MITSHM").isEmpty())
        qputenv("QT_XCB_NO_MITSHM", "1");

    // From here on start-up may wait (for the display, for the bus): a signal meanwhile is kept, and ends
    // the program once its event loop runs, as at any other time.
    TerminationSignals::catchEarly();
    // Qt asks the session bus things while it makes the application and the windows (the tray, the
    // notifications, the accessibility bridge), each time waiting up to 25 s for an answer. A bus that
    // does not answer at once is done without.
    const QByteArray sessionAddress = SessionBusProbe::sessionAddress();
    const bool sessionRefused
        = doWithoutSilentBus("DBUS_SESSION_BUS_ADDRESS", sessionAddress,
                             QT_TRANSLATE_NOOP("main", "сеансовая шина D-Bus"),
                             QT_TRANSLATE_NOOP("main",
                                               "программа работает без неё — без уведомлений рабочего "
                                               "стола и специальных возможностей, значок — в лотке XEmbed."))
        == SessionBusProbe::Outcome::Unreachable;
    // The accessibility bridge has a bus of its own, which the session may name here; a hung one would hold
    // the window as long, and the end too.
    doWithoutSilentBus("AT_SPI_BUS_ADDRESS", qgetenv("AT_SPI_BUS_ADDRESS"),
                       QT_TRANSLATE_NOOP("main", "шина специальных возможностей"),
                       QT_TRANSLATE_NOOP("main", "программа работает без них."));

    // The web engine's sandbox cannot run as root; for anyone else it stays on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Made while the application connects to the display and the main window builds its widgets, which
    // together take longer: the window's first text then finds fontconfig set up. Begun after the last
    // change of the environment above; nothing changes it until the window waits for the set-up.
    FontConfigWarmUp fontConfig;
    s_handlerBeforeApplication = qInstallMessageHandler(endWithoutDisplay);
    QApplication app(argc, argv);
    qInstallMessageHandler(s_handlerBeforeApplication);
    // A session that starts the program before its bus listens gets the status service, the status item
    // and the notifications once the bus is there.
    if (sessionRefused) {
        // The bus, once it answers, goes into the environment: fontconfig's thread must be done reading it.
        fontConfig.finish();
        SessionBus::instance().waitFor(sessionAddress);
    }
    // Logout, shutdown, SIGTERM and Ctrl+C close without the question and save as the close does.
    TerminationSignals terminations;
    QApplication::setApplicationName(QStringLiteral("quellora"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.quellora"));
    QApplication::setWindowIcon(PixelIcon::program());
    MenuBarArrowStyle::wrapApplicationStyle();
    // Hiding to the tray is not an end; only the main window's close is.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts (the buttons of message boxes, the edit menus) in Russian, whatever the locale.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    if (locked == InstanceLock::Outcome::Failed) {
        fontConfig.finish();
        // Started blindly, it might run twice and count the same time twice; silently ended, the user
        // would never learn why it does not start.
        QMessageBox box(QMessageBox::Information, programTitle,
                        QCoreApplication::translate(
                            "main",
                            "Квеллора не может проверить, не запущена ли она уже: файл %1 недоступен "
                            "(%2).")
                            .arg(lock.path(), lock.errorString()),
                        QMessageBox::Ok);
        QObject::connect(&terminations, &TerminationSignals::received, &box, &QMessageBox::reject);
        box.exec();
        return 1;
    }

    MainWindow window(anotherInstance, &fontConfig);
    // Over by now at the latest: the web panel's loader below may change the environment.
    fontConfig.finish();
    ShowRequests showRequests(listener);
    if (!showRequests.isListening())
        std::fprintf(
            stderr, "%s",
            qPrintable(QCoreApplication::translate(
                           "main", "quellora: сокет %1 не создан (%2): второй запуск не покажет это окно.\n")
                           .arg(socketPath, showRequests.errorString())));
    // Queued: the request's exchange is over before a dialog's own event loop runs.
    QObject::connect(
        &showRequests, &ShowRequests::requested, &window,
        [&window](ShowRequests::Request request) { perform(window, request); }, Qt::QueuedConnection);
    QObject::connect(&window.session(), &AccountSession::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&window.session(), &AccountSession::unattendedEndBegun, &window,
                     [] { endWithinTwoSeconds(); });

    WebPanelLoader panel(window.webPanelPlace(), WebPanelLoader::defaultModulePath(),
                         [&window](const QString& text) { window.session().account().pageStatusText(text); });
    window.setPageRequest([&panel] { panel.request(); });

    QObject::connect(&terminations, &TerminationSignals::received, &window.session(),
                     &AccountSession::endSession);
    // A logout may still be cancelled after this request: the account is saved, and the program goes on
    // until the session really ends.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.session().commitSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window.session(), &AccountSession::endSession);

    // Where the time went, beyond the card; the account goes on as before where it cannot be written.
    SqliteJournal journal;
    // Checked and brought up to date on a thread of its own: the first write waits for none of it. The
    // thread starts once the window is on its way to the screen, which it would only slow down; nothing
    // reads or writes the journal before then, and whatever start asked (the statistics) comes after it.
    QTimer::singleShot(0, &window, [&journal] { journal.openInBackground(); });
    window.session().recorder().setJournal(&journal);
    // Follows the account from its start; on the bus once the card is read, so that nobody reads zeros.
    StatusService statusService(window.session().statusWatch());
    QObject::connect(
        &statusService, &StatusService::requested, &window,
        [&window](ShowRequests::Request request) { perform(window, request); }, Qt::QueuedConnection);
    if (!window.session().start())
        return 0;
    statusService.start();
    if (command.request != ShowRequests::Request::Show)
        QTimer::singleShot(0, &window, [&window, &command] { perform(window, command.request); });
    // Qt ends the process with exit() when the display goes away, as it does when a session ends by
    // killing the X server first: the account is saved on the way out.
    s_window = &window;
    SqliteJournal::prepareForExitHandlers();
    std::atexit([] {
        if (s_window)
            s_window->session().saveBeforeExit();
    });
    const int status = app.exec();
    s_window = nullptr;
    endWithinTwoSeconds();
    return status;
}

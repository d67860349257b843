#include "Settings.h"
#include "journal/CsvExport.h"
#include "journal/SqliteJournal.h"
#include "platform/InstanceLock.h"
#include "platform/Platform.h"
#include "platform/TerminationSignals.h"
#include "shell/ShowRequests.h"
#include "webpanel/WebPanelLoader.h"
#include "windows/MainWindow.h"
#include "windows/MenuBarArrowStyle.h"
#include "windows/PngIcon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

MainWindow* s_window = nullptr;

} // namespace

int main(int argc, char* argv[])
{
    // The command line is read before anything needs a display: --help and --version work anywhere.
    QCoreApplication::setApplicationName(QStringLiteral("quellora"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Settings::version));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Считает время в сети по предоплаченной карте доступа."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption exportOption(
        QStringLiteral("export-csv"),
        QStringLiteral("Writes every stretch of the journal to FILE as CSV and ends; "
                       "works while the program runs."),
        QStringLiteral("FILE"));
    parser.addOption(exportOption);
    // Without an application object Qt cannot name the program in its usage line.
    const QString usage
        = parser.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("quellora"));
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        const QString why = parser.errorText().isEmpty()
            ? QStringLiteral("unexpected argument: %1")
                  .arg(parser.positionalArguments().join(QLatin1Char(' ')))
            : parser.errorText();
        std::fprintf(stderr, "quellora: %s\n\n%s", qPrintable(why), qPrintable(usage));
        return 2;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(usage), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("quellora %s\n", Settings::version);
        return 0;
    }
    if (parser.isSet(exportOption)) {
        // Only reads the journal: no window, no lock, and the running program goes on undisturbed.
        QCoreApplication core(argc, argv);
        SqliteJournal journal(SqliteJournal::defaultPath(), SqliteJournal::Access::ReadOnly);
        QString cause;
        if (!CsvExport::write(parser.value(exportOption), journal.stretches(), &cause)) {
            std::fprintf(stderr, "quellora: %s: %s\n", qPrintable(parser.value(exportOption)),
                         qPrintable(cause));
            return 1;
        }
        return 0;
    }

    // Taken before anything reads the state file, and before the display is opened: a second start needs
    // none, and ends sooner without it. Held until the program ends.
    InstanceLock lock;
    const InstanceLock::Outcome locked = lock.tryLock();
    const bool anotherInstance = locked == InstanceLock::Outcome::HeldByAnother;
    if (anotherInstance) {
        // The running one shows its window; one that does not answer soon (stopped, hung) is left alone.
        ShowRequests::ask(ShowRequests::socketPath(lock.path()), 500);
        return 0;
    }

    // The web engine's sandbox cannot run as root; for anyone else it stays on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quellora"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.quellora"));
    QApplication::setWindowIcon(PngIcon::program());
    MenuBarArrowStyle::wrapApplicationStyle();
    // Hiding to the tray is not an end; only the main window's close is.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts (the buttons of message boxes, the edit menus) in Russian, whatever the locale.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    if (locked == InstanceLock::Outcome::Failed) {
        // Started blindly, it might run twice and count the same time twice; silently ended, the user
        // would never learn why it does not start.
        QMessageBox box(
            QMessageBox::Information, Platform::programTitle,
            QStringLiteral("Квеллора не может проверить, не запущена ли она уже: файл %1 недоступен "
                           "(%2).")
                .arg(lock.path(), lock.errorString()),
            QMessageBox::Ok);
        box.exec();
        return 1;
    }

    MainWindow window(anotherInstance);
    ShowRequests showRequests(ShowRequests::socketPath(lock.path()));
    QObject::connect(&showRequests, &ShowRequests::showRequested, &window, &MainWindow::bringBack);
    QObject::connect(&window, &MainWindow::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    WebPanelLoader panel(window.webPanelPlace(), WebPanelLoader::defaultModulePath(),
                         [&window](const QString& text) { window.account().pageStatusText(text); });
    window.setPageRequest([&panel] { panel.request(); });

    // Logout, shutdown, SIGTERM and Ctrl+C close without the question and save as the close does.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, &window, &MainWindow::endSession);
    // A logout may still be cancelled after this request: the account is saved, and the program goes on
    // until the session really ends.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.commitSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &MainWindow::endSession);

    // Where the time went, beyond the card; the account goes on as before where it cannot be written.
    SqliteJournal journal;
    window.journalRecorder().setJournal(&journal);
    if (!window.account().start())
        return 0;
    // Qt ends the process with exit() when the display goes away, as it does when a session ends by
    // killing the X server first: the account is saved on the way out.
    s_window = &window;
    std::atexit([] {
        if (s_window)
            s_window->saveBeforeExit();
    });
    const int status = app.exec();
    s_window = nullptr;
    // Whatever the web engine does as it shuts down, the program is gone soon after its account is
    // saved: nobody waits for it at a logout.
    std::signal(SIGALRM, [](int) { ::_exit(0); });
    ::alarm(2);
    return status;
}

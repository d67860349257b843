#include "platform/InstanceLock.h"
#include "platform/TerminationSignals.h"
#include "webpanel/WebPanelLoader.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QSessionManager>
#include <QTranslator>

#include <unistd.h>

int main(int argc, char* argv[])
{
    // The web engine's sandbox cannot run as root; for anyone else it stays on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quellora"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.quellora"));
    // Hiding to the tray is not an end; only the main window's close is.
    QApplication::setQuitOnLastWindowClosed(false);

    // Taken before anything reads the state file; held until the program ends.
    InstanceLock lock;
    const bool anotherInstance = !lock.tryLock();

    // Qt's own texts (the buttons of message boxes, the edit menus) in Russian, whatever the locale.
    QTranslator qtTexts;
    if (!anotherInstance
        && qtTexts.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    MainWindow window(anotherInstance);
    QObject::connect(&window, &MainWindow::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    WebPanelLoader panel(window.webPanelPlace(), WebPanelLoader::defaultModulePath(),
                         [&window](const QString& text) { window.account().pageStatusText(text); });
    window.setPageRequest([&panel] { panel.request(); });

    // Logout, shutdown, SIGTERM and Ctrl+C close without the question and save as the close does.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, &window, &MainWindow::endSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.endSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, &MainWindow::endSession);

    if (!window.account().start())
        return 0;
    return app.exec();
}

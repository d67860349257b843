#include "platform/InstanceLock.h"
#include "platform/TerminationSignals.h"
#include "webpanel/WebPanel.h"
#include "windows/frmForma.h"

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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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

    frmForma form(anotherInstance);
    QObject::connect(&form, &frmForma::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    WebPanel panel(form.webPanelPlace());
    form.setPageRequest([&panel] { panel.request(); });
    QObject::connect(&panel, &WebPanel::statusTextChanged, &form,
                     [&form](const QString& text) { form.account().statusText(text); });

    // Logout, shutdown, SIGTERM and Ctrl+C close without the question and save as the close does.
    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::received, &form, &frmForma::endSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.endSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &frmForma::endSession);

    if (!form.account().main())
        return 0;
    return app.exec();
}

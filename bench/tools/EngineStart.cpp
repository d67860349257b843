// The floor under the start-up's longest hold of the event loop: how long a bare program's first web
// engine profile takes to make once its window is up. That one call starts the web engine, and the
// engine returns from it only once its first helper process has started and answered; nothing a
// program does around it can cut it. Prints the call's duration in milliseconds.
//
// The program's panel sets the engine up through the environment (QT_XCB_GL_INTEGRATION,
// QTWEBENGINE_CHROMIUM_FLAGS); the benchmark gives this tool the same.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineProfile>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    // Text on it, so that the fonts are set up before the engine starts, as in the program's window.
    QLabel window(QStringLiteral("Квеллора"));
    window.resize(405, 215);
    window.show();
    QWebEngineProfile* profile = nullptr;
    // Well after the window's first exposure, as the panel starts the engine only then.
    QTimer::singleShot(500, &app, [&] {
        QElapsedTimer clock;
        clock.start();
        profile = new QWebEngineProfile(&app);
        std::printf("engine start %.3f ms\n", static_cast<double>(clock.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        app.quit();
    });
    const int status = app.exec();
    delete profile;
    return status;
}

// The yardstick for the page's arrival: a bare window with a web view that loads the given address at
// once. With BARE_AS_PANEL set, the view is set up as the program's panel sets up its engine: drawn in
// software, on a profile of its own that keeps nothing on disk, with the panel's page settings (the
// benchmark adds the panel's environment); the yardstick of the program's memory that leaves out what
// the panel's choices save.
#include <QApplication>
#include <QQuickWindow>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

int main(int argc, char* argv[])
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWebEngineView view;
    if (qEnvironmentVariableIsSet("BARE_AS_PANEL")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        auto* profile = new QWebEngineProfile(&app);
        auto* page = new QWebEnginePage(profile, &view);
        QWebEngineSettings* settings = page->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        view.setPage(page);
    }
    view.resize(405, 215);
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}

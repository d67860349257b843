#include "webpanel/WebPanelLoader.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// The program's side of the web panel, without the web engine: whatever the module's file is, the
// loader waits for the window to be on the screen, then either has a panel or says why not, and never
// takes the program down.
class TestWebPanelLoader : public QObject
{
    Q_OBJECT

private slots:
    void unusableModuleLeavesThePanelEmpty_data();
    void unusableModuleLeavesThePanelEmpty();
    void loadsOnlyOnceTheWindowIsShown();
    void moduleOpenedOnALaterTurnRequestsOnce();
};

void TestWebPanelLoader::unusableModuleLeavesThePanelEmpty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no file") << QStringLiteral("missing");
    QTest::newRow("not a library") << QStringLiteral("text");
    QTest::newRow("a library that is no module") << QStringLiteral("library");
}

void TestWebPanelLoader::unusableModuleLeavesThePanelEmpty()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("quellora-webpanel.so"));
    if (kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a module\n");
    } else if (kind == QLatin1String("library")) {
        path = QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1");
        if (!QFile::exists(path))
            QSKIP("no zlib at its Debian place");
    }

    QWidget window;
    QWidget* place = new QWidget(&window);
    int statusTexts = 0;
    WebPanelLoader loader(place, path, [&statusTexts](const QString&) { ++statusTexts; });
    QSignalSpy tried(&loader, &WebPanelLoader::loadTried);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    loader.request();
    QVERIFY(tried.wait(5000));
    QVERIFY(!loader.hasPanel());
    QVERIFY(!loader.errorString().isEmpty());
    // Later requests are dropped quietly, and nothing is loaded again.
    loader.request();
    loader.request();
    QTest::qWait(50);
    QCOMPARE(tried.count(), 1);
    QCOMPARE(statusTexts, 0);
    QVERIFY(place->children().isEmpty());
}

void TestWebPanelLoader::loadsOnlyOnceTheWindowIsShown()
{
    QWidget window;
    QWidget* place = new QWidget(&window);
    WebPanelLoader loader(place, QStringLiteral("/nonexistent/quellora-webpanel.so"), {});
    QSignalSpy tried(&loader, &WebPanelLoader::loadTried);
    // Asked before the window is up, as the program's start does: nothing is tried yet.
    loader.request();
    QTest::qWait(100);
    QCOMPARE(tried.count(), 0);
    window.show();
    QVERIFY(tried.wait(5000));
    QCOMPARE(tried.count(), 1);
}

void TestWebPanelLoader::moduleOpenedOnALaterTurnRequestsOnce()
{
    // Any program will do as the engine's helper: the module here has no engine.
    qputenv("QTWEBENGINEPROCESS_PATH",
            QFile::exists(QStringLiteral("/usr/bin/true")) ? "/usr/bin/true" : "/bin/true");
    QWidget window;
    QWidget* place = new QWidget(&window);
    QStringList texts;
    WebPanelLoader loader(place, QStringLiteral(FAKE_WEBPANEL_MODULE),
                          [&texts](const QString& text) { texts << text; });
    QSignalSpy tried(&loader, &WebPanelLoader::loadTried);
    loader.request();
    loader.request();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Asked again while the module is still being opened, on a thread of its own: the load makes the one
    // request of all of these once the module is there.
    loader.request();
    if (tried.isEmpty())
        QVERIFY(tried.wait(5000));
    QVERIFY(loader.hasPanel());
    QCOMPARE(texts, QStringList {QStringLiteral("request")});
    QTest::qWait(50);
    QCOMPARE(tried.count(), 1);
    // From then on each request reaches the panel.
    loader.request();
    QCOMPARE(texts.size(), 2);
    qunsetenv("QTWEBENGINEPROCESS_PATH");
}

QTEST_MAIN(TestWebPanelLoader)
#include "tst_webpanelloader.moc"

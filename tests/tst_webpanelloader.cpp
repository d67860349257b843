/*
 * Runs WebPanelLoader against a missing file, a text file, a foreign library and a small working
 * module, and checks when it loads, how often it asks and what it leaves behind. The tests share
 * one path: a window with a child as the panel's place, a loader on that child, a spy on
 * loadTried, then request() and show(), whose order varies. The spy has to be there before the
 * event loop runs, as the outcome comes through that signal. The last test swaps Qt's message
 * handler to see which log lines still come through once the module is loaded.
 */
#include "webpanel/WebPanelLoader.h"

#include <QFile>
#include <QLoggingCategory>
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
    void engineSetUpNotesAloneAreDropped_data();
    void engineSetUpNotesAloneAreDropped();
};

namespace {

// At file scope because a Qt message handler is a plain function and can carry no state of its
// own.
QStringList s_passedOn;

// Puts the category in front of the text, so a comparison has to look at the end of the entry.
void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    s_passedOn << QString::fromLatin1(context.category) + u':' + message;
}

Q_LOGGING_CATEGORY(engineCategory, "qt.webenginecontext")

} // namespace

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
    // The folder is new and empty, so for the missing kind this path leads to nothing.
    QString path = dir.filePath(QStringLiteral("quellora-webpanel.so"));
    if (kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a module\n");
    } else if (kind == QLatin1String("library")) {
        // A genuine shared library, to get past the point where a text file already fails.
        path = QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1");
        if (!QFile::exists(path))
            QSKIP("no zlib at its Debian place");
    }

    QWidget window;
    QWidget* place = new QWidget(&window);
    int statusTexts = 0;
    // Made after the window, so it is destroyed first, while its place still exists.
    WebPanelLoader loader(place, path, [&statusTexts](const QString&) { ++statusTexts; });
    QSignalSpy tried(&loader, &WebPanelLoader::loadTried);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    loader.request();
    // wait() heeds just signals that come after it is called, so this also needs the try to happen
    // on a later turn and not inside request().
    QVERIFY(tried.wait(5000));
    QVERIFY(!loader.hasPanel());
    QVERIFY(!loader.errorString().isEmpty());
    // Later requests are dropped quietly, and nothing is loaded again.
    loader.request();
    loader.request();
    // Gives a second load, if one had been queued, the time to show up in the count below.
    QTest::qWait(50);
    QCOMPARE(tried.count(), 1);
    QCOMPARE(statusTexts, 0);
    // A failed load must not leave a half-made widget in the place.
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
    // Runs the event loop, so that a try made too early would be caught and not just be pending.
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
    // Waiting for the window ran the event loop, so the load may be over already; wait() would
    // then look for a second signal and time out.
    if (tried.isEmpty())
        QVERIFY(tried.wait(5000));
    QVERIFY(loader.hasPanel());
    // Three requests were made by now, two before the window was shown and one after, and the
    // panel got one.
    QCOMPARE(texts, QStringList {QStringLiteral("request")});
    QTest::qWait(50);
    QCOMPARE(tried.count(), 1);
    // From then on each request reaches the panel.
    loader.request();
    // No event loop runs in between: with the panel there, the request goes straight through to
    // it.
    QCOMPARE(texts.size(), 2);
    qunsetenv("QTWEBENGINEPROCESS_PATH");
}

void TestWebPanelLoader::engineSetUpNotesAloneAreDropped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passedOn");
    QTest::newRow("no sandbox, as root") << "info"
                                         << "Sandboxing disabled by user." << false;
    QTest::newRow("no OpenGL, as asked") << "warning"
                                         << "No suitable graphics backend found" << false;
    // The line end must not save the note from being dropped.
    QTest::newRow("the same with a line end") << "warning"
                                              << "No suitable graphics backend found\n"
                                              << false;
    // Starts with the very words of a dropped note, so matching the beginning alone would lose it.
    QTest::newRow("another warning") << "warning"
                                     << "No suitable graphics backend found for the GPU process" << true;
    QTest::newRow("a real error") << "critical"
                                  << "Render process exited with code 139" << true;
    // The wording of a dropped note, but logged under a named category, so the text by itself must
    // not decide.
    QTest::newRow("the text in a category of its own") << "category"
                                                       << "Sandboxing disabled by user." << true;
}

void TestWebPanelLoader::engineSetUpNotesAloneAreDropped()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(bool, passedOn);
    qputenv("QTWEBENGINEPROCESS_PATH",
            QFile::exists(QStringLiteral("/usr/bin/true")) ? "/usr/bin/true" : "/bin/true");
    // Set before the module is loaded, so that what is still passed on after the load arrives in
    // recordMessage.
    const QtMessageHandler testsHandler = qInstallMessageHandler(recordMessage);
    {
        QWidget window;
        QWidget* place = new QWidget(&window);
        WebPanelLoader loader(place, QStringLiteral(FAKE_WEBPANEL_MODULE), [](const QString&) {});
        QSignalSpy tried(&loader, &WebPanelLoader::loadTried);
        loader.request();
        window.show();
        if (tried.isEmpty())
            QVERIFY(tried.wait(5000));
        QVERIFY(loader.hasPanel());
        // Messages logged during the load are not what is tested.
        s_passedOn.clear();
        // Held in a variable because the log calls below take a bare pointer into it.
        const QByteArray bytes = text.toUtf8();
        if (kind == QLatin1String("info"))
            qInfo("%s", bytes.constData());
        else if (kind == QLatin1String("warning"))
            qWarning("%s", bytes.constData());
        else if (kind == QLatin1String("critical"))
            qCritical("%s", bytes.constData());
        else
            qCWarning(engineCategory, "%s", bytes.constData());
    }
    // Put back after the inner scope has destroyed the loader, and before the checks, so that
    // their output goes to the test's own handler.
    qInstallMessageHandler(testsHandler);
    qunsetenv("QTWEBENGINEPROCESS_PATH");
    QCOMPARE(s_passedOn.size(), passedOn ? 1 : 0);
    if (passedOn)
        QVERIFY(s_passedOn.first().endsWith(text));
}

// The tests make widgets, which need a full QApplication.
QTEST_MAIN(TestWebPanelLoader)
#include "tst_webpanelloader.moc"

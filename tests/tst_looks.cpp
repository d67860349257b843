/*
 * Shows one window per data row and checks that the picture grabbed from it has the window's pixel
 * ratio and the size that follows from it. The main window and its session are set up in every
 * row, because some dialogs are built from them; the statistics window reads a second session on a
 * scripted platform. The application's palette is changed for the row and put back at its end.
 */
#include "ScriptedPlatform.h"
#include "StateFileBytes.h"
#include "TempWorkDir.h"
#include "core/AccountSession.h"
#include "statistics/AccountStatisticsSource.h"
#include "statistics/StatisticsWindow.h"
#include "windows/AboutDialog.h"
#include "windows/HelpWindow.h"
#include "windows/MainWindow.h"
#include "windows/NewCardDialog.h"
#include "windows/SettingsDialog.h"

#include <QApplication>
#include <QDir>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <functional>
#include <memory>

// Every window in a light and a dark palette, at the scale this run's screen has (the test runs at 1 and
// at 2): drawn at the screen's own pixels, and kept as screenshots to look at.
class TestLooks : public QObject
{
    Q_OBJECT

private slots:
    void everyWindow_data();
    void everyWindow();
};

namespace {

// The constructor derives a full set of colours from the button and window colours; the calls
// after it replace single roles, in the disabled state too.
QPalette darkPalette()
{
    QPalette dark(QColor(53, 53, 53), QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

} // namespace

// Six windows in two palettes make twelve rows. A name that everyWindow() does not compare with
// would show the main window, as "main" does.
void TestLooks::everyWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("dark");
    for (const char* window : {"main", "new-card", "about", "settings", "statistics", "help"}) {
        QTest::addRow("%s, light", window) << QString::fromLatin1(window) << false;
        QTest::addRow("%s, dark", window) << QString::fromLatin1(window) << true;
    }
}

void TestLooks::everyWindow()
{
    QFETCH(QString, window);
    QFETCH(bool, dark);
    TempWorkDir dir;
    // Set before the palette, because the light rows ask the current style for its standard one.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    // Also runs when a check returns early. Declared before the windows, it restores the palette
    // after they are destroyed.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });

    // 12 hours, 34 minutes and 56 seconds left and two dated entries, put in place before the
    // session starts.
    QVERIFY(putFile(" 12  34  56 \r\n01.12.26- 1:02:03|02.12.26- 0:45:00|\r\n"));
    MainWindow main(false);
    main.session().networkProbe()->replaceQuery([] { return false; });
    main.assumeTray(true);
    QVERIFY(main.session().start());
    ScriptedPlatform platform;
    AccountSession wired(platform);
    AccountStatisticsSource statisticsSource(wired.account(), wired.recorder());
    // Declared after the main window and the statistics source, so the shown window is destroyed
    // before what it was built from.
    std::unique_ptr<QWidget> shown;
    if (window == QLatin1String("new-card"))
        shown = std::make_unique<NewCardDialog>(main.session().account(), main);
    else if (window == QLatin1String("about"))
        shown = std::make_unique<AboutDialog>(QStringLiteral("О программе"));
    else if (window == QLatin1String("settings"))
        shown = std::make_unique<SettingsDialog>(main.session().account().preferences());
    else if (window == QLatin1String("statistics"))
        shown = std::make_unique<StatisticsWindow>(statisticsSource);
    else if (window == QLatin1String("help"))
        shown = std::make_unique<HelpWindow>(QFINDTESTDATA("../data/Help.htm"));
    QWidget* target = shown ? shown.get() : &main;
    // The unique_ptr owns the window; deleting itself on close would leave that pointer dangling.
    if (shown)
        shown->setAttribute(Qt::WA_DeleteOnClose, false);
    target->show();
    QVERIFY(QTest::qWaitForWindowExposed(target));
    QTest::qWait(50);

    const QPixmap picture = target->grab();
    const qreal scale = target->devicePixelRatioF();
    QCOMPARE(picture.devicePixelRatio(), scale);
    // A pixmap's size is in device pixels: a window of 400 by 300 gives 800 by 600 at scale 2.
    QCOMPARE(picture.size(), (QSizeF(target->size()) * scale).toSize());
    const QString shots = qEnvironmentVariable("QUELLORA_SHOTS");
    if (!shots.isEmpty()) {
        QVERIFY(QDir().mkpath(shots));
        // For example "about-scale2-dark.png"; the scale keeps runs at different scales from
        // overwriting each other's pictures.
        const QString name = QStringLiteral("%1-scale%2-%3.png")
                                 .arg(window, QString::number(scale),
                                      dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(picture.save(QDir(shots).filePath(name)));
    }
}

QTEST_MAIN(TestLooks)
#include "tst_looks.moc"

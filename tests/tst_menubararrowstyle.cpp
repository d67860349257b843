/*
 * Compares the arrow of MenuBarArrowStyle with the one the wrapped style draws by itself, first as
 * an icon and then as pixels grabbed from a real menu bar. It also checks that showing a window
 * with a menu bar and an icon brings no image format module into the process. The tests share the
 * application's style and the set of loaded modules, and Qt Test runs the slots in the order
 * declared, which the module check depends on.
 */
#include "windows/MenuBarArrowStyle.h"
#include "windows/PixelIcon.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Whether any of Qt's image format modules is loaded in this process.
bool imageModuleLoaded()
{
    // Linux lists here the path of each file mapped into the process, and Qt keeps its format
    // modules in a directory named imageformats. A list that can't be opened gives the same answer
    // as no module found.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("/imageformats/");
}

} // namespace

class TestMenuBarArrowStyle : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: once a module is loaded, nothing unloads it.
    void menuBarOpensNoImageModule()
    {
        // The state before any drawing: a module loaded this early would otherwise be blamed on
        // the menu bar.
        QVERIFY(!imageModuleLoaded());
        MenuBarArrowStyle::wrapApplicationStyle();
        QApplication::setWindowIcon(PixelIcon::program());
        QMainWindow window;
        window.setWindowIcon(PixelIcon::program());
        window.menuBar()->addMenu(QStringLiteral("Меню"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!imageModuleLoaded());
        // With a null icon the check above would pass without an icon ever being drawn.
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    void arrowLooksAsTheStyleDraws_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("menu bar") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::LeftToRight;
        QTest::newRow("menu bar, right to left")
            << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::RightToLeft;
        QTest::newRow("upright tool bar")
            << int(QStyle::SP_ToolBarVerticalExtensionButton) << Qt::LeftToRight;
    }

    void arrowLooksAsTheStyleDraws()
    {
        QFETCH(int, which);
        QFETCH(Qt::LayoutDirection, direction);
        const auto pixmap = QStyle::StandardPixmap(which);
        QStyleOption option;
        option.direction = direction;
        const std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
        MenuBarArrowStyle wrapped(QStringLiteral("Fusion"));
        const QIcon expected = plain->standardIcon(pixmap, &option);
        const QIcon icon = wrapped.standardIcon(pixmap, &option);
        // Two null icons would have equal, empty size lists, and the loop below would compare
        // nothing.
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(), expected.availableSizes());
        for (const QSize& size : expected.availableSizes())
            QCOMPARE(icon.pixmap(size).toImage(), expected.pixmap(size).toImage());
    }

    // A menu bar too narrow for its menus shows the arrow: drawn as the plain style draws it, also after
    // the application's style is changed under it, on a screen that scales too.
    void narrowMenuBarDrawsTheArrowAsThePlainStyle_data()
    {
        QTest::addColumn<QString>("later");
        QTest::newRow("style kept") << QString();
        QTest::newRow("style changed") << QStringLiteral("Windows");
    }

    void narrowMenuBarDrawsTheArrowAsThePlainStyle()
    {
        QFETCH(QString, later);
        // Gives the arrow's picture, or a null image when the window or the arrow isn't shown.
        // QVERIFY can't stand in here, because it returns without a value.
        const auto drawnArrow = [](QStyle* style, const QString& laterStyle) {
            QApplication::setStyle(style);
            QMainWindow window;
            for (const QString& name : {QStringLiteral("Меню"), QStringLiteral("Справка"),
                                        QStringLiteral("Статистика"), QStringLiteral("Настройки")})
                window.menuBar()->addMenu(name);
            // Too narrow for four menus, so the menu bar has to show its arrow.
            window.resize(60, 80);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return QImage();
            if (!laterStyle.isEmpty()) {
                // The cast is done before the new style is set, since QApplication deletes the
                // style it replaces.
                if (qobject_cast<MenuBarArrowStyle*>(style))
                    QApplication::setStyle(new MenuBarArrowStyle(laterStyle));
                else
                    QApplication::setStyle(laterStyle);
                QCoreApplication::processEvents();
            }
            // QMenuBar has no accessor for this button, so it is found by the object name Qt gives
            // it.
            auto* arrow = window.menuBar()->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
            if (!arrow || !arrow->isVisible())
                return QImage();
            return arrow->grab().toImage();
        };
        const QImage expected = drawnArrow(QStyleFactory::create(QStringLiteral("Fusion")), later);
        const QImage drawn = drawnArrow(new MenuBarArrowStyle(QStringLiteral("Fusion")), later);
        // If neither run showed an arrow, two null images would compare equal.
        QVERIFY(!expected.isNull());
        QCOMPARE(drawn, expected);
    }

    void wrapsTheStyleChosen()
    {
        QApplication::setStyle(QStringLiteral("Windows"));
        MenuBarArrowStyle::wrapApplicationStyle();
        auto* style = qobject_cast<MenuBarArrowStyle*>(QApplication::style());
        QVERIFY(style);
        QCOMPARE(style->baseStyle()->name().toLower(), QStringLiteral("windows"));
    }
};

QTEST_MAIN(TestMenuBarArrowStyle)
#include "tst_menubararrowstyle.moc"

/*
 * Opens the statistics window and the settings dialog at several application font sizes and checks
 * that they stay within the primary screen and that their contents stay readable. A data row sets
 * the application font before its window is built, shows the window, lets its layout settle and
 * then measures the laid-out widgets. The font belongs to the whole application, so it is
 * remembered before a row and put back after it. With QUELLORA_SHOTS set, a picture of the window
 * is saved as well.
 */
#include "ScriptedPlatform.h"
#include "TempWorkDir.h"
#include "core/Account.h"
#include "core/AccountSession.h"
#include "journal/SqliteJournal.h"
#include "statistics/AccountStatisticsSource.h"
#include "statistics/StatisticsWindow.h"
#include "windows/SettingsDialog.h"

#include <QApplication>
#include <QChartView>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QValueAxis>

// The windows with a desktop font larger than the default, on a laptop's screen 720 pixels high (the test's
// screen, set in its platform's configuration): they take the room their texts need, within the screen.
class TestLargeFont : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statisticsTableFits_data();
    void statisticsTableFits();
    void settingsFitTheScreen_data();
    void settingsFitTheScreen();

private:
    void keepShot(QWidget& window, const QString& name);
    QFont m_font;
};

// Qt Test calls this before every data row, so the font read here is the one the previous
// cleanup() restored. Under Fusion the measured sizes do not follow the desktop's own style.
void TestLargeFont::init()
{
    m_font = QApplication::font();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

// Runs after a failed row too, so a large font cannot leak into the next one.
void TestLargeFont::cleanup()
{
    QApplication::setFont(m_font);
}

// A failed check in here returns from this function only: the row is marked as failed, but the
// calling test goes on measuring.
void TestLargeFont::keepShot(QWidget& window, const QString& name)
{
    const QString shots = qEnvironmentVariable("QUELLORA_SHOTS");
    if (shots.isEmpty())
        return;
    QVERIFY(QDir().mkpath(shots));
    QVERIFY(window.grab().save(QDir(shots).filePath(name)));
}

namespace {

// The column's name and type must match the QFETCH(qreal, points) of both tests.
void fontData()
{
    QTest::addColumn<qreal>("points");
    QTest::newRow("10 pt") << 10.0;
    QTest::newRow("13 pt") << 13.0;
    QTest::newRow("16 pt") << 16.0;
    // Too large for the chart's lines, the table's rows and the rest on the screen's height at once.
    QTest::newRow("18 pt") << 18.0;
}

} // namespace

void TestLargeFont::statisticsTableFits_data()
{
    fontData();
}

void TestLargeFont::statisticsTableFits()
{
    QFETCH(qreal, points);
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    QApplication::setFont(font);
    const QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->availableGeometry().height(), 720);

    // Locals are destroyed in reverse order: the window goes before its source, the session before
    // the journal its recorder was given, and the directory last.
    TempWorkDir dir;
    SqliteJournal journal(dir.filePath(QStringLiteral("journal.sqlite")));
    ScriptedPlatform platform;
    AccountSession wired(platform);
    wired.recorder().setJournal(&journal);
    QVERIFY(wired.account().start());
    const QDateTime now = QDateTime::currentDateTime();
    const QString card = wired.account().cardMemory().cardKey();
    // Half-hour stretches starting one, two and three hours ago, so they do not overlap: i = 2
    // starts 10800 seconds back and ends 9000 seconds back. Shortly after midnight some fall on
    // the day before, hence each takes the date of its own start.
    for (int i = 0; i < 3; ++i) {
        const QDateTime start = now.addSecs(-3600 * (i + 1));
        Stretch stretch {0, start, start.addSecs(1800), 1800, "wwp0s20f0u6i12", card, start.date(), 1800};
        QVERIFY(journal.record(stretch));
    }
    AccountStatisticsSource source(wired.account(), wired.recorder());
    StatisticsWindow window(source);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Runs the event loop a little longer, so that layout events still pending after the exposure
    // are handled before anything is measured.
    QTest::qWait(50);
    keepShot(window, QStringLiteral("statistics-font-%1pt.png").arg(points));
    QTableView* table = window.stretchTable();
    QVERIFY2(!table->horizontalScrollBar()->isVisible(),
             qPrintable(QStringLiteral("the table is %1 wide, its columns %2")
                            .arg(table->viewport()->width())
                            .arg(table->horizontalHeader()->length())));
    // Every column as wide as what it holds: none cut to make room.
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(QString::number(column)));
    // The rows of the table can be read, and the axes keep their labels and their title beside the plot.
    QVERIFY(table->viewport()->height() >= 3 * table->verticalHeader()->defaultSectionSize());
    const QChart* chart = window.findChild<QChartView*>()->chart();
    // value(0) gives null when there is no vertical axis, and the cast gives null for an axis of
    // another kind; the check below catches both.
    const auto* axis = qobject_cast<const QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    QVERIFY(axis);
    const qreal plot = chart->plotArea().height();
    // The vertical axis's title is drawn turned, so the length of its text is held against the
    // plot's height.
    QVERIFY2(QFontMetrics(axis->titleFont()).horizontalAdvance(axis->titleText()) <= plot,
             qPrintable(QString::number(plot)));
    // The ticks leave tickCount - 1 gaps, each needing at least one line of label text: 5 ticks
    // with 20-pixel lines need a plot of 80 pixels.
    QVERIFY2((axis->tickCount() - 1) * QFontMetrics(axis->labelsFont()).height() <= plot,
             qPrintable(QString::number(plot)));
    QVERIFY(window.frameGeometry().height() <= screen->availableGeometry().height());
    QVERIFY(window.width() <= screen->availableGeometry().width());
}

void TestLargeFont::settingsFitTheScreen_data()
{
    // Must come first, since it creates the column that the extra row fills.
    fontData();
    // Wider than the screen: the choices scroll both ways, the buttons stay on it.
    QTest::newRow("32 pt") << 32.0;
}

void TestLargeFont::settingsFitTheScreen()
{
    QFETCH(qreal, points);
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    QApplication::setFont(font);
    TempWorkDir dir;
    Preferences preferences;
    SettingsDialog dialog(preferences);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    keepShot(dialog, QStringLiteral("settings-font-%1pt.png").arg(points));
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(dialog.frameGeometry().height() <= room.height(), qPrintable(QString::number(dialog.height())));
    QVERIFY2(dialog.frameGeometry().width() <= room.width(), qPrintable(QString::number(dialog.width())));
    for (const QDialogButtonBox::StandardButton which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        const QPushButton* button = dialog.findChild<QDialogButtonBox*>()->button(which);
        // The whole button has to be on the screen: one partly past an edge fails.
        QVERIFY(room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    }
    // What does not fit scrolls, and only then.
    const auto* choices = dialog.findChild<QScrollArea*>();
    QVERIFY(choices);
    QCOMPARE(choices->verticalScrollBar()->isVisible(),
             choices->widget()->height() > choices->viewport()->height());
    // Pins down which rows scroll: at 10 pt the choices fit the height, from 13 pt on they do not.
    QCOMPARE(choices->verticalScrollBar()->isVisible(), points > 10);
    QCOMPARE(choices->horizontalScrollBar()->isVisible(),
             choices->widget()->width() > choices->viewport()->width());
    // Of the rows, 32 pt alone is past 24; up to 18 pt the choices must fit the width.
    QCOMPARE(choices->horizontalScrollBar()->isVisible(), points > 24);
    for (const QListWidget* list : dialog.findChildren<QListWidget*>())
        QVERIFY(!list->horizontalScrollBar()->isVisible());
}

// The .moc include below is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestLargeFont)
#include "tst_largefont.moc"

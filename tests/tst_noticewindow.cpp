#include "shell/NoticeWindow.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

// The program's own notice on the screens it may meet: the test runs on the offscreen platform's screen
// of 800 by 600 and, at twice the scale, on one of 640 by 480, which leaves it 320 pixels of width.
class TestNoticeWindow : public QObject
{
    Q_OBJECT

private slots:
    void staysOnTheScreen_data();
    void staysOnTheScreen();
};

void TestNoticeWindow::staysOnTheScreen_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("summary alone") << QStringLiteral("Осталась 1 минута") << QString();
    QTest::newRow("card out") << QStringLiteral("Время на карточке истекло.")
                              << QStringLiteral(
                                     "На карте не осталось времени. Введите новую карту: Меню → Новая "
                                     "карта.");
}

void TestNoticeWindow::staysOnTheScreen()
{
    QFETCH(QString, summary);
    QFETCH(QString, body);
    NoticeWindow notice(nullptr);
    notice.tell(summary, body);
    QVERIFY(QTest::qWaitForWindowExposed(&notice));
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(room.contains(notice.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                            .arg(notice.x())
                            .arg(notice.y())
                            .arg(notice.width())
                            .arg(notice.height())
                            .arg(room.width())
                            .arg(room.height())));
    // At the top right corner, as notification services show theirs.
    QVERIFY(notice.geometry().right() > room.center().x());
    QVERIFY(notice.y() < room.center().y());
}

QTEST_MAIN(TestNoticeWindow)
#include "tst_noticewindow.moc"

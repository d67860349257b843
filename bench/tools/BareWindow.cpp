// The yardstick for the main window's start: a bare Qt widgets window with the same flags, a list and a
// tray icon, and nothing else. Its first argument is the number of rows to fill the list with.
#include <QApplication>
#include <QIcon>
#include <QListWidget>
#include <QMainWindow>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 0;
    QMainWindow window(nullptr,
                       Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral(" 0:00:00 Остаток: 900:00:00"));
    auto* list = new QListWidget(&window);
    list->setUniformItemSizes(true);
    list->addItem(QStringLiteral("Дата:       Время:"));
    for (int i = 0; i < rows; ++i)
        list->addItem(QStringLiteral("01.01.20- %1:%2:%3")
                          .arg(i % 5)
                          .arg(i % 60, 2, 10, QLatin1Char('0'))
                          .arg(i % 37, 2, 10, QLatin1Char('0')));
    window.setCentralWidget(list);
    window.setGeometry(4, 220, 405, 237);
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    QIcon icon(picture);
    if (qEnvironmentVariableIsSet("BARE_ICON"))
        icon = QIcon(qEnvironmentVariable("BARE_ICON"));
    window.setWindowIcon(icon);
    QSystemTrayIcon tray {icon};
    // With BARE_TICK set, a timer that fires once a second and does nothing: the yardstick of an idle
    // program that polls.
    QTimer tick;
    tick.setInterval(1000);
    if (qEnvironmentVariableIsSet("BARE_TICK"))
        tick.start();
    // With BARE_CAPTION set too, each tick counts a second as the program does online: the caption and
    // the tray's tip get the new time, the yardstick of an idle program that counts.
    int counted = 0;
    if (qEnvironmentVariableIsSet("BARE_CAPTION"))
        QObject::connect(&tick, &QTimer::timeout, &window, [&] {
            ++counted;
            const int left = 900 * 3600 - counted;
            const QString caption = QStringLiteral(" %1:%2:%3 Остаток: %4:%5:%6")
                                        .arg(counted / 3600)
                                        .arg(counted / 60 % 60, 2, 10, QLatin1Char('0'))
                                        .arg(counted % 60, 2, 10, QLatin1Char('0'))
                                        .arg(left / 3600)
                                        .arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
                                        .arg(left % 60, 2, 10, QLatin1Char('0'));
            window.setWindowTitle(caption);
            tray.setToolTip(caption);
        });
    window.show();
    tray.show();
    return app.exec();
}

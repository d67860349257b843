#pragma once

#include <QWidget>

class QLabel;

// A critical notice in a small window of the program's own, where nothing else would show it: no
// notification service, no tray with balloons and no panel that shows the status item. It stays until it
// is clicked, takes no focus from what the user is doing and has no taskbar button.
class NoticeWindow : public QWidget
{
    Q_OBJECT

public:
    // On X the notice stands at the screen's top right corner by itself. A Wayland compositor gives the
    // focus to every window of its own; there the notice is a pop-up of mainWindow, at its top right
    // corner, and goes with it.
    explicit NoticeWindow(QWidget* mainWindow);

    // Shows the notice, in place of one already shown.
    void tell(const QString& summary, const QString& body);

signals:
    // A click of the left button; any click takes the notice away.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QLabel* m_summary;
    QLabel* m_body;
};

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
    explicit NoticeWindow(QWidget* parent = nullptr);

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

#pragma once

#include <QWidget>

class QTextBrowser;

// The help page in a window of the program's own, for a desktop that cannot open it. A window that holds
// the page rather than the page as a window: a screen reader meets a window named by its title, and the
// page's text inside it.
class HelpWindow : public QWidget
{
    Q_OBJECT

public:
    explicit HelpWindow(const QString& page, QWidget* parent = nullptr);

    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser;
};

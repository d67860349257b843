#pragma once

#include <QTextBrowser>

// The help page in a window of the program's own, for a desktop that cannot open it.
class HelpWindow : public QTextBrowser
{
    Q_OBJECT

public:
    explicit HelpWindow(const QString& page, QWidget* parent = nullptr);
};

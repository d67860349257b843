#include "HelpWindow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QUrl>

HelpWindow::HelpWindow(const QString& page, QWidget* parent)
    : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Справка"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Links out of the page go to the desktop, where there is one; the page itself never leaves.
    setOpenExternalLinks(true);
    setSource(QUrl::fromLocalFile(page));
    resize(640, 520);
    // A window that only shows a page closes from the keyboard as a browser's tab does.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
}

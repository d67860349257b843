#include "HelpWindow.h"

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
}

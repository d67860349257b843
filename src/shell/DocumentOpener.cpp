#include "DocumentOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QWidget>

bool DocumentOpener::open(const QString& target, QWidget* busyWindow)
{
    if (busyWindow)
        busyWindow->setCursor(Qt::WaitCursor);
    // A path of the program's own files is a local file; anything else is an address as it stands, even
    // one that the strict rules of addresses would refuse: the desktop's opener decides what it makes of it.
    const QUrl url
        = QDir::isAbsolutePath(target) ? QUrl::fromLocalFile(target) : QUrl(target, QUrl::TolerantMode);
    const bool opened = QDesktopServices::openUrl(url);
    if (busyWindow)
        busyWindow->unsetCursor();
    return opened;
}

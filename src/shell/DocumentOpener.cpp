#include "DocumentOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QWidget>

void DocumentOpener::open(const QString& target, QWidget* busyWindow)
{
    if (busyWindow)
        busyWindow->setCursor(Qt::BusyCursor);
    // A path of the program's own files is a local file; anything else is an address as it stands.
    const QUrl url
        = QDir::isAbsolutePath(target) ? QUrl::fromLocalFile(target) : QUrl(target, QUrl::StrictMode);
    if (url.isValid())
        QDesktopServices::openUrl(url);
    if (busyWindow)
        busyWindow->unsetCursor();
}

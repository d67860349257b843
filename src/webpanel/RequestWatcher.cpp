#include "RequestWatcher.h"

void RequestWatcher::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")
        && scheme != QLatin1String("data")) {
        info.block(true);
        return;
    }
    // Queued, so that the status check runs on the window's thread whichever thread asks.
    QMetaObject::invokeMethod(
        this, [this, address = url.toString()] { emit requested(address); }, Qt::QueuedConnection);
}

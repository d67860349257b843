#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Sees every request the panel's pages make: reports its address and lets only web addresses through.
class RequestWatcher : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

signals:
    void requested(const QString& address);
};

#pragma once

#include "WebPanelFactory.h"

#include <QObject>

// The entry of the web panel's module.
class WebPanelPlugin : public QObject, public WebPanelFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebPanelFactory_iid)
    Q_INTERFACES(WebPanelFactory)

public:
    WebPanel* createPanel(QWidget* place, StatusText statusText) override;
};

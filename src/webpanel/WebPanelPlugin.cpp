#include "WebPanelPlugin.h"

#include "BrowserPanel.h"

WebPanel* WebPanelPlugin::createPanel(QWidget* place, StatusText statusText)
{
    return new BrowserPanel(place, std::move(statusText));
}

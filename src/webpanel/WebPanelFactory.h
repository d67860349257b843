#pragma once

#include <QtPlugin>

#include <functional>

class QString;
class QWidget;
class WebPanel;

// What the web panel's module offers the program. The module carries the web engine, which is the
// heaviest part of the program, so the program loads it only once its main window is on the screen.
class WebPanelFactory
{
public:
    using StatusText = std::function<void(const QString& text)>;

    virtual ~WebPanelFactory() = default;

    // A panel that fills place and calls statusText with each status text; owned by the caller.
    virtual WebPanel* createPanel(QWidget* place, StatusText statusText) = 0;
};

#define WebPanelFactory_iid "org.example.quellora.WebPanelFactory/1"
Q_DECLARE_INTERFACE(WebPanelFactory, WebPanelFactory_iid)

#pragma once

#include "WebPanelFactory.h"

#include <QObject>
#include <QPluginLoader>

#include <memory>

class QThread;
class QWidget;
class WebPanel;

// Stands for the web panel until its module is loaded, and loads it once the window that holds the
// panel has first been drawn. A module that cannot be loaded leaves the panel empty; requests are then
// dropped and everything else goes on.
class WebPanelLoader : public QObject
{
    Q_OBJECT

public:
    // modulePath: the module's file; statusText gets every status text of the loaded panel.
    WebPanelLoader(QWidget* place, QString modulePath, WebPanelFactory::StatusText statusText,
                   QObject* parent = nullptr);
    ~WebPanelLoader() override;

    // The module's file in the folder "modules" beside the executable.
    static QString defaultModulePath();
    // The descriptors that must be free under the process's limit for the web engine to start.
    static constexpr int engineDescriptors = 64;

    // Loads the page; the first request also loads the module, once the window is on the screen.
    void request();

    // Whether the module was loaded and made its panel.
    bool hasPanel() const { return m_panel != nullptr; }
    // Why the module could not be loaded, once it was tried.
    QString errorString() const { return m_error; }

signals:
    // The module was tried: loaded or not.
    void loadTried();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadWhenShown();
    void load();
    void makePanel();

    QWidget* m_place;
    QString m_modulePath;
    WebPanelFactory::StatusText m_statusText;
    QPluginLoader m_loader;
    // Opens the module off the GUI thread; m_openedHandle is its own hold on it, or null.
    QThread* m_opener = nullptr;
    void* m_openedHandle = nullptr;
    std::unique_ptr<WebPanel> m_panel;
    QString m_error;
    bool m_choseWaylandOpenGl = false;
    bool m_requested = false;
    bool m_tried = false;
};

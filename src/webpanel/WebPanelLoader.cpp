#include "WebPanelLoader.h"

#include "WebPanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QOpenGLWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

WebPanelLoader::WebPanelLoader(QWidget* place, QString modulePath, WebPanelFactory::StatusText statusText,
                               QObject* parent)
    : QObject(parent)
    , m_place(place)
    , m_modulePath(std::move(modulePath))
    , m_statusText(std::move(statusText))
{
    // The web view draws through OpenGL, and a window that gains such a child after it is shown is made
    // anew, which the desktop sees as a window closed and opened again. A hidden child of that kind, in
    // place before the first show, gives the window the right kind of surface from the start.
    auto* surfaceKind = new QOpenGLWidget(m_place);
    surfaceKind->setObjectName(QStringLiteral("surfaceKind"));
    surfaceKind->hide();
}

WebPanelLoader::~WebPanelLoader()
{
    // The panel's code lives in the module: the panel goes first.
    m_panel.reset();
}

QString WebPanelLoader::defaultModulePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quellora-webpanel.so"));
}

void WebPanelLoader::request()
{
    if (m_panel) {
        m_panel->request();
        return;
    }
    // Until the module is there, the load itself makes the first request; a module that failed drops them.
    if (m_requested)
        return;
    m_requested = true;
    loadWhenShown();
}

void WebPanelLoader::loadWhenShown()
{
    QWidget* window = m_place->window();
    QWindow* handle = window->windowHandle();
    if (handle && handle->isExposed()) {
        QTimer::singleShot(0, this, &WebPanelLoader::load);
        return;
    }
    // The window is not on the screen yet: its first exposure starts the load. A window that is never
    // exposed (hidden at once) still gets its panel, a little later.
    window->installEventFilter(this);
    if (handle)
        handle->installEventFilter(this);
    QTimer::singleShot(2000, this, &WebPanelLoader::load);
}

bool WebPanelLoader::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_tried) {
        if (event->type() == QEvent::Show && watched == m_place->window()) {
            if (QWindow* handle = m_place->window()->windowHandle())
                handle->installEventFilter(this);
        } else if (event->type() == QEvent::Expose && qobject_cast<QWindow*>(watched)
                   && static_cast<QWindow*>(watched)->isExposed()) {
            QTimer::singleShot(0, this, &WebPanelLoader::load);
        }
    }
    return QObject::eventFilter(watched, event);
}

void WebPanelLoader::load()
{
    if (m_tried)
        return;
    m_tried = true;
    m_place->window()->removeEventFilter(this);
    if (QWindow* handle = m_place->window()->windowHandle())
        handle->removeEventFilter(this);

    m_loader.setFileName(m_modulePath);
    auto* factory = qobject_cast<WebPanelFactory*>(m_loader.instance());
    if (!factory) {
        m_error = m_loader.isLoaded() ? QStringLiteral("not a web panel module") : m_loader.errorString();
        std::fprintf(stderr, "quellora: the web panel stays empty: %s\n", qPrintable(m_error));
    } else {
        m_panel.reset(factory->createPanel(m_place, m_statusText));
        m_panel->request();
    }
    emit loadTried();
}

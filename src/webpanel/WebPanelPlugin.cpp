#include "WebPanelPlugin.h"

#include "BrowserPanel.h"

#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QQuickWindow>

// Qt's own setter of the context that the web engine shares its textures through. Qt makes that
// context while the application starts when asked to (Qt::AA_ShareOpenGLContexts), which sets up
// OpenGL before the first window can be shown; the web engine needs it only once it runs, so it is
// made here, just before.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

void ensureShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext;
    context->create();
    qt_gl_set_global_share_context(context);
}

} // namespace

WebPanel* WebPanelPlugin::createPanel(QWidget* place, StatusText statusText)
{
    // The engine describes its set-up on every start; the program's output is no place for it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    ensureShareContext();
    // Drawn in software: a view drawn through OpenGL would make the window that holds it anew when it
    // arrives, which the desktop sees as a window closed and opened again.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return new BrowserPanel(place, std::move(statusText));
}

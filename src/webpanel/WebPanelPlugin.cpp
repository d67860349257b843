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

// The variables through which the display's plugins are told which OpenGL they use, on X11 and on
// Wayland; each is read once, when OpenGL is first asked for.
constexpr const char* openGlChoices[] = {"QT_XCB_GL_INTEGRATION", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"};

constexpr const char* chromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";

bool openGlChosenAlready()
{
    for (const char* name : openGlChoices)
        if (qEnvironmentVariableIsSet(name))
            return true;
    return QOpenGLContext::globalShareContext() != nullptr;
}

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
    // Drawn in software: a view drawn through OpenGL would make the window that holds it anew when it
    // arrives, which the desktop sees as a window closed and opened again.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (openGlChosenAlready()) {
        // The user's choice, or OpenGL already in use: the engine gets it as it expects it.
        ensureShareContext();
        return new BrowserPanel(place, std::move(statusText));
    }
    // The page is a plain page and the view draws in software; nothing else in the program uses OpenGL.
    // The engine, though, asks the display's plugin for OpenGL as it starts, which loads the whole
    // driver stack (with a software driver, LLVM and a thread per core) only to leave it unused. Told
    // that there is none, the plugin loads nothing, and the engine composites in software. The choice
    // is kept only while the engine starts, which is when the plugin reads it: programs started later
    // (the browser for a link, help) do not inherit it.
    for (const char* name : openGlChoices)
        qputenv(name, "none");
    // The engine starts two helper processes as it starts and waits for both: one for the pages, and one
    // for helpers that run without a sandbox, which this panel never needs (the engine starts such a
    // helper directly where one is needed). One fewer process to wait for and to keep. The engine's own
    // log (in English, of its processes' teardown at the end) is kept to what ends it. Flags the user
    // gives the engine are the user's: then none are added.
    const bool ownFlags = !qEnvironmentVariableIsSet(chromiumFlags);
    if (ownFlags)
        qputenv(chromiumFlags, "--no-unsandboxed-zygote --log-level=3");
    auto* panel = new BrowserPanel(place, std::move(statusText));
    for (const char* name : openGlChoices)
        qunsetenv(name);
    if (ownFlags)
        qunsetenv(chromiumFlags);
    return panel;
}

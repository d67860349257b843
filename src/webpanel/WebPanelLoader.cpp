#include "WebPanelLoader.h"

#include "WebPanel.h"
#include "platform/ErrorCause.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>

namespace {

QtMessageHandler s_previousHandler = nullptr;

constexpr const char* waylandOpenGl = "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION";

void dropLoadAdvice(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")))
        return;
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

// Qt's complaint, on Wayland, that the "none" asked for below is no integration it knows: it is meant so.
void dropNoOpenGlNotice(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("client buffer integration")))
        return;
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

QtMessageHandler s_handlerBeforeEngine = nullptr;

// What the web engine says of its own set-up on every start, in English, about choices the program made
// for it: no sandbox as root, and no OpenGL, since the panel draws in software. Nothing for the user to do.
void dropEngineSetUpNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString text = message.trimmed();
    if (qstrcmp(context.category, "default") == 0
        && (text == QLatin1String("Sandboxing disabled by user.")
            || text == QLatin1String("No suitable graphics backend found")))
        return;
    if (s_handlerBeforeEngine)
        s_handlerBeforeEngine(type, context, message);
}

// Where the web engine will look for its helper process, and whether it can be run; empty when it can.
QString helperProcessProblem()
{
    QString path = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (path.isEmpty())
        path = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))
                   .filePath(QStringLiteral("QtWebEngineProcess"));
    const QFileInfo helper(path);
    if (!helper.exists())
        return WebPanelLoader::tr("нет вспомогательной программы веб-движка: %1").arg(path);
    QFile file(path);
    if (!helper.isFile() || !helper.isExecutable() || !file.open(QIODevice::ReadOnly)
        || file.read(4)
            != QByteArrayLiteral("\x7f"
                                 "ELF"))
        return WebPanelLoader::tr("вспомогательная программа веб-движка %1 не запускается").arg(path);
    return QString();
}

// The descriptors the process may still open under its limit.
qint64 freeDescriptors()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<qint64>::max();
    qint64 open = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(folder))
            open += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(folder);
        // The listing's own.
        --open;
    } else {
        const int last = int(qMin<rlim_t>(limit.rlim_cur, 65536));
        for (int fd = 0; fd < last; ++fd)
            open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    return qint64(limit.rlim_cur) - open;
}

} // namespace

WebPanelLoader::WebPanelLoader(QWidget* place, QString modulePath, WebPanelFactory::StatusText statusText,
                               QObject* parent)
    : QObject(parent)
    , m_place(place)
    , m_modulePath(std::move(modulePath))
    , m_statusText(std::move(statusText))
{
    // On Wayland, Qt sets up OpenGL (the driver stack, with a software driver LLVM) as the first window
    // is shown, to learn whether it may draw the window's frame itself; nothing in the program draws
    // through OpenGL, the panel included. Told there is none, it draws everything in memory shared with
    // the compositor. The variable is read then and only then: it is removed once the window is on the
    // screen, so that nothing the program starts inherits it. A choice of the user's stands.
    if (QGuiApplication::platformName() == QLatin1String("wayland")
        && !qEnvironmentVariableIsSet(waylandOpenGl)) {
        qputenv(waylandOpenGl, "none");
        m_choseWaylandOpenGl = true;
        s_previousHandler = qInstallMessageHandler(dropNoOpenGlNotice);
    }
}

WebPanelLoader::~WebPanelLoader()
{
    // A load under way cannot be stopped; the module it leaves open is closed with it.
    if (m_opener) {
        m_opener->wait();
        delete m_opener;
        if (m_openedHandle)
            dlclose(m_openedHandle);
    }
    // The panel's code lives in the module: the panel goes first.
    m_panel.reset();
}

QString WebPanelLoader::defaultModulePath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("modules/quellora-webpanel.so"));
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
    if (m_choseWaylandOpenGl) {
        qunsetenv(waylandOpenGl);
        qInstallMessageHandler(s_previousHandler);
    }
    m_place->window()->removeEventFilter(this);
    if (QWindow* handle = m_place->window()->windowHandle())
        handle->removeEventFilter(this);

    // The web engine opens some thirty descriptors as it starts (its helper processes' channels, its
    // threads' wake-ups, shared memory) and more for the page, and one that fails ends the whole program
    // (SIGSEGV, SIGTRAP or an abort inside the engine): under a limit that leaves too few, the panel
    // stays empty and the counting goes on.
    const qint64 free = freeDescriptors();
    if (free < engineDescriptors) {
        rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        m_error = tr("свободных дескрипторов файлов %1 при пределе %2, а веб-движку нужно не "
                     "меньше %3 (ulimit -n)")
                      .arg(free)
                      .arg(qulonglong(limit.rlim_cur))
                      .arg(engineDescriptors);
        std::fprintf(stderr, "%s",
                     qPrintable(tr("quellora: веб-панель останется пустой: %1\n").arg(m_error)));
        emit loadTried();
        return;
    }
    // Without its helper process the web engine ends the whole program as it starts: the panel then
    // stays empty instead.
    const QString helperProblem = helperProcessProblem();
    if (!helperProblem.isEmpty()) {
        m_error = helperProblem;
        std::fprintf(stderr, "%s",
                     qPrintable(tr("quellora: веб-панель останется пустой: %1\n").arg(m_error)));
        emit loadTried();
        return;
    }
    // The engine asks, as it loads, for a set-up that it only needs when it is loaded with the program;
    // made by the module itself, that set-up is in place before it is used.
    s_previousHandler = qInstallMessageHandler(dropLoadAdvice);
    // The module brings the web engine's libraries, hundreds of thousands of relocations that the dynamic
    // linker binds at once (the program is linked to be bound at load) and their constructors: a tenth of
    // a second and more in which the window would not answer. A thread of its own opens them; the
    // module is then opened here again, which finds it loaded and only counts it once more.
    const QByteArray file = QFile::encodeName(m_modulePath);
    m_opener
        = QThread::create([this, file] { m_openedHandle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL); });
    connect(m_opener, &QThread::finished, this, &WebPanelLoader::makePanel);
    m_opener->start();
}

void WebPanelLoader::makePanel()
{
    // The thread has ended: what it wrote is seen here once it is waited for.
    m_opener->wait();
    delete m_opener;
    m_opener = nullptr;
    m_loader.setFileName(m_modulePath);
    auto* factory = qobject_cast<WebPanelFactory*>(m_loader.instance());
    qInstallMessageHandler(s_previousHandler);
    if (m_openedHandle) {
        dlclose(m_openedHandle);
        m_openedHandle = nullptr;
    }
    if (!factory) {
        m_error = m_loader.isLoaded() ? tr("это не модуль веб-панели: %1").arg(m_modulePath)
                                      : ErrorCause::ofText(m_loader.errorString(), {m_modulePath});
        std::fprintf(stderr, "%s",
                     qPrintable(tr("quellora: веб-панель останется пустой: %1\n").arg(m_error)));
    } else {
        // Kept for the rest of the run: the engine may say it again as its helpers start.
        s_handlerBeforeEngine = qInstallMessageHandler(dropEngineSetUpNotes);
        m_panel.reset(factory->createPanel(m_place, m_statusText));
        m_panel->request();
    }
    emit loadTried();
}

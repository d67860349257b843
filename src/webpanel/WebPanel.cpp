#include "WebPanel.h"

#include "RequestWatcher.h"
#include "Settings.h"
#include "WebPanelPage.h"

#include <QOpenGLWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

WebPanel::WebPanel(QWidget* place, QObject* parent)
    : QObject(parent)
    , m_place(place)
{
    // The web view draws through OpenGL, and a window that gains such a child after it is shown is made
    // anew, which the desktop sees as a window closed and opened again. A hidden child of that kind, in
    // place before the first show, gives the window the right kind of surface from the start.
    auto* surfaceKind = new QOpenGLWidget(m_place);
    surfaceKind->setObjectName(QStringLiteral("surfaceKind"));
    surfaceKind->hide();
}

WebPanel::~WebPanel()
{
    // The page must go before its profile.
    delete m_view.data();
}

QString WebPanel::pageAddress()
{
    return QStringLiteral("http://") + QString::fromUtf8(Settings::pageHost)
        + QStringLiteral("/ulvane/kod/quellora.php");
}

void WebPanel::request()
{
    if (m_view) {
        m_view->load(QUrl(pageAddress()));
        return;
    }
    // The web engine is the heaviest part of the program: it starts once the window has been drawn.
    if (m_creating)
        return;
    m_creating = true;
    QTimer::singleShot(0, this, [this] {
        createView();
        m_view->load(QUrl(pageAddress()));
    });
}

void WebPanel::createView()
{
    // A profile of its own that keeps nothing on disk.
    m_profile = new QWebEngineProfile(this);
    auto* watcher = new RequestWatcher(m_profile);
    m_profile->setUrlRequestInterceptor(watcher);
    connect(watcher, &RequestWatcher::requested, this, &WebPanel::statusTextChanged);

    m_view = new QWebEngineView(m_place);
    m_view->setObjectName(QStringLiteral("WebBrowser1view"));
    auto* page = new WebPanelPage(m_profile, m_view);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);

    connect(page, &QWebEnginePage::linkHovered, this, &WebPanel::statusTextChanged);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        emit statusTextChanged(ok ? QStringLiteral("Готово") : QStringLiteral("Страница не загружена"));
    });

    auto* layout = new QVBoxLayout(m_place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->show();
}

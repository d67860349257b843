#include "BrowserPanel.h"

#include "RequestWatcher.h"
#include "Settings.h"
#include "WebPanelPage.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// How long a hidden page stays awake after its last load, request or hiding.
constexpr std::chrono::milliseconds freezeAfter {10000};

} // namespace

BrowserPanel::BrowserPanel(QWidget* place, WebPanelFactory::StatusText statusText, QObject* parent)
    : QObject(parent)
    , m_place(place)
    , m_statusText(std::move(statusText))
    // A profile of its own that keeps nothing on disk. Making the first one starts the web engine: the
    // longest single call on the window's thread, most of it spent waiting for the engine's first helper
    // process to start.
    , m_profile(new QWebEngineProfile(this))
{
    m_freezeDelay.setSingleShot(true);
    m_freezeDelay.setInterval(freezeAfter);
    connect(&m_freezeDelay, &QTimer::timeout, this, &BrowserPanel::freezeIfHidden);
    auto* watcher = new RequestWatcher(m_profile);
    m_profile->setUrlRequestInterceptor(watcher);
    connect(watcher, &RequestWatcher::requested, this, &BrowserPanel::reportStatus);
    // The view, its page and the first load come on a later turn of the event loop: the window answers
    // and draws between the two instead of after both. Posted twice, because the loop takes what was
    // posted before the window's events that came in meanwhile (its pings, input, exposure), and what
    // is posted while it takes them only on its next turn.
    QMetaObject::invokeMethod(
        this, [this] { QMetaObject::invokeMethod(this, &BrowserPanel::makeView, Qt::QueuedConnection); },
        Qt::QueuedConnection);
}

void BrowserPanel::makeView()
{
    if (!m_place)
        return;
    m_view = new QWebEngineView(m_place);
    m_view->setObjectName(QStringLiteral("webView"));
    // The page's own title may be anything, or nothing while it loads: a screen reader reads what the
    // panel is.
    m_view->setAccessibleName(tr("Страница сайта"));
    auto* page = new WebPanelPage(m_profile, m_view);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);

    connect(page, &QWebEnginePage::linkHovered, this, &BrowserPanel::reportStatus);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        reportStatus(ok ? tr("Готово") : tr("Страница не загружена"));
        m_freezeDelay.start();
    });
    connect(page, &QWebEnginePage::loadStarted, &m_freezeDelay, qOverload<>(&QTimer::start));
    connect(page, &QWebEnginePage::visibleChanged, this, &BrowserPanel::pageVisibilityChanged);

    auto* layout = new QVBoxLayout(m_place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->show();
    if (m_requested)
        request();
}

BrowserPanel::~BrowserPanel()
{
    // The page must go before its profile.
    delete m_view.data();
}

QString BrowserPanel::pageAddress()
{
    return QStringLiteral("http://") + QString::fromUtf8(Settings::pageHost)
        + QStringLiteral("/ulvane/kod/quellora.php");
}

void BrowserPanel::request()
{
    if (!m_view) {
        m_requested = true;
        return;
    }
    // A frozen page is woken before it is asked, so that the load and everything the page then asks for
    // go exactly as on a page that was never frozen.
    m_freezeDelay.start();
    QWebEnginePage* page = m_view->page();
    if (page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    m_view->load(QUrl(pageAddress()));
}

void BrowserPanel::pageVisibilityChanged(bool visible)
{
    if (!visible) {
        m_freezeDelay.start();
        return;
    }
    m_freezeDelay.stop();
    QWebEnginePage* page = m_view->page();
    if (page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
}

void BrowserPanel::freezeIfHidden()
{
    // Hidden in the tray, a page goes on running its scripts and timers, and the engine its work for it,
    // for nobody. Frozen (not discarded, which would load it again when shown: a request the page's site
    // would see), it keeps what it shows and runs nothing until it is shown or asked for again. Only a
    // page that has been quiet for a while is frozen: a load under way finishes first, and while the
    // page is asked for every second it never is.
    if (!m_view)
        return;
    QWebEnginePage* page = m_view->page();
    if (!page->isVisible() && page->lifecycleState() == QWebEnginePage::LifecycleState::Active)
        page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
}

void BrowserPanel::reportStatus(const QString& text)
{
    if (m_statusText)
        m_statusText(text);
}

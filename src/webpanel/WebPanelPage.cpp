#include "WebPanelPage.h"

#include "shell/DocumentOpener.h"

#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

bool isWebAddress(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Stands in for a new window just long enough to learn where it was going.
class NewWindowCatcher : public QWebEnginePage
{
public:
    explicit NewWindowCatcher(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    { }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (isWebAddress(url))
            DocumentOpener::open(url.toString(), nullptr);
        deleteLater();
        return false;
    }
};

} // namespace

WebPanelPage::WebPanelPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    // Before any script of the page runs, in every frame: its boxes answer as if dismissed, and nothing
    // it does can hold it when the panel loads the page again.
    QWebEngineScript quiet;
    quiet.setName(QStringLiteral("quiet"));
    quiet.setInjectionPoint(QWebEngineScript::DocumentCreation);
    quiet.setWorldId(QWebEngineScript::MainWorld);
    quiet.setRunsOnSubFrames(true);
    quiet.setSourceCode(QStringLiteral(R"(
(function () {
    window.alert = function () {};
    window.confirm = function () { return false; };
    window.prompt = function () { return null; };
    var add = EventTarget.prototype.addEventListener;
    EventTarget.prototype.addEventListener = function (type, listener, options) {
        if (type === 'beforeunload')
            return;
        return add.call(this, type, listener, options);
    };
    Object.defineProperty(window, 'onbeforeunload', { get: function () { return null; }, set: function () {} });
})();
)"));
    scripts().insert(quiet);
}

bool WebPanelPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    return isWebAddress(url) || url.scheme() == QLatin1String("about")
        || url.scheme() == QLatin1String("data");
}

QWebEnginePage* WebPanelPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), this);
}

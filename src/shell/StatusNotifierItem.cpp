/*
 * Puts a tray icon, with its tip, status and menu, on the session bus for a panel to draw. start()
 * exports the objects and asks for the item's own bus name; the reply leads to
 * registerWithWatcher(), then to askForHost(), whose answer ends in setHosted(). Each step runs
 * from the previous one's reply, so nothing here blocks the event loop, and a step that finds no
 * watcher emits watcherAbsent(). m_wanted remembers the caller's wish across a missing bus,
 * m_started covers the local exports, and m_onBus the granted name.
 */
#include "StatusNotifierItem.h"

#include "DBusMenu.h"
#include "SessionBus.h"
#include "core/ProgramTitle.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QMenu>
#include <QtEndian>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");

// Renders the icon at four sizes and leaves out those it cannot fill exactly. At a device pixel
// ratio of 1, an icon with a single 48-pixel bitmap yields 16 and 32; for 64 and 128 it comes back
// 48 wide and is skipped.
IconPixmapList pixmapsOf(const QIcon& icon)
{
    IconPixmapList pixmaps;
    for (const int size : {16, 32, 64, 128}) {
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull() || image.width() != size)
            continue;
        IconPixmap pixmap {image.width(), image.height(), QByteArray()};
        // Four bytes for each pixel: 16 by 16 takes 1024 bytes. The buffer must have its full size
        // before the loop, which writes through a raw pointer.
        pixmap.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(pixmap.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // The protocol wants A, R, G, B in byte order, while QImage keeps each pixel as a
            // number in the machine's order: 0xFF102030 must go out as FF 10 20 30 everywhere.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

// Tells a watcher that is not there from one that answered with some other error, such as an
// unknown property; askForHost() treats the two in opposite ways.
bool watcherGone(QDBusError::ErrorType type)
{
    return type == QDBusError::ServiceUnknown || type == QDBusError::NoReply
        || type == QDBusError::Disconnected || type == QDBusError::NoServer || type == QDBusError::Timeout
        || type == QDBusError::TimedOut;
}

} // namespace

StatusNotifierItem::StatusNotifierItem(const QIcon& icon, QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()))
    , m_menu(menu)
    , m_dbusMenu(new DBusMenu(menu, this))
    , m_icon(icon)
{
    registerStatusNotifierTypes();
    // A bus that came after the start takes the item that was wanted on it.
    connect(&SessionBus::instance(), &SessionBus::connected, this, [this] {
        if (m_wanted)
            start();
    });
}

StatusNotifierItem::~StatusNotifierItem()
{
    // A granted name is given back here, and an item still hosted emits hostedChanged(false)
    // during destruction.
    stop();
}

IconPixmapList StatusNotifierItem::iconPixmap() const
{
    // Rendered at the first read and kept. An empty list means not rendered yet, so an icon that
    // yields no size is tried again at each read.
    if (m_pixmaps.isEmpty())
        m_pixmaps = pixmapsOf(m_icon);
    return m_pixmaps;
}

void StatusNotifierItem::setAttentionIcons(std::function<QIcon()> attention, std::function<QIcon()> mark)
{
    // Functions rather than icons are kept, so nothing is drawn until a panel first reads the
    // pixmaps. Clearing both lists makes the next read call the new functions.
    m_attentionIcon = std::move(attention);
    m_markIcon = std::move(mark);
    m_attentionPixmaps.clear();
    m_markPixmaps.clear();
}

QString StatusNotifierItem::attentionIconName() const
{
    // With an attention icon set, the name stays empty and the picture comes from
    // attentionIconPixmap(); otherwise both fall back to the ordinary icon.
    return m_attentionIcon ? QString() : iconName();
}

IconPixmapList StatusNotifierItem::attentionIconPixmap() const
{
    if (!m_attentionIcon)
        return iconPixmap();
    if (m_attentionPixmaps.isEmpty())
        m_attentionPixmaps = pixmapsOf(m_attentionIcon());
    return m_attentionPixmaps;
}

IconPixmapList StatusNotifierItem::overlayIconPixmap() const
{
    // A panel lays the overlay over the icon whatever the status: it is there only while the item asks.
    if (!m_markIcon || status() != QLatin1String("NeedsAttention"))
        return {};
    if (m_markPixmaps.isEmpty())
        m_markPixmaps = pixmapsOf(m_markIcon());
    return m_markPixmaps;
}

QString StatusNotifierItem::title() const
{
    return programTitle;
}

QString StatusNotifierItem::status() const
{
    // Either cause is enough, so clearing one while the other stands leaves the status as it was.
    return m_needsAttention || !m_warning.isEmpty() ? QStringLiteral("NeedsAttention")
                                                    : QStringLiteral("Active");
}

ItemToolTip StatusNotifierItem::toolTip() const
{
    // Panels show the title as the tip's first line: the tip's text goes there.
    return {QString(), {}, m_tip.isEmpty() ? programTitle : m_tip, m_warning};
}

QDBusObjectPath StatusNotifierItem::menu() const
{
    return QDBusObjectPath(menuPath);
}

void StatusNotifierItem::start()
{
    // Set before the connection is checked, so that a start without a bus is made up for when
    // SessionBus reports one.
    m_wanted = true;
    if (m_started)
        return;
    QDBusConnection bus = SessionBus::connection();
    if (!bus.isConnected()) {
        emit watcherAbsent();
        return;
    }
    m_started = true;
    // Both are tables of this process; nothing is asked of the bus yet.
    bus.registerObject(itemPath, this,
                       QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals
                           | QDBusConnection::ExportAllProperties);
    bus.registerObject(menuPath, m_dbusMenu,
                       QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals
                           | QDBusConnection::ExportAllProperties);
    // A child of the item, so that stop() can find and delete it; one left over would register the
    // item twice at the next owner change.
    auto* watcher
        = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &StatusNotifierItem::watcherOwnerChanged);
    bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"),
                this, SLOT(hostRegistered()));
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // 4: do not queue; the name has the process's id, nobody else asks for it.
    request << m_serviceName << uint(4);
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        const QDBusPendingReply<uint> reply = *answer;
        // 1 is the bus's reply for a name now owned by the caller. As queueing is off, a name held
        // by another connection gives 3, and the item is reported as having no watcher.
        m_onBus = !reply.isError() && reply.value() == 1;
        if (m_onBus)
            registerWithWatcher();
        else
            emit watcherAbsent();
    });
}

void StatusNotifierItem::stop()
{
    // Cleared even when nothing was started, or a bus that connects later would bring the item
    // back.
    m_wanted = false;
    if (!m_started)
        return;
    m_started = false;
    QDBusConnection bus = SessionBus::connection();
    bus.unregisterObject(itemPath);
    bus.unregisterObject(menuPath);
    if (m_onBus) {
        // Sent without waiting: the panel drops the item as the name goes.
        QDBusMessage release = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
        release << m_serviceName;
        bus.call(release, QDBus::NoBlock);
        m_onBus = false;
    }
    // Deleted at once rather than later, so no owner change can register the item again after the
    // stop.
    for (QDBusServiceWatcher* watcher : findChildren<QDBusServiceWatcher*>())
        delete watcher;
    setHosted(false);
}

void StatusNotifierItem::registerWithWatcher()
{
    // A watcher may appear before the name is granted. Its call ends here, and the reply to the
    // name request registers the item instead, so either order works.
    if (!m_onBus)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    auto* answer = new QDBusPendingCallWatcher(SessionBus::connection().asyncCall(call), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        if (reply->isError()) {
            // No watcher now: one that comes is heard of by the service watch.
            setHosted(false);
            emit watcherAbsent();
            return;
        }
        // An accepted registration does not mean a visible icon: the watcher can run with no panel
        // to draw its items.
        askForHost();
    });
}

void StatusNotifierItem::askForHost()
{
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* answer = new QDBusPendingCallWatcher(SessionBus::connection().asyncCall(get), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        const QDBusPendingReply<QDBusVariant> value = *reply;
        // Only an absent watcher counts as a failure. A plain false sets the item unhosted without
        // watcherAbsent(), and hostRegistered() asks again once a panel comes.
        if (value.isError() && watcherGone(value.error().type())) {
            // A watcher that took the item and then ended (a panel that crashed) shows nothing: the
            // name's end may have been heard before this answer, and nothing else would bring the tray back.
            setHosted(false);
            emit watcherAbsent();
            return;
        }
        // A watcher that does not say is taken at its word that it registered the item.
        setHosted(value.isError() || value.value().variant().toBool());
    });
}

void StatusNotifierItem::hostRegistered()
{
    if (m_onBus)
        askForHost();
}

void StatusNotifierItem::watcherOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    if (newOwner.isEmpty()) {
        setHosted(false);
        emit watcherAbsent();
        return;
    }
    // A new owner knows nothing of items registered with the one before, so the item registers
    // anew, also when the name passes straight from one owner to another.
    registerWithWatcher();
}

void StatusNotifierItem::setHosted(bool hosted)
{
    // hostedChanged() thus tells real changes only, whereas watcherAbsent() may come several times
    // in a row and its receivers must bear that.
    if (hosted == m_hosted)
        return;
    m_hosted = hosted;
    emit hostedChanged(hosted);
}

void StatusNotifierItem::setToolTipText(const QString& text)
{
    if (text == m_tip)
        return;
    m_tip = text;
    emit NewToolTip();
}

void StatusNotifierItem::setNeedsAttention(bool needed)
{
    if (needed == m_needsAttention)
        return;
    // Taken before the change, as status() is computed from the fields. With a warning already
    // standing, setting the flag leaves NeedsAttention as it was, and no signal goes out.
    const QString before = status();
    m_needsAttention = needed;
    tellStatus(before);
}

void StatusNotifierItem::setWarning(const QString& text)
{
    if (text == m_warning)
        return;
    const QString before = status();
    m_warning = text;
    // The warning is the tip's second part, so the tip changes even where the status does not, as
    // when one warning replaces another.
    emit NewToolTip();
    tellStatus(before);
}

void StatusNotifierItem::tellStatus(const QString& before)
{
    if (status() == before)
        return;
    emit NewStatus(status());
    // The overlay exists only under NeedsAttention, so each change of status also makes it appear
    // or vanish.
    if (m_markIcon)
        emit NewOverlayIcon();
}

// Only the warning is cleared; a need set through setNeedsAttention() stands until it is withdrawn
// there. Slots of activated() already see the status without the warning.
void StatusNotifierItem::Activate(int, int)
{
    // The click that shows the window is the user's answer to the notice.
    setWarning(QString());
    emit activated();
}

void StatusNotifierItem::SecondaryActivate(int, int) { }

void StatusNotifierItem::ContextMenu(int x, int y)
{
    // A panel that draws no menu of its own asks for the program's at the pointer.
    if (m_menu)
        m_menu->popup(QPoint(x, y));
}

void StatusNotifierItem::Scroll(int, const QString&) { }

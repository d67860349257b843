/*
 * Tracks which window owns the tray selection and emits changed() when a new owner announces
 * itself or the known one is destroyed. The constructor interns both atoms, looks up the present
 * owner and then installs the event filter, which calls followOwner() again at each announcement.
 * Off xcb the atoms stay 0, and both methods return early on that.
 */
#include "TrayManagerWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* displayConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name, uint16_t length)
{
    // The reply is malloc'd by xcb and belongs to the caller; a failed request gives null, read as
    // no atom.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, length, name), nullptr), &std::free);
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

TrayManagerWatch::TrayManagerWatch(QObject* parent)
    : QObject(parent)
{
    xcb_connection_t* connection = displayConnection();
    if (!connection)
        return;
    static const char selection[] = "_NET_SYSTEM_TRAY_S0";
    static const char manager[] = "MANAGER";
    // sizeof counts the closing zero, which X must not get: "MANAGER" is 8 bytes, 7 are sent.
    m_selection = atomNamed(connection, selection, sizeof selection - 1);
    m_manager = atomNamed(connection, manager, sizeof manager - 1);
    followOwner();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TrayManagerWatch::~TrayManagerWatch()
{
    // The application object may already be gone when this is destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void TrayManagerWatch::followOwner()
{
    xcb_connection_t* connection = displayConnection();
    if (!connection || m_selection == XCB_ATOM_NONE)
        return;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, m_selection), nullptr),
        &std::free);
    m_owner = owner ? owner->owner : XCB_NONE;
    if (m_owner != XCB_NONE) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, m_owner, XCB_CW_EVENT_MASK, &mask);
        // The request has no reply to wait for, so without a flush it could sit in the buffer.
        xcb_flush(connection);
    }
}

bool TrayManagerWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || m_selection == XCB_ATOM_NONE)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, as announcements are: 161 & 0x7f gives 33,
    // XCB_CLIENT_MESSAGE.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
        // A manager that takes the selection tells every client through the root window.
        const auto* announced = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (announced->type == m_manager && announced->data.data32[1] == m_selection) {
            followOwner();
            emit changed();
        }
    } else if (type == XCB_DESTROY_NOTIFY) {
        if (m_owner != XCB_NONE
            && reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_owner) {
            // Forgotten at once, since X may reuse the id for another window.
            m_owner = XCB_NONE;
            emit changed();
        }
    }
    // Qt and the rest of the program get the event too.
    return false;
}

// Prints the monotonic time at which each top-level window of at least 300 pixels' width is first
// mapped on the display, so that a benchmark can time a program's start to the moment its window
// is really on the screen. Prints "ready" once it watches.
//
// With "--ping SECONDS" it also asks the first such window that answers pings (_NET_WM_PING, as a window
// manager asks to learn whether a program hangs) again and again for that long after its map, each time
// 2 ms after the last answer came, and prints "pong TIME LATENCY" for every answer: the first answer
// tells when the window first responds, the longest latency how long its event loop was held.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <set>
#include <string>
#include <xcb/xcb.h>

namespace {

double now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

bool answersPings(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t ping)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            found = found || atoms[i] == ping;
    }
    std::free(reply);
    return found;
}

} // namespace

int main(int argc, char* argv[])
{
    double pingSeconds = 0;
    if (argc == 3 && std::string(argv[1]) == "--ping")
        pingSeconds = std::atof(argv[2]);

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    // The answers to pings are sent to the root window, to whoever watches its structure (as a window
    // manager does); Qt sends them with the structure mask, others with the substructure one.
    const uint32_t rootMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(connection);
    std::printf("ready\n");
    std::fflush(stdout);

    std::set<xcb_window_t> wide;
    std::set<xcb_window_t> reported;
    xcb_window_t pinged = XCB_WINDOW_NONE;
    double pingUntil = 0;
    double sentAt = 0;
    uint32_t serial = 0;
    bool waiting = false;
    // A short pause between an answer and the next ping keeps the asking from being the window's work.
    const double pause = 0.002;
    double nextPing = 0;

    const auto sendPing = [&] {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = pinged;
        message.type = protocols;
        message.data.data32[0] = ping;
        // In place of a server time: the serial tells this watcher's pings from the window manager's.
        message.data.data32[1] = ++serial;
        message.data.data32[2] = pinged;
        xcb_send_event(connection, 0, pinged, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        sentAt = now();
        waiting = true;
    };

    for (;;) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                return 0;
            int timeout = -1;
            if (pinged != XCB_WINDOW_NONE && !waiting && now() < pingUntil) {
                if (now() >= nextPing)
                    sendPing();
                else
                    timeout = 1;
            }
            pollfd descriptor {xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&descriptor, 1, timeout);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            // A new client may be given the ids of one that has gone.
            reported.erase(created->window);
            wide.erase(created->window);
            if (created->width >= 300 && !created->override_redirect) {
                wide.insert(created->window);
                // A window manager reparents the window before it maps it: its own structure events
                // tell the map wherever it then lives.
                const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(connection, created->window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(connection);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (wide.count(mapped->window) && reported.insert(mapped->window).second) {
                const double at = now();
                std::printf("map %.6f\n", at);
                std::fflush(stdout);
                if (pingSeconds > 0 && answersPings(connection, mapped->window, protocols, ping)) {
                    pinged = mapped->window;
                    pingUntil = at + pingSeconds;
                    waiting = false;
                    sendPing();
                }
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == pinged)
                pinged = XCB_WINDOW_NONE;
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->window == root && message->type == protocols && message->data.data32[0] == ping
                && message->data.data32[2] == pinged && message->data.data32[1] == serial && waiting) {
                const double at = now();
                std::printf("pong %.6f %.6f\n", at, at - sentAt);
                std::fflush(stdout);
                waiting = false;
                nextPing = at + pause;
            }
        }
        std::free(event);
    }
}

// Prints the monotonic time at which each top-level window of at least 300 pixels' width is first
// mapped on the display, so that a benchmark can time a program's start to the moment its window
// is really on the screen. Prints "ready" once it watches.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <xcb/xcb.h>

namespace {

double now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(connection);
    std::printf("ready\n");
    std::fflush(stdout);

    std::set<xcb_window_t> wide;
    std::set<xcb_window_t> reported;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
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
                std::printf("map %.6f\n", now());
                std::fflush(stdout);
            }
        }
        std::free(event);
    }
    return 0;
}

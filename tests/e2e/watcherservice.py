#!/usr/bin/python3
"""A status item watcher that misbehaves, on the session bus of DBUS_SESSION_BUS_ADDRESS.

    watcherservice.py dies       answers the first registration, then ends at once, as a panel that crashes

It prints "ready" once it owns the name. Debian's python3-dbus and python3-gi; run with /usr/bin/python3."""

import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.kde.StatusNotifierWatcher"


class Watcher(dbus.service.Object):

    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus

    @dbus.service.method(NAME, in_signature="s", out_signature="")
    def RegisterStatusNotifierItem(self, service):
        # The answer goes out before the end; what the item asks next finds nobody.
        GLib.idle_add(self.end)

    def end(self):
        self.bus.flush()
        os._exit(0)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.Boolean(True, variant_level=1)


def main():
    if sys.argv[1:] != ["dies"]:
        sys.exit("usage: watcherservice.py dies")
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    GLib.MainLoop().run()
    del watcher, name


if __name__ == "__main__":
    main()

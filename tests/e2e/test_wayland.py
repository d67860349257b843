"""The program on Wayland: headless sway with waybar as the panel, waybar started after the program. Its
tray is a StatusNotifierItem host alone, with no XEmbed side; a window that sway sends to its scratchpad
comes back through the tray's activation."""

import json
import os
import re
import shutil
import subprocess
import time
import unittest

from desktop import PROGRAM, SHOTS, DesktopTestCase, SessionBus, left_seconds, run, stop_process, wait_until
from quietbus import QuietBus

CAPTION = re.compile(r"^ (\d+):(\d\d):(\d\d) Остаток: (\d+):(\d\d):(\d\d)$")
WAYBAR_CONFIG = {"layer": "top", "position": "bottom", "height": 32, "modules-right": ["tray"],
                 "tray": {"icon-size": 24, "spacing": 4}}
# The program's icon is mostly this blue.
ICON_BLUE = (0x1f, 0x5f, 0xbf)
NOBODY = 65534
HERE = os.path.dirname(os.path.abspath(__file__))


class WaylandTests(DesktopTestCase):

    def setUp(self):
        super().setUp()
        for tool in ("sway", "swaymsg", "waybar", "grim", "setpriv", "dbus-daemon", "dbus-send"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is not installed")
        if not os.path.exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"):
            self.skipTest("Qt's Wayland platform (qt6-wayland) is not installed")

    def start_sway(self):
        """sway without a screen. It will not run as root, so it runs as nobody, in a folder of its own."""
        self.sway_home = os.path.join(self.base, "sway")
        runtime = os.path.join(self.sway_home, "run")
        os.makedirs(runtime)
        with open(os.path.join(self.sway_home, "config"), "w") as config:
            config.write("output HEADLESS-1 resolution 1024x768\n")
        # nobody must reach its folder through the test's.
        os.chmod(self.base, 0o755)
        for path in (self.sway_home, runtime):
            os.chown(path, NOBODY, NOBODY)
        os.chmod(runtime, 0o700)
        env = {"PATH": os.environ.get("PATH", ""), "HOME": self.sway_home, "XDG_RUNTIME_DIR": runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        sway = subprocess.Popen(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                                 "sway", "-c", os.path.join(self.sway_home, "config")], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        self.addCleanup(stop_process, sway)
        self.wayland = os.path.join(runtime, "wayland-1")
        wait_until(lambda: os.path.exists(self.wayland), 15, what="sway's Wayland socket")
        self.swaysock = wait_until(lambda: next((os.path.join(runtime, name) for name in os.listdir(runtime)
                                                 if name.startswith("sway-ipc.")), None), 10, what="sway's IPC")

    def sway(self, *command):
        return run("swaymsg", "-s", self.swaysock, *command, check=False).stdout

    def views(self):
        """Every window sway has, with whether it is on the screen and the workspace it is on."""
        found = []

        def walk(node, workspace):
            if node.get("type") == "workspace":
                workspace = node.get("name")
            if node.get("app_id") or node.get("pid"):
                found.append({"name": node.get("name") or "", "visible": node.get("visible"),
                              "workspace": workspace, "pid": node.get("pid")})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, workspace)

        text = self.sway("-t", "get_tree", "-r")
        if text.strip():
            walk(json.loads(text), None)
        return found

    def main_view(self):
        return next((view for view in self.views() if CAPTION.match(view["name"])), None)

    def screenshot(self, name, env):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, "test_wayland-" + name + ".png")
        run("grim", path, env=dict(env, WAYLAND_DISPLAY=self.wayland))
        return path

    def blue_pixels_in_bar(self, path):
        """How many pixels of the bar at the screen's foot are the icon's blue."""
        out = run("convert", path, "-crop", "1024x32+0+736", "+repage", "-depth", "8", "txt:-").stdout
        count = 0
        for line in out.splitlines():
            match = re.search(r"\((\d+),(\d+),(\d+)", line)
            if match and all(abs(int(v) - c) < 24 for v, c in zip(match.groups(), ICON_BLUE)):
                count += 1
        return count

    def start_on_sway(self, state, bus_kind):
        """The program counting on headless sway from the state file given, on a bus of bus_kind's."""
        self.start_sway()
        env = self.desktop.env()
        bus = bus_kind(self.base, env)
        self.addCleanup(bus.stop)
        program = self.program()
        program.put_state_file(state)
        self.namespace.connect()
        program.start(wait_window=False, extra_env={
            "QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.wayland, "DISPLAY": "",
            "DBUS_SESSION_BUS_ADDRESS": bus.address})
        return program, bus, env

    def test_waybar_after_the_program_shows_the_icon_and_brings_the_window_back(self):
        program, bus, env = self.start_on_sway(b" 1  0  0 \r\n\r\n", SessionBus)
        wait_until(self.main_view, 30, what="the main window on sway")
        time.sleep(5)

        waybar_home = os.path.join(self.base, "waybar")
        os.makedirs(waybar_home, mode=0o700)
        with open(os.path.join(waybar_home, "config"), "w") as config:
            json.dump(WAYBAR_CONFIG, config)
        with open(os.path.join(waybar_home, "style.css"), "w") as style:
            style.write("* { font-family: DejaVu Sans; font-size: 12px; }\n"
                        "window#waybar { background: #303030; }\n")
        waybar_env = bus.env(dict(env, WAYLAND_DISPLAY=self.wayland, XDG_RUNTIME_DIR=waybar_home,
                                  XDG_DATA_DIRS="/usr/local/share:/usr/share", GDK_BACKEND="wayland"))
        waybar = subprocess.Popen(["waybar", "-c", os.path.join(waybar_home, "config"), "-s",
                                   os.path.join(waybar_home, "style.css")], env=waybar_env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(waybar.kill)

        def item():
            out = run("dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                      "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                      "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems",
                      check=False, env=bus.env(env)).stdout
            return next(iter(re.findall(r'string "([^"]+)"', out)), None)

        registered = wait_until(item, 20, what="the program's status item in waybar's watcher")
        shot = wait_until(lambda: (lambda path: path if self.blue_pixels_in_bar(path) > 40 else None)(
            self.screenshot("icon", env)), 20, step=0.5, what="the icon in waybar's tray")
        self.assertTrue(os.path.exists(shot))

        # sway puts the window out of sight; the program is not told.
        self.sway("[pid=%d]" % program.process.pid, "move", "scratchpad")
        wait_until(lambda: (self.main_view() or {}).get("visible") is False, 10, what="the window in the scratchpad")
        service, path = registered.split("/", 1) if "/" in registered else (registered, "StatusNotifierItem")
        # What waybar sends for a click on the icon.
        run("dbus-send", "--session", "--print-reply", "--dest=" + service, "/" + path,
            "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0", env=bus.env(env))
        view = wait_until(lambda: (lambda v: v if v and v["visible"] and v["workspace"] != "__i3_scratch" else None)(
            self.main_view()), 10, what="the window to come back from the scratchpad")
        self.assertRegex(view["name"], CAPTION)
        self.screenshot("back", env)

    def test_warning_in_waybars_item_without_a_notification_service(self):
        self.start_sway()
        env = self.desktop.env()
        bus = QuietBus(self.base, env)
        self.addCleanup(bus.stop)
        waybar_home = os.path.join(self.base, "waybar")
        os.makedirs(waybar_home, mode=0o700)
        with open(os.path.join(waybar_home, "config"), "w") as config:
            json.dump(WAYBAR_CONFIG, config)
        waybar = subprocess.Popen(["waybar", "-c", os.path.join(waybar_home, "config")],
                                  env=bus.env(dict(env, WAYLAND_DISPLAY=self.wayland, XDG_RUNTIME_DIR=waybar_home,
                                                   XDG_DATA_DIRS="/usr/local/share:/usr/share",
                                                   GDK_BACKEND="wayland")),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(waybar.kill)
        wait_until(lambda: "org.kde.StatusNotifierWatcher" in bus.names(env), 20, what="waybar's watcher")
        program = self.program()
        program.put_state_file(b" 0  1  4 \r\n\r\n")
        self.namespace.connect()
        program.start(wait_window=False, extra_env={
            "QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.wayland, "DISPLAY": "",
            "DBUS_SESSION_BUS_ADDRESS": bus.address})

        def item_property(name):
            out = run("dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                      "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                      "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems",
                      check=False, env=bus.env(env)).stdout
            item = next(iter(re.findall(r'string "([^"]+)"', out)), None)
            if item is None:
                return None
            service, path = item.split("/", 1)
            out = run("dbus-send", "--session", "--print-reply", "--dest=" + service, "/" + path,
                      "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:" + name,
                      check=False, env=bus.env(env)).stdout
            return re.findall(r'string "([^"]*)"', out)

        wait_until(lambda: item_property("Status"), 20, what="the program's item in waybar's watcher")
        self.assertEqual(item_property("Status"), ["Active"])
        wait_until(lambda: (left_seconds((self.main_view() or {}).get("name", "")) or 999) <= 59, 30,
                   what="the last level to pass")
        self.namespace.disconnect()
        wait_until(lambda: (item_property("ToolTip") or [""] * 3)[2], 5, what="the warning in the tip")
        self.assertEqual(item_property("ToolTip")[2], "Осталась 1 минута\nНа карте осталось 0:01:00.")
        self.assertEqual(item_property("Status"), ["NeedsAttention"])
        # Only the program's main window: the panel's item told it.
        self.assertEqual(len([view for view in self.views() if view["pid"] == program.process.pid]), 1)
        self.screenshot("warning", env)

    def test_notice_without_panel_or_service_takes_no_focus(self):
        # Nothing shows the status item and no service the notification: the notice comes in a window of
        # the program's own, which sway would give the focus to, were it a window of its own.
        program, bus, env = self.start_on_sway(b" 0  1  4 \r\n\r\n", QuietBus)
        wait_until(lambda: (left_seconds((self.main_view() or {}).get("name", "")) or 999) <= 59, 30,
                   what="the last level to pass")
        self.namespace.disconnect()

        def notice_pixels():
            """How many pixels at the top right of the screen are the notice's, the desktop's tip colour."""
            path = self.screenshot("notice", env)
            out = run("convert", path, "-crop", "400x160+624+0", "+repage", "-depth", "8", "txt:-").stdout
            return sum(1 for line in out.splitlines()
                       if (lambda m: m and int(m[1]) > 240 and int(m[2]) > 240 and 200 < int(m[3]) < 235)(
                           re.search(r"\((\d+),(\d+),(\d+)", line)))

        wait_until(lambda: notice_pixels() > 10000, 10, step=0.5, what="the notice on the screen")
        views = [view for view in self.views() if view["pid"] == program.process.pid]
        self.assertEqual(len(views), 1, views)
        tree = json.loads(self.sway("-t", "get_tree", "-r"))

        def focused(node):
            if node.get("focused"):
                return node
            return next(filter(None, (focused(child) for child in node.get("nodes", []) + node.get(
                "floating_nodes", []))), None)

        self.assertRegex((focused(tree) or {}).get("name") or "", CAPTION)

    def count_colour(self, path, colour):
        """How many pixels of the bar at the screen's foot are of colour."""
        out = run("convert", path, "-crop", "1024x32+0+736", "+repage", "-depth", "8", "txt:-").stdout
        count = 0
        for line in out.splitlines():
            match = re.search(r"\((\d+),(\d+),(\d+)", line)
            if match and all(abs(int(v) - c) < 12 for v, c in zip(match.groups(), colour)):
                count += 1
        return count

    def test_waybar_module_of_the_readme_shows_the_status_and_turns_low(self):
        """The README's custom module, as it stands in docs/panels, with its style: waybar runs the
        follower, shows its text, and takes its class when the card runs low."""
        # 20 seconds above the 10 minutes' warning.
        program, bus, env = self.start_on_sway(b" 0  10  20 \r\n\r\n", SessionBus)
        wait_until(self.main_view, 30, what="the main window on sway")

        panels = os.path.join(HERE, "..", "..", "docs", "panels")
        with open(os.path.join(panels, "waybar-module.json")) as module:
            config = json.loads("{" + module.read() + "}")
        config.update({"layer": "top", "position": "bottom", "height": 32, "modules-right": ["custom/quellora"]})
        with open(os.path.join(panels, "waybar-style.css")) as style:
            css = style.read()
        waybar_home = os.path.join(self.base, "waybar")
        os.makedirs(waybar_home, mode=0o700)
        with open(os.path.join(waybar_home, "config"), "w") as written:
            json.dump(config, written)
        with open(os.path.join(waybar_home, "style.css"), "w") as written:
            written.write("* { font-family: DejaVu Sans; font-size: 12px; }\n"
                          "window#waybar { background: #303030; }\n" + css)
        # The module's command names the program as an installed one would be found.
        bin_dir = os.path.join(self.base, "bin")
        os.makedirs(bin_dir)
        os.symlink(PROGRAM, os.path.join(bin_dir, "quellora"))
        waybar_env = bus.env(dict(env, WAYLAND_DISPLAY=self.wayland, XDG_RUNTIME_DIR=waybar_home,
                                  XDG_DATA_DIRS="/usr/local/share:/usr/share", GDK_BACKEND="wayland",
                                  PATH=bin_dir + ":" + env.get("PATH", "")))
        waybar = subprocess.Popen(["waybar", "-c", os.path.join(waybar_home, "config"), "-s",
                                   os.path.join(waybar_home, "style.css")], env=waybar_env, cwd=self.folder,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(waybar.kill)

        counting = wait_until(lambda: (lambda path: path if self.count_colour(path, (0x2e, 0x7d, 0x32)) > 200
                                       else None)(self.screenshot("module-counting", env)), 15, step=0.5,
                              what="the module counting in waybar")
        # The follower is waybar's child, on the program's bus.
        followers = run("pgrep", "-f", "quellora --status --json --follow", check=False).stdout.split()
        self.assertTrue(followers, "waybar runs the module's command")
        low = wait_until(lambda: (lambda path: path if self.count_colour(path, (0xef, 0x6c, 0x00)) > 200
                                  else None)(self.screenshot("module-low", env)), 40, step=0.5,
                         what="the module's class to turn low")
        self.assertEqual(self.count_colour(low, (0x2e, 0x7d, 0x32)), 0)
        self.assertTrue(os.path.exists(counting))


if __name__ == "__main__":
    unittest.main()

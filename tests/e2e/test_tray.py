"""The tray as real desktops have it: icewm's XEmbed tray that comes after the program, and xfce4-panel's
status tray, a StatusNotifierItem host on a session bus of the test's own, before and after the program."""

import json
import os
import re
import shutil
import subprocess
import time
import unittest

from desktop import DesktopTestCase, SessionBus, left_seconds, run, search_windows, wait_until
from quietbus import QuietBus

SYSTEM_PYTHON = "/usr/bin/python3"
WATCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "watcherservice.py")
CAPTION = re.compile(r"^ (\d+):(\d\d):(\d\d) Остаток: (\d+):(\d\d):(\d\d)$")

PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=512;y=750"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class TrayTests(DesktopTestCase):

    def setUp(self):
        super().setUp()
        # Each test makes the desktop it needs: the shared one is set aside.
        self.desktop.stop()
        self.desktop.processes = []

    def counting(self, extra_env=None):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env=extra_env)
        wait_until(lambda: CAPTION.match(program.caption()), what="counting")
        return program

    def test_icewm_tray_that_comes_later(self):
        self.desktop.start(window_manager=False)
        program = self.counting()
        time.sleep(1)
        self.assertIsNone(program.tray_icon())
        self.desktop.start_window_manager(tray=True)
        icon = wait_until(program.tray_icon, 10, what="the icon in the tray that came later")
        program.minimise()
        wait_until(program.hidden, what="the window to hide in the tray")
        program.click(icon, 4, 4, repeat=2)
        wait_until(program.is_shown, what="the window to come back")
        self.shot("late-tray")
        # Hidden when the tray goes away, the window comes back by itself: nothing else could show it.
        program.minimise()
        wait_until(program.hidden, what="the window to hide again")
        window_manager = self.desktop.processes[-1]
        window_manager.terminate()
        window_manager.wait()
        wait_until(program.is_shown, 10, what="the window to come back when the tray went away")

    def start_panel(self, bus, env):
        if shutil.which("xfce4-panel") is None:
            self.skipTest("xfce4-panel is not installed")
        panel = subprocess.Popen(["xfce4-panel"], env=bus.env(env), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.desktop.processes.append(panel)
        wait_until(lambda: "org.kde.StatusNotifierWatcher" in bus.names(env), 20,
                   what="the panel's StatusNotifierItem watcher")
        return panel

    def panel_desktop(self, notifications=True):
        """icewm without a tray of its own, and a session bus whose services see the test's home; without
        notifications, one that starts xfconfd alone."""
        if shutil.which("dbus-daemon") is None:
            self.skipTest("dbus-daemon is not installed")
        self.desktop.start(window_manager=True, tray=False)
        config = os.path.join(self.base, ".config")
        channel = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel, exist_ok=True)
        with open(os.path.join(channel, "xfce4-panel.xml"), "w") as out:
            out.write(PANEL_CONFIG)
        env = self.desktop.env()
        env["XDG_CONFIG_HOME"] = config
        bus = SessionBus(self.base, env) if notifications else QuietBus(self.base, env, ["org.xfce.Xfconf.service"])
        self.addCleanup(bus.stop)
        return bus, env

    def items(self, bus, env):
        out = run("dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                  "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                  "string:org.kde.StatusNotifierWatcher", "string:RegisteredStatusNotifierItems",
                  check=False, env=bus.env(env)).stdout
        return re.findall(r'string "([^"]+)"', out)

    def item_property(self, bus, env, item, name):
        """One property of the status item, as dbus-send prints its value."""
        service, path = item.split("/", 1)
        out = run("dbus-send", "--session", "--print-reply", "--dest=" + service, "/" + path,
                  "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:" + name,
                  check=False, env=bus.env(env)).stdout
        found = re.search(r'variant\s+\w+ "?([^"\n]*)"?', out)
        return found.group(1) if found else None

    def tip(self, bus, env, item):
        service, path = item.split("/", 1)
        out = run("dbus-send", "--session", "--print-reply", "--dest=" + service, "/" + path,
                  "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:ToolTip",
                  check=False, env=bus.env(env)).stdout
        texts = re.findall(r'string "([^"]*)"', out)
        return texts[1] if len(texts) > 1 else ""

    def tip_text(self, bus, env, item):
        """The text of the item's tip, below its title."""
        service, path = item.split("/", 1)
        out = run("dbus-send", "--session", "--print-reply", "--dest=" + service, "/" + path,
                  "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:ToolTip",
                  check=False, env=bus.env(env)).stdout
        texts = re.findall(r'string "([^"]*)"', out, re.DOTALL)
        return texts[2] if len(texts) > 2 else None

    def test_warning_in_the_status_item_without_a_notification_service(self):
        bus, env = self.panel_desktop(notifications=False)
        self.start_panel(bus, env)
        program = self.program()
        program.put_state_file(b" 0  1  4 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        item = wait_until(lambda: next(iter(self.items(bus, env)), None), 20, what="the program's status item")
        self.assertEqual(self.item_property(bus, env, item, "Status"), "Active")
        self.assertEqual(self.tip_text(bus, env, item), "")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 59, 20, what="the last level to pass")
        self.namespace.disconnect()
        wait_until(lambda: self.tip_text(bus, env, item), 5, what="the warning in the tip")
        self.assertEqual(self.tip_text(bus, env, item), "Осталась 1 минута\nНа карте осталось 0:01:00.")
        self.assertEqual(self.item_property(bus, env, item, "Status"), "NeedsAttention")
        self.shot("warning")
        # Told where the panel shows it: neither a window of its own nor the XEmbed icon.
        self.assertEqual([w for w in program.windows() if program.title_of(w) == "quellora"], [])
        self.assertIsNone(program.tray_icon())
        # A click on the item is the answer: the window comes back, and the item asks no more.
        service, path = item.split("/", 1)
        run("dbus-send", "--session", "--print-reply", "--dest=" + service, "/" + path,
            "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0", env=bus.env(env))
        wait_until(program.is_shown, 10, what="the click on the item to show the window")
        self.assertEqual(self.item_property(bus, env, item, "Status"), "Active")
        self.assertEqual(self.tip_text(bus, env, item), "")

    def test_new_card_answers_the_warning_in_the_status_item(self):
        # The card runs out with no notification service: the item tells it, and its box asks for a new
        # card, which the user enters in the window without clicking the item.
        if run(SYSTEM_PYTHON, "-c", "import dbus", check=False).returncode != 0:
            self.skipTest("python3-dbus is not installed")
        bus, env = self.panel_desktop(notifications=False)
        self.start_panel(bus, env)
        program = self.program()
        program.put_state_file(b" 0  0  3 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        item = wait_until(lambda: next(iter(self.items(bus, env)), None), 20, what="the program's status item")
        wait_until(program.message_box, 20, what="the box of the empty card")
        wait_until(lambda: self.tip_text(bus, env, item), 5, what="the warning in the tip")
        self.assertTrue(self.tip_text(bus, env, item).startswith("Время на карточке истекло."))
        self.assertEqual(self.item_property(bus, env, item, "Status"), "NeedsAttention")
        program.key("Return")
        wait_until(lambda: program.message_box() is None, 10, what="the box to close")
        self.enter_card(program, 1)
        # A card with time on it: what the item told of the old one is past.
        wait_until(lambda: self.item_property(bus, env, item, "Status") == "Active", 10, what="the status to be active")
        self.assertEqual(self.tip_text(bus, env, item), "")
        self.assertEqual(self.pictures(bus, env, item, "OverlayIconPixmap"), {})

    def pictures(self, bus, env, item, name):
        """A picture property of the item, as {size: pixels}, the pixels as (alpha, red, green, blue)."""
        service, path = item.split("/", 1)
        read = ("import dbus, json, sys\n"
                "item = dbus.SessionBus().get_object(sys.argv[1], sys.argv[2])\n"
                "value = item.Get('org.kde.StatusNotifierItem', sys.argv[3],"
                " dbus_interface='org.freedesktop.DBus.Properties')\n"
                "print(json.dumps([[int(w), int(h), bytes(p).hex()] for w, h, p in value]))\n")
        out = run(SYSTEM_PYTHON, "-c", read, service, "/" + path, name, env=bus.env(env)).stdout
        pictures = {}
        for width, height, data in json.loads(out):
            raw = bytes.fromhex(data)
            self.assertEqual(len(raw), width * height * 4)
            pictures[width] = [tuple(raw[i:i + 4]) for i in range(0, len(raw), 4)]
        return pictures

    @staticmethod
    def red_in_top_right(pixels, size):
        """How many pixels of the picture's top right quarter are the mark's red."""
        return sum(1 for i, (a, r, g, b) in enumerate(pixels)
                   if i % size >= size // 2 and i // size < size // 2 and a > 200 and r > 180 and g < 90 and b < 90)

    def test_attention_icon_has_a_red_mark(self):
        if run(SYSTEM_PYTHON, "-c", "import dbus", check=False).returncode != 0:
            self.skipTest("python3-dbus is not installed")
        bus, env = self.panel_desktop()
        self.start_panel(bus, env)
        # No card: the item asks for attention.
        program = self.program()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        item = wait_until(lambda: next(iter(self.items(bus, env)), None), 20, what="the program's status item")
        self.assertEqual(self.item_property(bus, env, item, "Status"), "NeedsAttention")
        normal = self.pictures(bus, env, item, "IconPixmap")
        attention = self.pictures(bus, env, item, "AttentionIconPixmap")
        # The normal icon has 128 pixels only on a screen that scales.
        for size in normal:
            with self.subTest(size=size):
                self.assertNotEqual(attention.get(size), normal[size])
                # A quarter of the quarter at least is the mark; the normal icon has none of it there.
                self.assertGreater(self.red_in_top_right(attention[size], size), size * size // 16)
                self.assertLess(self.red_in_top_right(normal[size], size), size * size // 64)
        self.assertEqual(sorted(attention), [16, 32, 64, 128])
        # A panel that would find the themed icon by its name shows the pictures instead.
        self.assertEqual(self.item_property(bus, env, item, "AttentionIconName"), "")
        mark = self.pictures(bus, env, item, "OverlayIconPixmap")
        self.assertTrue(mark)
        for size, pixels in mark.items():
            self.assertGreater(self.red_in_top_right(pixels, size), size * size // 16)
        # The panel shows the mark.
        def red_in_panel():
            path = self.shot("attention")
            out = run("convert", path, "-crop", "1024x40+0+728", "+repage", "-depth", "8", "txt:-").stdout
            return sum(1 for line in out.splitlines()
                       if (lambda m: m and int(m[1]) > 180 and int(m[2]) < 90 and int(m[3]) < 90)(
                           re.search(r"\((\d+),(\d+),(\d+)", line))) > 20
        wait_until(red_in_panel, 10, step=0.5, what="the red mark in the panel")
        # A new card: the item asks no more, and the mark goes.
        self.enter_card(program, 1)
        wait_until(lambda: self.item_property(bus, env, item, "Status") == "Active", 10, what="the status to be active")
        self.assertEqual(self.pictures(bus, env, item, "OverlayIconPixmap"), {})
        self.shot("card-entered")

    def panel_icon_place(self):
        """The middle of the panel's status tray, where the one icon stands."""
        tree = run("xwininfo", "-root", "-tree", check=False, env=self.desktop.env()).stdout
        for line in tree.splitlines():
            match = re.search(r'"wrapper-2\.0"\)\s+(\d+)x(\d+)\+\S+\s+\+(\d+)\+(\d+)', line, re.IGNORECASE)
            if match and int(match.group(4)) > 600:
                width, height, x, y = (int(v) for v in match.groups())
                return x + width // 2, y + height // 2
        return None

    def test_status_tray_of_xfce4_panel(self):
        bus, env = self.panel_desktop()
        self.start_panel(bus, env)
        program = self.counting(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        item = wait_until(lambda: next(iter(self.items(bus, env)), None), 20, what="the program's status item")
        # The tip follows the caption.
        wait_until(lambda: self.tip(bus, env, item) == program.caption(), 20, what="the tip to show the caption")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        place = wait_until(self.panel_icon_place, 10, what="the icon in the panel")
        self.shot("panel-icon")
        run("xdotool", "mousemove", str(place[0]), str(place[1]), "click", "1", env=self.desktop.env())
        wait_until(program.is_shown, 10, what="a click on the icon to show the window")
        # The right button opens the program's menu, drawn by the panel.
        before = len(search_windows(self.desktop.env(), "--onlyvisible", "--name", ".*"))
        run("xdotool", "mousemove", str(place[0]), str(place[1]), "click", "3", env=self.desktop.env())
        wait_until(lambda: len(search_windows(self.desktop.env(), "--onlyvisible", "--name", ".*")) > before, 10,
                   what="the menu")
        self.shot("panel-menu")
        run("xdotool", "key", "Escape", env=self.desktop.env())

    def test_status_tray_that_comes_five_seconds_later(self):
        bus, env = self.panel_desktop()
        program = self.counting(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        time.sleep(5)
        self.start_panel(bus, env)
        # The program registers its status item with the watcher that came, as the protocol has it.
        item = wait_until(lambda: next(iter(self.items(bus, env)), None), 20, what="the program's status item")
        self.assertTrue(item.startswith("org.kde.StatusNotifierItem-"), item)
        self.assertEqual(self.item_property(bus, env, item, "Title"), "Квеллора")
        self.assertEqual(self.item_property(bus, env, item, "IconName"), "quellora")
        self.assertEqual(self.item_property(bus, env, item, "Status"), "Active")
        wait_until(lambda: self.tip(bus, env, item) == program.caption(), 20, what="the tip to show the caption")
        # One icon: the panel's XEmbed tray gets none beside the status item.
        time.sleep(2.5)
        self.assertIsNone(program.tray_icon())
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        place = wait_until(self.panel_icon_place, 10, what="the icon in the panel")
        run("xdotool", "mousemove", str(place[0]), str(place[1]), "click", "1", env=self.desktop.env())
        wait_until(program.is_shown, 10, what="a click on the icon to show the window")
        self.shot("late-panel")

    def test_status_item_needs_attention_while_the_card_is_empty(self):
        bus, env = self.panel_desktop()
        self.start_panel(bus, env)
        program = self.program()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        item = wait_until(lambda: next(iter(self.items(bus, env)), None), 20, what="the program's status item")
        self.assertEqual(self.item_property(bus, env, item, "Status"), "NeedsAttention")
        # The menu as the panel reads it, mnemonics marked as the protocol marks them.
        service = item.split("/", 1)[0]
        layout = run("dbus-send", "--session", "--print-reply", "--dest=" + service, "/MenuBar",
                     "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:",
                     check=False, env=bus.env(env)).stdout
        self.assertEqual(re.findall(r'string "label"\s+variant\s+string "([^"]*)"', layout),
                         ["_Скрыть / Показать", "_Выход"])

    def test_watcher_that_ends_after_taking_the_item(self):
        # icewm's XEmbed tray is there; the only watcher takes the item and crashes before it is asked more.
        self.desktop.start(window_manager=True, tray=True)
        if run(SYSTEM_PYTHON, "-c", "import dbus, gi", check=False).returncode != 0:
            self.skipTest("python3-dbus or python3-gi is not installed")
        env = self.desktop.env()
        bus = SessionBus(self.base, env)
        self.addCleanup(bus.stop)
        watcher = subprocess.Popen([SYSTEM_PYTHON, WATCHER, "dies"], env=bus.env(env), stdout=subprocess.PIPE,
                                   text=True)
        self.addCleanup(watcher.wait)
        self.addCleanup(watcher.kill)
        self.assertEqual(watcher.stdout.readline().strip(), "ready")
        watcher.stdout.close()
        program = self.counting(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        self.assertEqual(watcher.wait(20), 0)
        # The user is left an icon: the XEmbed tray's.
        icon = wait_until(program.tray_icon, 10, what="the icon in the XEmbed tray")
        program.minimise()
        wait_until(program.hidden, what="the window to hide in the tray")
        program.click(icon, 4, 4, repeat=2)
        wait_until(program.is_shown, what="the window to come back")

    def test_menu_asked_by_another_process(self):
        # Another process on the session bus asks the menu for one item's properties a million times over.
        if run(SYSTEM_PYTHON, "-c", "import dbus", check=False).returncode != 0:
            self.skipTest("python3-dbus is not installed")
        bus, env = self.panel_desktop()
        self.start_panel(bus, env)
        program = self.counting(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        item = wait_until(lambda: next(iter(self.items(bus, env)), None), 20, what="the program's status item")
        service = item.split("/", 1)[0]
        ask = ("import dbus, sys\n"
               "menu = dbus.Interface(dbus.SessionBus().get_object(sys.argv[1], '/MenuBar'),"
               " 'com.canonical.dbusmenu')\n"
               "print(len(menu.GetGroupProperties([1] * 1000000, [], timeout=60)))\n"
               "print(list(menu.EventGroup([(99, 'clicked', dbus.String('', variant_level=1), 0)])))\n")
        answer = run(SYSTEM_PYTHON, "-c", ask, service, check=False, env=bus.env(env))
        # Events for items that are not there come back as such, as a host sends them in groups.
        self.assertEqual(answer.stdout.split("\n")[:2], ["1", "[dbus.Int32(99)]"], answer.stderr[-500:])
        # The program is still on the bus, its item still in the panel.
        self.assertEqual(self.item_property(bus, env, item, "Title"), "Квеллора")
        self.assertIsNotNone(CAPTION.match(program.caption()))


if __name__ == "__main__":
    unittest.main()

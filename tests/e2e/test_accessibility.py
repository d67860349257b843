"""The program as a screen reader meets it: its accessibility tree over AT-SPI, on a session bus and an
accessibility bus of the test's own, walked with every window the menus open."""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest

from desktop import DesktopTestCase, SessionBus, run, stop_process, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# What a user works with; each of them needs a name to be read by.
INTERACTIVE = {"push button", "toggle button", "check box", "radio button", "text", "entry", "password text",
               "list", "list item", "menu", "menu item", "combo box", "spin button", "link", "page tab",
               "table", "tree", "tree table", "slider", "chart", "image"}


def pyatspi_python():
    """A Python that has pyatspi: this one, or the system's."""
    for python in (sys.executable, "/usr/bin/python3"):
        if shutil.which(python) and subprocess.run([python, "-c", "import pyatspi"], stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


def walk(node, path=()):
    here = path + ((node["role"], node["name"]),)
    yield node, here
    for child in node["children"]:
        yield from walk(child, here)


class AccessibilityTests(DesktopTestCase):

    def accessible_desktop(self):
        python = pyatspi_python()
        if python is None:
            self.skipTest("pyatspi is not installed")
        if not os.path.exists(BUS_LAUNCHER) or shutil.which("dbus-daemon") is None:
            self.skipTest("the accessibility bus (at-spi2-core) is not installed")
        env = self.desktop.env()
        # The accessibility bus's socket goes into a folder of the test's own, on a path: an abstract socket
        # would not reach into the program's network namespace.
        a11y_runtime = os.path.join(self.base, "a11y")
        os.makedirs(a11y_runtime, mode=0o700)
        env["XDG_RUNTIME_DIR"] = a11y_runtime
        bus = SessionBus(self.base, env)
        self.addCleanup(bus.stop)
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=bus.env(env),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        self.addCleanup(stop_process, launcher)
        wait_until(lambda: "org.a11y.Bus" in bus.names(env), 10, what="the accessibility bus")
        return python, bus, env

    def tree(self, python, bus, env, program, press=None):
        """The program's tree; with press, the name of an object whose first action is done before."""
        out = run(python, os.path.join(HERE, "atspi_tree.py"), str(program.process.pid),
                  *([press] if press else []), check=False, env=bus.env(env), timeout=60)
        self.assertEqual(out.returncode, 0, "the program is not on the accessibility bus: " + out.stderr)
        return json.loads(out.stdout)

    def unnamed(self, tree):
        """Every object a user can reach or work with that has no name, with the path to it."""
        found = []
        for node, path in walk(tree):
            reachable = "focusable" in node["states"] or node["role"] in INTERACTIVE
            if reachable and not node["name"].strip():
                found.append(" / ".join("%s %r" % step for step in path))
        return found

    def open_window(self, program, keys, title):
        if keys[0].startswith("alt+"):
            program.choose_by_mnemonics(keys[0][len("alt+"):], *keys[1:])
        else:
            program.key(*keys)
        return wait_until(lambda: next((w for w in program.windows() if program.title_of(w) == title), None), 10,
                          what="the window " + title)

    def test_every_reachable_object_has_a_name(self):
        python, bus, env = self.accessible_desktop()
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n12.03.25- 1:02:03|\r\n")
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                                 "QT_ACCESSIBILITY": "1"})
        window = program.find_window()
        program.click(window, 100, 100)
        trees = {"main": self.tree(python, bus, env, program)}
        main = trees["main"]
        self.assertEqual(main["role"], "application")
        self.assertEqual(main["name"], "Квеллора")
        lists = [node for node, _ in walk(main) if node["name"] == "История по дням"]
        self.assertEqual(len(lists), 1, "the history list")
        history = lists[0]
        self.assertEqual(history["role"], "list")
        # The header names the columns and is no row to choose; the day is a row.
        self.assertEqual([(row["role"], row["name"]) for row in history["children"]],
                         [("table column header", "Дата: Время:"), ("list item", "12.03.25- 1:02:03")])

        steps = [
            ("new-card", ["ctrl+n"], "Новая интернет карта"),
            ("settings", ["ctrl+comma"], "Настройки"),
            ("about", ["alt+Cyrillic_es", "Cyrillic_o"], "О программе"),
            ("statistics", ["alt+Cyrillic_em", "Cyrillic_es"], "Статистика"),
            ("balance", ["alt+Cyrillic_em", "Cyrillic_u"], "Уточнить остаток"),
        ]
        for name, keys, title in steps:
            opened = self.open_window(program, keys, title)
            time.sleep(0.5)
            trees[name] = self.tree(python, bus, env, program)
            self.shot(name)
            if name == "statistics":
                # The chart's other switch, pressed as a screen reader's user presses it.
                trees["traffic"] = self.tree(python, bus, env, program, press="График: трафик")
                self.shot("traffic")
            run("wmctrl", "-i", "-c", hex(opened), env=self.desktop.env())
            wait_until(lambda: opened not in program.windows(), 10, what="the window %s to close" % title)

        for name, tree in trees.items():
            self.assertEqual(self.unnamed(tree), [], "unnamed in " + name)
        fields = {node["name"] for node, _ in walk(trees["new-card"]) if node["role"] == "text"}
        self.assertTrue({"Часы", "Минуты", "Секунды"} <= fields, fields)
        fields = {node["name"] for node, _ in walk(trees["balance"]) if node["role"] == "text"}
        self.assertTrue({"Часы", "Минуты", "Секунды"} <= fields, fields)
        buttons = [node["name"] for node, _ in walk(trees["settings"]) if node["role"] == "push button"]
        self.assertIn("Добавить уровень", buttons)
        self.assertIn("Добавить интерфейс", buttons)
        self.assertEqual(len(buttons), len(set(buttons)), buttons)
        windows = [(node["role"], node["name"]) for node in trees["statistics"]["children"]]
        self.assertIn(("frame", "Статистика"), windows)
        charts = [node for node, _ in walk(trees["statistics"]) if node["role"] == "chart"]
        self.assertEqual(len(charts), 1)
        self.assertRegex(charts[0]["name"], r"^30 дней: всего \d+:\d\d:\d\d")
        switches = {node["name"] for node, _ in walk(trees["statistics"]) if node["role"] == "radio button"}
        self.assertTrue({"График: время", "График: трафик"} <= switches, switches)
        charts = [node for node, _ in walk(trees["traffic"]) if node["role"] == "chart"]
        self.assertEqual(len(charts), 1)
        self.assertRegex(charts[0]["name"], r"^30 дней: принято \d[\d\u00a0]*(,\d\u00a0[КМГ]Б|\u00a0байт), передано ")
        tables = {node["name"]: node for node, _ in walk(trees["traffic"]) if node["role"] == "table"}
        self.assertIn("Трафик по интерфейсам за месяц", tables)
        self.assertIn("Отрезки в сети", tables)
        headers = [node["name"] for node, _ in walk(tables["Отрезки в сети"]) if node["role"] == "table column header"]
        self.assertIn("Принято", headers)
        self.assertIn("Передано", headers)
        about = {node["name"]: node for node, _ in walk(trees["about"])}
        self.assertEqual(about["Эмблема автора"]["role"], "image")
        self.assertEqual(about["www.example.org"]["role"], "link")

    def test_help_window_and_web_panel_are_named(self):
        """The program's own help window, where the desktop cannot open the page, is a window named by its
        title with the page's text inside; the web panel's page is named for what it is."""
        python, bus, env = self.accessible_desktop()
        opener, opened = self.opener_stub(status=3)
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start(extra_env=dict(opener, DBUS_SESSION_BUS_ADDRESS=bus.address,
                                     QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1"))
        program.click(program.find_window(), 100, 100)
        program.key("F1")
        wait_until(lambda: os.path.exists(opened), 10, what="the opener to be asked")
        wait_until(lambda: any(program.title_of(w) == "Справка" for w in program.windows()), 10,
                   what="the program's own help window")
        time.sleep(0.5)
        tree = self.tree(python, bus, env, program)
        self.shot("help")
        windows = [(node["role"], node["name"]) for node in tree["children"]]
        self.assertIn(("frame", "Справка"), windows)
        self.assertNotIn("label", [role for role, _ in windows])
        help_window = next(node for node in tree["children"] if node["name"] == "Справка")
        texts = [node for node, _ in walk(help_window) if node["name"] == "Текст справки"]
        self.assertEqual(len(texts), 1)
        pages = [node for node, _ in walk(tree) if node["name"] == "Страница сайта"]
        self.assertEqual(len(pages), 1, "the web panel's page")
        self.assertEqual(self.unnamed(tree), [])


if __name__ == "__main__":
    unittest.main()

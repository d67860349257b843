"""The running program's status outside its window: the D-Bus service on a session bus of the test's own."""

import json
import os
import shutil
import subprocess
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

from desktop import DesktopTestCase, SessionBus, left_seconds, run, used_seconds, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
INTERFACE_XML = os.path.join(HERE, "..", "..", "data", "org.example.quellora.Status1.xml")
NAME = "org.example.quellora"
PATH = "/org/example/quellora"
INTERFACE = "org.example.quellora.Status1"


class SignalCounter:
    """Counts the service's PropertiesChanged on the bus, as a widget would hear them."""

    def __init__(self, address):
        self.log = subprocess.Popen(
            ["dbus-monitor", "--address", address,
             "type='signal',path='%s',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"
             % PATH], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.count = 0
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        time.sleep(0.5)

    def _read(self):
        for line in self.log.stdout:
            if "member=PropertiesChanged" in line:
                with self.lock:
                    self.count += 1

    def take(self):
        with self.lock:
            count, self.count = self.count, 0
        return count

    def stop(self):
        self.log.kill()
        self.log.wait()


class StatusTests(DesktopTestCase):

    def setUp(self):
        super().setUp()
        if not shutil.which("busctl"):
            self.skipTest("busctl is not installed")
        self.env = self.desktop.env()
        self.bus = SessionBus(self.base, self.env)
        self.addCleanup(self.bus.stop)

    def start_program(self, state, connected=True, extra_env=None):
        program = self.program()
        if state is not None:
            program.put_state_file(state)
        if connected:
            self.namespace.connect()
        env = {"DBUS_SESSION_BUS_ADDRESS": self.bus.address}
        env.update(extra_env or {})
        program.start(extra_env=env)
        wait_until(lambda: NAME in self.bus.names(self.env), 20, what="the status service's name on the bus")
        return program

    def busctl(self, *args):
        return run("busctl", "--address=" + self.bus.address, "--json=short", *args).stdout

    def properties(self):
        """The service's properties as busctl reads them, each with the type the bus carried."""
        reply = json.loads(self.busctl("call", NAME, PATH, "org.freedesktop.DBus.Properties", "GetAll", "s",
                                       INTERFACE))
        values = reply["data"][0]
        types = {"TimeLeft": "x", "UsedToday": "x", "Online": "b", "Interface": "ay", "Counting": "b",
                 "CardOut": "b", "WarningLevel": "u"}
        self.assertEqual({name: value["type"] for name, value in values.items()}, types)
        return {name: bytes(value["data"]) if value["type"] == "ay" else value["data"]
                for name, value in values.items()}

    def steady(self, program, read):
        """read() taken between two equal captions, so that both belong to the same second."""
        for _ in range(20):
            before = program.caption()
            value = read()
            if program.caption() == before:
                return before, value
            time.sleep(0.1)
        raise AssertionError("the caption never held still for a reading")

    def call(self, method):
        self.busctl("call", NAME, PATH, INTERFACE, method)

    def test_service_matches_the_caption_signals_changes_only_and_opens_windows(self):
        program = self.start_program(b" 2  0  0 \r\n\r\n")
        wait_until(lambda: used_seconds(program.caption()) >= 2, 15, what="the counting")

        # What the bus tells of the interface is what data/ describes, member by member.
        introspected = run("gdbus", "introspect", "--session", "--xml", "--dest", NAME, "--object-path", PATH,
                           env=self.bus.env(self.env)).stdout

        def members(xml):
            root = ElementTree.fromstring(xml)
            interface = next(i for i in root.iter("interface") if i.get("name") == INTERFACE)
            return sorted((child.tag, child.get("name"), child.get("type", ""), child.get("access", ""))
                          for child in interface if child.tag in ("property", "method", "signal"))

        with open(INTERFACE_XML) as described:
            self.assertEqual(members(introspected), members(described.read()))

        caption, values = self.steady(program, self.properties)
        self.assertEqual(values["UsedToday"], used_seconds(caption))
        self.assertEqual(values["TimeLeft"], left_seconds(caption))
        self.assertEqual((values["Online"], values["Counting"], values["CardOut"]), (True, True, False))
        self.assertEqual(values["Interface"], b"qa0")
        self.assertEqual(values["WarningLevel"], 0)

        counter = SignalCounter(self.bus.address)
        self.addCleanup(counter.stop)
        time.sleep(10)
        online = counter.take()
        self.assertGreaterEqual(online, 8, "one change a second while counting")
        self.assertLessEqual(online, 10)

        self.namespace.disconnect()
        wait_until(lambda: not self.properties()["Online"], 5, what="the service to go offline")
        counter.take()
        time.sleep(10)
        self.assertEqual(counter.take(), 0, "nothing changes while offline")
        values = self.properties()
        self.assertEqual((values["Online"], values["Counting"], values["Interface"]), (False, False, b""))

        # The methods open what the menu entry's actions open.
        self.call("OpenStatistics")
        wait_until(lambda: any(program.title_of(w) == "Статистика" for w in program.windows()), 15,
                   what="the statistics window")
        self.call("OpenNewCard")
        wait_until(lambda: any(program.title_of(w) == "Новая интернет карта" for w in program.windows()), 10,
                   what="the new card dialog")
        self.shot("windows-opened")
        # Esc does nothing in that dialog; the window manager closes it.
        run("wmctrl", "-c", "Новая интернет карта", env=self.env, check=False)
        wait_until(lambda: not any(program.title_of(w) == "Новая интернет карта" for w in program.windows()), 10,
                   what="the new card dialog to close")
        run("wmctrl", "-c", "Статистика", env=self.env, check=False)
        wait_until(lambda: not any(program.title_of(w) == "Статистика" for w in program.windows()), 10,
                   what="the statistics window to close")
        program.minimise()
        wait_until(lambda: not program.is_shown(), 10, what="the window to be minimised")
        self.call("ShowWindow")
        wait_until(program.is_shown, 10, what="the window back")


if __name__ == "__main__":
    unittest.main()

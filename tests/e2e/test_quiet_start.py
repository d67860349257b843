"""A plain start and end, on X and on Wayland, writes no English to stderr: what the web engine and Qt say
about their own set-up is not the user's business. The program's own lines, in Russian, and real
errors stay."""

import os
import re
import shutil
import signal
import time
import unittest

from desktop import DesktopTestCase, SessionBus, wait_until
from test_wayland import WaylandTests

# The program's own lines begin with its name.
OWN_LINE = re.compile(r"^quellora: ")


def noise(output):
    return [line for line in output.splitlines() if line.strip() and not OWN_LINE.match(line)]


class QuietStartTests(DesktopTestCase):
    start_sway = WaylandTests.start_sway
    sway = WaylandTests.sway
    views = WaylandTests.views
    main_view = WaylandTests.main_view

    def start_counting(self, extra_env, wrapper=()):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        requests = self.serve("plain")
        self.stop_serving = requests.stop
        self.namespace.connect()
        program.start(wait_window=False, extra_env=extra_env, wrapper=wrapper)
        # The web engine has started and loaded the page: its set-up has said what it says.
        wait_until(lambda: requests() >= 1, 30, what="the page's request")
        time.sleep(3)
        return program

    def test_plain_start_on_x_writes_no_english(self):
        # Ended from the window; by Ctrl+C in the terminal it was started from, which the terminal sends
        # to the whole process group, the web engine's helpers too; and by the end of the session, whose
        # SIGTERM reaches every process of it alike.
        endings = {"close": None, "ctrl-c": signal.SIGINT, "session-end": signal.SIGTERM}
        for ending, group_signal in endings.items():
            with self.subTest(ending=ending):
                program = self.start_counting({}, wrapper=("setsid",) if group_signal else ())
                if group_signal:
                    os.killpg(program.process.pid, group_signal)
                else:
                    program.close()
                self.assertEqual(program.wait_exit(), 0)
                # The engine's helpers, which write to the same output, are gone too.
                time.sleep(1)
                self.assertEqual(noise(program.output()), [], program.output())
                self.namespace.disconnect()
                self.stop_serving()

    def test_plain_start_on_wayland_writes_no_english(self):
        for tool in ("sway", "swaymsg", "setpriv"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is not installed")
        if not os.path.exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"):
            self.skipTest("Qt's Wayland platform (qt6-wayland) is not installed")
        self.start_sway()
        env = self.desktop.env()
        bus = SessionBus(self.base, env)
        self.addCleanup(bus.stop)
        program = self.start_counting({"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.wayland,
                                       "DISPLAY": "", "DBUS_SESSION_BUS_ADDRESS": bus.address})
        wait_until(self.main_view, 30, what="the main window on sway")
        program.process.terminate()
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(noise(program.output()), [], program.output())


if __name__ == "__main__":
    unittest.main()

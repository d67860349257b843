"""Nothing the desktop's services or files do may hold the count up: a notification service that never
answers, a flood of clicks on the bus, a settings file of 150 MB, the process stopped a while. Each case
counts the seconds the program counted against the monotonic clock over the attack."""

import os
import re
import signal
import subprocess
import time

from desktop import CAPTION, HERE, SessionBus, run, used_seconds, wait_until
from test_heads_up import HeadsUpTests, left_seconds

SERVICE = os.path.join(HERE, "notifyservice.py")
# Debian's interpreter, which has python3-dbus and python3-gi.
SYSTEM_PYTHON = "/usr/bin/python3"


class StallTests(HeadsUpTests):

    def bus(self):
        bus = SessionBus(self.base, self.desktop.env())
        self.addCleanup(bus.stop)
        return bus

    def service(self, bus, *args):
        if run(SYSTEM_PYTHON, "-c", "import dbus, gi", check=False).returncode != 0:
            self.skipTest("python3-dbus and python3-gi are not installed")
        service = subprocess.Popen([SYSTEM_PYTHON, SERVICE] + [str(a) for a in args],
                                   env=bus.env(self.desktop.env()), stdout=subprocess.PIPE, text=True)
        self.addCleanup(service.kill)
        self.assertEqual(service.stdout.readline().strip(), "ready")
        return service

    def sample(self, program):
        """The monotonic clock and the seconds left on the card, read together."""
        left = left_seconds(program.caption())
        return time.monotonic(), left

    def counting(self, program):
        return wait_until(lambda: (lambda s: s[1] is not None and s)(self.sample(program)), 10, what="counting")

    def assertCountedAlong(self, first, last):
        elapsed = last[0] - first[0]
        counted = first[1] - last[1]
        # A caption is read within a second of the clock beside it, at either end.
        self.assertGreaterEqual(counted, elapsed - 2, "counted %d s of %.1f s" % (counted, elapsed))
        self.assertLessEqual(counted, elapsed + 2, "counted %d s of %.1f s" % (counted, elapsed))

    def log_of(self, program):
        with open(os.path.join(self.base, "program-%d.log" % id(program)), "rb") as handle:
            return handle.read().decode(errors="replace")

    def test_notification_service_that_never_answers(self):
        bus = self.bus()
        self.service(bus, "silent")
        program = self.start_card(bus, b" 0  10  4 \r\n\r\n")
        wait_until(program.tray_icon, what="the tray icon")
        first = self.counting(program)
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 600, 15, what="the level")
        # A second for the service, then the tray's balloon, with the time left as it is then.
        line = wait_until(lambda: next((l for l in self.log_of(program).splitlines() if "10 минут" in l), None), 4,
                          what="the balloon instead of the notification")
        left = left_seconds(program.caption())
        self.shot("balloon")
        self.assertIn("Осталось 10 минут", line)
        told = left_seconds(" 0:00:00 Остаток: " + line.rsplit(" ", 1)[1].rstrip("."))
        self.assertLessEqual(abs(told - left), 1, (line, left))
        time.sleep(4)
        self.assertCountedAlong(first, self.sample(program))

    def test_notification_service_that_answers_late(self):
        bus = self.bus()
        service = self.service(bus, "late", 3)
        program = self.start_card(bus, b" 0  10  4 \r\n\r\n")
        wait_until(program.tray_icon, what="the tray icon")
        first = self.counting(program)
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 600, 15, what="the level")
        wait_until(lambda: any("10 минут" in l for l in self.log_of(program).splitlines()), 4,
                   what="the balloon instead of the notification")
        # The service's own notice, come after the balloon, is taken back: the user is told once.
        self.assertEqual(wait_until(service.stdout.readline, 10, what="the late answer"), "answered 7\n")
        self.assertEqual(wait_until(service.stdout.readline, 10, what="the late notice"), "closed 7\n")
        self.assertCountedAlong(first, self.sample(program))

    def flood(self, mode, shown_after):
        bus = self.bus()
        service = self.service(bus, mode, 100000)
        program = self.start_card(bus, b" 0  10  8 \r\n\r\n")
        wait_until(program.tray_icon, what="the tray icon")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        first = self.counting(program)
        # The level 10 minutes goes to the service, which answers and then clicks.
        self.assertEqual(wait_until(service.stdout.readline, 90, what="the flood"), "flooded\n")
        time.sleep(3)
        self.assertCountedAlong(first, self.sample(program))
        self.assertEqual(program.is_shown(), shown_after)
        self.assertIsNone(program.process.poll())

    def test_flood_of_clicks_from_the_service(self):
        # Its clicks count: the window comes back, once.
        self.flood("flood", True)

    def test_flood_of_clicks_from_another_sender(self):
        # Clicks of a sender that does not own the service's name are not clicks on the program's notices.
        self.flood("stranger", False)

    def test_settings_file_of_150_mb(self):
        config = os.path.join(self.base, ".config", "quellora")
        os.makedirs(config)
        path = os.path.join(config, "quellora.conf")
        with open(path, "w") as conf:
            conf.write("[General]\nlayout=1\n[warnings]\nlevels=600\n[junk]\n")
            line = "k%09d=" + "x" * 40 + "\n"
            conf.writelines(line % n for n in range(150 * 1000 * 1000 // 51))
        before = os.stat(path)
        bus, env = self.with_dunst()
        began = time.monotonic()
        program = self.start_card(bus, b" 0  10  5 \r\n\r\n")
        self.assertLess(time.monotonic() - began, 8)
        first = self.counting(program)
        # A level told on the way, which is remembered in the settings.
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 598, 15, what="the level")
        time.sleep(3)
        self.assertCountedAlong(first, self.sample(program))
        with open("/proc/%d/status" % program.process.pid) as status:
            peak = next(int(l.split()[1]) for l in status if l.startswith("VmHWM:"))
        self.assertLess(peak, 400 * 1024, "peak memory %d KiB" % peak)
        after = os.stat(path)
        self.assertEqual((after.st_size, after.st_mtime_ns), (before.st_size, before.st_mtime_ns))
        # Said once, with the file's path; the defaults' 10 minutes are told all the same.
        told = self.collect(bus, env)
        notices = [t for t in told if t.startswith("Настройки Квеллоры не прочитаны|")]
        self.assertEqual(len(notices), 1, told)
        self.assertIn(path, notices[0])
        self.assertIn("Осталось 10 минут|На карте осталось 0:10:00.", told)

    def per_started_minute(self):
        config = os.path.join(self.base, ".config", "quellora")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "quellora.conf"), "w") as settings:
            settings.write("[General]\nlayout=1\n\n[tariff]\ncharging=unit\nunit=60\n")

    def saved_card(self, program):
        """The state file's time left and the day's time, in seconds."""
        first, rest = program.state_file().split(b"\r\n", 1)
        hours, minutes, seconds = (int(n) for n in first.split())
        row = re.search(rb"(\d+):(\d\d):(\d\d)\|", rest)
        used = int(row.group(1)) * 3600 + int(row.group(2)) * 60 + int(row.group(3))
        return hours * 3600 + minutes * 60 + seconds, used

    def stopped_online(self, change_route):
        """Online with a card charged per started minute, the process stopped for 18 s at some 45 s into
        the connection, the default route taken away and put back meanwhile if asked; then offline, which
        saves the card. Returns the seconds elapsed from the first counted second, the time left and the
        day's time of the state file."""
        self.per_started_minute()
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start()
        wait_until(lambda: CAPTION.match(program.caption()), 15, 0.02, what="counting")
        # The first second ends at about when it shows.
        began = time.monotonic() - 1
        wait_until(lambda: (used_seconds(program.caption()) or 0) >= 45, 60, what="45 seconds online")
        os.kill(program.process.pid, signal.SIGSTOP)
        try:
            time.sleep(9)
            if change_route:
                self.namespace.disconnect()
                self.namespace.connect()
            time.sleep(9)
        finally:
            os.kill(program.process.pid, signal.SIGCONT)
        time.sleep(4)
        # What is in the folder from here on is the save of the lost connection.
        os.remove(os.path.join(program.folder, "Quellora.ini"))
        self.namespace.disconnect()
        ended = time.monotonic()
        wait_until(lambda: program.state_file() is not None, 10, what="the save of the lost connection")
        left, used = self.saved_card(program)
        self.assertIsNone(program.process.poll())
        return ended - began, left, used

    def test_stopped_18_s_online_counts_the_seconds_and_their_minutes(self):
        elapsed, left, used = self.stopped_online(change_route=False)
        # Every second of the connection counted, the stopped ones too; the drop is heard within a second.
        self.assertGreaterEqual(used, elapsed - 2, "counted %d s of %.1f s" % (used, elapsed))
        self.assertLessEqual(used, elapsed + 1, "counted %d s of %.1f s" % (used, elapsed))
        # Each minute begun is taken whole, as the operator takes it: two of them here.
        self.assertEqual(left, 3600 - 60 * ((used + 59) // 60), (left, used))
        self.assertEqual(left, 3480)

    def test_stopped_18_s_with_a_route_change_counts_one_second_for_the_stop(self):
        elapsed, left, used = self.stopped_online(change_route=True)
        # The connection changed while the process was stopped: the stop counts as one second.
        self.assertGreaterEqual(used, elapsed - 18 - 2, "counted %d s of %.1f s" % (used, elapsed))
        self.assertLessEqual(used, elapsed - 16, "counted %d s of %.1f s" % (used, elapsed))
        self.assertEqual(left, 3600 - 60 * ((used + 59) // 60), (left, used))

    def test_counting_goes_on_under_the_failed_save_box(self):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start()
        wait_until(lambda: (used_seconds(program.caption()) or 0) >= 2, 20, what="counting")
        # A folder in the file's place: the save of the lost connection fails and says so in a box.
        path = os.path.join(program.folder, "Quellora.ini")
        os.remove(path)
        os.mkdir(path)
        self.namespace.disconnect()
        box = wait_until(program.message_box, 10, what="the failed save's box")
        self.namespace.connect()
        under = used_seconds(program.caption())
        began = time.monotonic()
        time.sleep(6)
        self.shot("under-the-box")
        counted = used_seconds(program.caption()) - under
        elapsed = time.monotonic() - began
        # The connection came back a moment after the box showed: its seconds count while it waits.
        self.assertGreaterEqual(counted, elapsed - 2, "counted %d s of %.1f s" % (counted, elapsed))
        self.assertLessEqual(counted, elapsed + 1, "counted %d s of %.1f s" % (counted, elapsed))
        program.key("Return")
        wait_until(lambda: program.message_box() is None, 10, what="the box to close")
        self.assertIsNone(program.process.poll())


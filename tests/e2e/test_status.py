"""The running program's status outside its window: the D-Bus service on a session bus of the test's own,
`quellora --status` and `--status --json` with the program running and not, and `--status --follow` over a
day's changes, the program's restart and a closed output."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

from desktop import PROGRAM, DesktopTestCase, SessionBus, left_seconds, run, used_seconds, wait_until
from test_traffic import MB
from test_traffic_journal import PeerPair, TrafficJournalTests

# The system's Python, which has the GObject bindings for the impostor below.
SYSTEM_PYTHON = "/usr/bin/python3"
HERE = os.path.dirname(os.path.abspath(__file__))
INTERFACE_XML = os.path.join(HERE, "..", "..", "data", "org.example.quellora.Status1.xml")
NAME = "org.example.quellora"
PATH = "/org/example/quellora"
INTERFACE = "org.example.quellora.Status1"


def caption_text(seconds):
    """Seconds as the caption writes them, without its leading blank."""
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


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


class BytesSignals(SignalCounter):
    """Counts the service's PropertiesChanged that carry today's bytes."""

    def _read(self):
        for line in self.log.stdout:
            if '"SentToday"' in line:
                with self.lock:
                    self.count += 1


class StatusTests(PeerPair, DesktopTestCase):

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

    def status_env(self, **more):
        env = self.bus.env(self.env)
        env.update(XDG_RUNTIME_DIR=self.runtime, LANG="C.UTF-8")
        env.update(more)
        return env

    def status(self, *args, env=None, check=True):
        """quellora --status with args, as a panel runs it: from the card's folder, outside the namespace."""
        result = subprocess.run([PROGRAM, "--status", *args], cwd=self.folder, env=env or self.status_env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if check:
            self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        return result

    def busctl(self, *args):
        return run("busctl", "--address=" + self.bus.address, "--json=short", *args).stdout

    def properties(self):
        """The service's properties as busctl reads them, each with the type the bus carried."""
        reply = json.loads(self.busctl("call", NAME, PATH, "org.freedesktop.DBus.Properties", "GetAll", "s",
                                       INTERFACE))
        values = reply["data"][0]
        types = {"TimeLeft": "x", "UsedToday": "x", "Online": "b", "Interface": "ay", "Counting": "b",
                 "CardOut": "b", "WarningLevel": "u", "ReceivedToday": "t", "SentToday": "t",
                 "PackageEnded": "b", "PackageEnd": "s", "PackageLeft": "x", "PackageUntil": "x"}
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

    def test_a_bus_that_comes_after_the_start_gets_the_service_and_the_item(self):
        # A session that starts the program before its bus daemon listens: at the bus's path nothing yet,
        # or a socket bound and not yet listening, as the daemon has it between its bind and its listen.
        for case in ("nothing at the path", "bound, not listening"):
            with self.subTest(case):
                path = os.path.join(self.base, "late-bus-%d" % len(self.programs))
                early = None
                if case == "bound, not listening":
                    early = socket.socket(socket.AF_UNIX)
                    early.bind(path)
                program = self.program()
                try:
                    self.check_late_bus(program, path, early)
                finally:
                    # The next row's start would otherwise only ask this one to show its window.
                    program.kill()

    def check_late_bus(self, program, path, early):
        address = "unix:path=" + path
        program.put_state_file(b" 2  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": address})
        wait_until(lambda: used_seconds(program.caption()) >= 1, 15, what="the counting")
        self.assertIn("недоступна (%s)" % address, program.output())
        time.sleep(1.5)
        if early:
            early.close()
            os.unlink(path)
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address",
                                   "--address=" + address], env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(daemon.wait)
        self.addCleanup(daemon.terminate)
        self.assertTrue(daemon.stdout.readline().strip(), "the late bus did not start")
        daemon.stdout.close()
        bus_env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)

        def names():
            out = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                      "org.freedesktop.DBus.ListNames", check=False, env=bus_env).stdout
            return [line.split('"')[1] for line in out.splitlines() if '"' in line]

        item = "org.kde.StatusNotifierItem-%d-1" % program.process.pid
        wait_until(lambda: NAME in names() and item in names(), 10,
                   what="the service and the status item on the late bus")
        self.assertIn("теперь доступна", program.output())
        reply = json.loads(run("busctl", "--address=" + address, "--json=short", "call", NAME, PATH,
                               "org.freedesktop.DBus.Properties", "Get", "ss", INTERFACE, "UsedToday").stdout)
        self.assertGreaterEqual(reply["data"][0]["data"], 1)
        # Its methods answer too: the window comes back at the widget's call.
        program.minimise()
        wait_until(lambda: not program.is_shown(), 10, what="the window to be minimised")
        run("busctl", "--address=" + address, "call", NAME, PATH, INTERFACE, "ShowWindow")
        wait_until(program.is_shown, 10, what="the window back")

    def test_status_while_running_and_after_the_end(self):
        program = self.start_program(b" 0  11  0 \r\n\r\n")
        wait_until(lambda: used_seconds(program.caption()) >= 2, 15, what="the counting")

        caption, line = self.steady(program, lambda: self.status().stdout.decode())
        self.assertEqual(line, "Сегодня %s · Остаток %s · в сети через qa0\n"
                         % (caption_text(used_seconds(caption)), caption_text(left_seconds(caption))))
        caption, out = self.steady(program, lambda: self.status("--json").stdout)
        self.assertEqual(out.count(b"\n"), 1)
        status = json.loads(out)
        self.assertEqual(status["running"], True)
        self.assertEqual(status["time_left"], left_seconds(caption))
        self.assertEqual(status["used_today"], used_seconds(caption))
        self.assertEqual((status["online"], status["interface"], status["counting"], status["card_out"]),
                         (True, "qa0", True, False))
        # Below the default warning at 10 minutes left: the panel shows it as low.
        self.assertEqual(status["warning_level"], 0)
        self.assertEqual(status["class"], "counting")
        self.assertIn("Сегодня " + caption_text(status["used_today"]), status["text"])
        self.assertIn("в сети через qa0", status["tooltip"])
        for key in ("rx_today", "tx_today"):
            self.assertIsInstance(status[key], int)
            self.assertGreaterEqual(status[key], 0)
        wait_until(lambda: left_seconds(program.caption()) <= 600, 70, step=0.5, what="the 10 minutes' warning")
        wait_until(lambda: json.loads(self.status("--json").stdout)["class"] == "low", 5,
                   what="the class to turn low")
        self.assertEqual(json.loads(self.status("--json").stdout)["warning_level"], 600)

        # The program asked nothing of the lock or the window: it goes on counting.
        self.assertIsNone(program.process.poll())
        program.process.send_signal(signal.SIGTERM)
        program.wait_exit(10)
        saved = program.state_file()
        out = self.status("--json").stdout
        status = json.loads(out)
        self.assertEqual(status["running"], False)
        self.assertEqual((status["online"], status["counting"], status["interface"]), (False, False, ""))
        hours, minutes, seconds = (int(v) for v in saved.split(b"\r\n")[0].split())
        self.assertEqual(status["time_left"], hours * 3600 + minutes * 60 + seconds)
        row = saved.split(b"\r\n")[1].split(b"|")[-2].decode()
        self.assertTrue(row.startswith(self.today().decode()), row)
        self.assertEqual(status["used_today"], used_seconds(row[9:] + " Остаток: 0:00:00"))
        self.assertEqual(status["class"], "low", "the warning told stays told after the end")
        # Where nothing runs the journal is not read: no bytes.
        self.assertEqual((status["rx_today"], status["tx_today"]), (0, 0))
        line = self.status().stdout.decode()
        self.assertTrue(line.endswith(" · программа не запущена\n"), line)

    def test_bytes_of_today_told_where_the_journal_takes_them(self):
        """Real bytes over a veth pair to a peer namespace: the service's bytes and --json's change at the
        connection's loss, where the journal takes them, not with each second, and equal the kernel's
        counters' deltas and the journal's day."""
        self.make_pair()
        program = self.start_program(b" 9  0  0 \r\n\r\n", connected=False)
        values = self.properties()
        self.assertEqual((values["ReceivedToday"], values["SentToday"]), (0, 0))
        signals = BytesSignals(self.bus.address)
        self.addCleanup(signals.stop)
        began = self.counters()
        self.online()
        wait_until(lambda: used_seconds(program.caption()) >= 1, 15, what="the counting")
        self.move(2 * MB, 200_000)
        counted = used_seconds(program.caption())
        wait_until(lambda: used_seconds(program.caption()) >= counted + 2, 15, what="two more seconds")
        self.assertEqual(signals.take(), 0, "the bytes are told at the saves and the loss, not each second")
        self.assertEqual(self.properties()["SentToday"], 0)
        moved = self.delta(self.counters(), began)
        self.ip(self.ours.name, "link", "set", "qa0", "down")
        wait_until(lambda: not self.properties()["Online"], 5, what="the service to go offline")
        values = self.properties()
        self.assertEqual((values["ReceivedToday"], values["SentToday"]), moved)
        self.assertGreaterEqual(moved[1], 2 * MB)
        self.assertEqual(signals.take(), 1)
        status = json.loads(self.status("--json").stdout)
        self.assertEqual((status["rx_today"], status["tx_today"]), moved)
        self.assertEqual(status["text"], "Сегодня %s · Остаток %s · не в сети"
                         % (caption_text(status["used_today"]), caption_text(status["time_left"])))
        days = TrafficJournalTests.journal(self)["days"]
        self.assertEqual([day[2:4] for day in days], [moved])
        # The second stretch adds to the first.
        self.configure()
        began = self.counters()
        counted = used_seconds(program.caption())
        self.online()
        wait_until(lambda: used_seconds(program.caption()) > counted, 15, what="the second stretch")
        self.move(100_000, 1 * MB)
        more = self.delta(self.counters(), began)
        self.offline()
        wait_until(lambda: not self.properties()["Online"], 5, what="the service to go offline again")
        values = self.properties()
        self.assertEqual((values["ReceivedToday"], values["SentToday"]), self.plus(moved, more))
        self.assertEqual(signals.take(), 1)

    journal_path = TrafficJournalTests.journal_path

    def test_no_program_no_bus_silent_bus_and_impostor(self):
        program = self.program()
        program.put_state_file(b" 0  0  0 \r\n01.01.21- 1:00:00|\r\n")
        status = json.loads(self.status("--json").stdout)
        self.assertEqual((status["running"], status["card_out"], status["class"], status["used_today"]),
                         (False, True, "out", 0))
        self.assertEqual(self.status().stdout.decode(),
                         "Сегодня 0:00:00 · Остаток 0:00:00 · время на карте истекло\n")

        # A bus that takes the connection and never answers.
        silent = socket.socket(socket.AF_UNIX)
        silent_path = os.path.join(self.base, "silent-bus")
        silent.bind(silent_path)
        silent.listen(4)
        self.addCleanup(silent.close)
        # name, the bus's address, what the impostor holding the service's name does (None: no impostor),
        # and the cause told.
        cases = [("silent bus", "unix:path=" + silent_path, None, "не ответила за секунду"),
                 ("no bus", "unix:path=" + self.base + "/none", None, "недоступна"),
                 # Something else of the user's holds the name and answers with the wrong types, or never.
                 ("impostor with the wrong types", self.bus.address, "wrong types", "ответ не понят"),
                 ("impostor that never answers", self.bus.address, "no answer", "не ответила")]
        for name, address, impostor, cause in cases:
            if impostor:
                held = subprocess.Popen([SYSTEM_PYTHON, "-c", IMPOSTOR, impostor], env=self.bus.env(self.env),
                                        stdout=subprocess.PIPE, text=True)
                self.addCleanup(held.kill)
                self.assertEqual(held.stdout.readline().strip(), "owned")
            env = self.status_env(DBUS_SESSION_BUS_ADDRESS=address)
            with self.subTest(name):
                started = time.monotonic()
                for args in ((), ("--json",), ("--json", "--follow")):
                    result = self.status(*args, env=env, check=False)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(cause, result.stderr.decode())
                    self.assertTrue(result.stderr.decode().startswith("quellora: "))
                self.assertLess(time.monotonic() - started, 8, "no call waits Qt's 25 s")
            if impostor:
                held.kill()
                held.wait()
                wait_until(lambda: NAME not in self.bus.names(self.env), 5, what="the name to be free")

    def test_interface_name_that_is_not_utf8(self):
        name = b"q\xff\\0"
        self.namespace.ip("link", "set", "qa0", "down")
        subprocess.run(["ip", "-n", self.namespace.name, "link", "set", "qa0", "name", name], check=True)
        subprocess.run(["ip", "-n", self.namespace.name, "link", "set", name, "up"], check=True)
        subprocess.run(["ip", "-n", self.namespace.name, "route", "replace", "default", "dev", name], check=True)
        program = self.start_program(b" 2  0  0 \r\n\r\n", connected=False)
        wait_until(lambda: used_seconds(program.caption()) >= 2, 15, what="the counting")
        self.assertEqual(self.properties()["Interface"], name)
        out = self.status("--json").stdout
        # Strict UTF-8: the bytes that are not are written out as escapes.
        status = json.loads(out.decode("utf-8", "strict"))
        self.assertEqual(status["interface"], "q\\xff\\x5c0")
        self.assertTrue(status["text"].endswith(" · в сети через q\\xff\\x5c0"))
        line = self.status().stdout.decode("utf-8", "strict")
        self.assertTrue(line.endswith(" · в сети через q\\xff\\x5c0\n"), line)

    def follower(self, *args, env=None):
        """--status --json --follow on a pipe the test reads; lines() gives what came so far."""
        read_end, write_end = os.pipe()
        errors = open(os.path.join(self.base, "follow-errors"), "wb+")
        process = subprocess.Popen([PROGRAM, "--status", "--json", "--follow", *args], cwd=self.folder,
                                   env=env or self.status_env(), stdout=write_end, stderr=errors)
        os.close(write_end)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        os.set_blocking(read_end, False)
        received = []
        pending = bytearray()

        def lines():
            while True:
                try:
                    chunk = os.read(read_end, 65536)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                pending.extend(chunk)
            while b"\n" in pending:
                line, _, rest = bytes(pending).partition(b"\n")
                pending[:] = rest
                received.append(json.loads(line.decode("utf-8", "strict")))
            return received

        return process, read_end, lines, errors

    def test_follow_over_a_day_a_restart_and_a_closed_output(self):
        program = self.start_program(b" 0  0  6 \r\n\r\n", connected=False)
        process, reader, follow, errors = self.follower()
        lines = follow()
        wait_until(lambda: follow() and lines, 10, what="the first line")
        self.assertEqual((lines[0]["running"], lines[0]["class"]), (True, "offline"))
        time.sleep(3)
        self.assertEqual(len(follow()), 1, "nothing is printed while nothing changes")

        self.namespace.connect()
        wait_until(lambda: follow() and lines[-1]["counting"], 5, what="counting")
        time.sleep(1.5)
        self.namespace.disconnect()
        wait_until(lambda: follow() and not lines[-1]["online"], 5, what="offline")
        self.namespace.connect()
        wait_until(lambda: follow() and lines[-1]["card_out"], 15, what="the card's end")
        self.assertEqual(lines[-1]["class"], "out")
        classes = [line["class"] for line in lines]
        # Below every warning level from the start: none is told, and the class goes straight to out.
        self.assertEqual([c for i, c in enumerate(classes) if i == 0 or classes[i - 1] != c],
                         ["offline", "counting", "offline", "counting", "out"])
        # Every line differs from the one before it, and time only goes one way.
        for before, after in zip(lines, lines[1:]):
            self.assertNotEqual(before, after)
            self.assertLessEqual(after["time_left"], before["time_left"])
            self.assertGreaterEqual(after["used_today"], before["used_today"])
        self.assertEqual(lines[-1]["used_today"], 6)
        counted = [line for line in lines if line["counting"]]
        self.assertLessEqual(len(counted), 7, "one line a counted second at most")
        self.assertTrue(any(not line["online"] for line in lines[1:-1]), "the offline stretch was told")

        # The program ends and comes back: the follower tells both and goes on.
        message_box = wait_until(program.message_box, 10, what="the card's end box")
        self.assertIsNotNone(message_box)
        program.process.send_signal(signal.SIGTERM)
        program.wait_exit(10)
        wait_until(lambda: follow() and not lines[-1]["running"], 5, what="the end to be told")
        self.assertEqual(lines[-1]["time_left"], 0)
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.start_program(None)
        wait_until(lambda: follow() and lines[-1]["running"] and lines[-1]["counting"], 15,
                   what="the restart to be told")
        self.assertIsNone(process.poll())

        # The panel goes: the follower ends at once, quietly, even with nothing to print.
        self.namespace.disconnect()
        wait_until(lambda: follow() and not lines[-1]["online"], 5, what="offline again")
        time.sleep(1)
        follow()
        os.close(reader)
        self.assertEqual(process.wait(5), 0)
        errors.seek(0)
        self.assertEqual(errors.read(), b"")

    def test_follow_across_the_session_bus_closing(self):
        program = self.start_program(b" 1  0  0 \r\n\r\n")
        wait_until(lambda: used_seconds(program.caption()) >= 2, 15, what="the counting")
        process, reader, follow, errors = self.follower()
        lines = follow()
        wait_until(lambda: follow() and lines and lines[-1]["counting"], 10, what="the first line")

        # The bus's daemon ends under both: the program counts on; the follower says so and waits.
        self.bus.process.kill()
        self.bus.process.wait()
        before = used_seconds(program.caption())
        def errors_told():
            errors.seek(0)
            return errors.read().decode()

        wait_until(lambda: "шина D-Bus закрылась" in errors_told(), 5, what="the bus's end told")
        time.sleep(2)
        self.assertGreaterEqual(used_seconds(program.caption()) - before, 1, "counting goes on")
        self.assertIsNone(process.poll())

        # A new bus at the same address: the follower takes it up. The program, still on the closed one, is
        # not on it; once it starts again there, the follower tells it counting.
        count = len(follow())
        os.unlink(self.bus.path)
        self.bus = SessionBus(self.base, self.env)
        self.addCleanup(self.bus.stop)
        wait_until(lambda: len(follow()) > count and not lines[-1]["running"], 5, what="the new bus to be read")
        program.process.send_signal(signal.SIGTERM)
        program.wait_exit(10)
        self.start_program(None)
        wait_until(lambda: follow() and lines[-1]["running"] and lines[-1]["counting"], 15,
                   what="the program on the new bus")
        os.close(reader)
        self.assertEqual(process.wait(5), 0)

    def test_follow_past_midnight_without_the_program(self):
        # Half an hour today, and nothing running to tell the day's end.
        self.program().put_state_file(b" 1  0  0 \r\n01.01.27- 2:00:00|02.01.27- 0:30:00|\r\n")
        process, reader, follow, errors = self.follower(
            env=self.status_env(**self.faked_clock("2027-01-02 23:59:57")))
        lines = follow()
        wait_until(lambda: follow() and lines, 10, what="the first line")
        self.assertEqual((lines[0]["running"], lines[0]["used_today"], lines[0]["time_left"]), (False, 1800, 3600))
        wait_until(lambda: follow() and lines[-1]["used_today"] == 0, 10, what="the new day's line")
        self.assertEqual(lines[-1]["time_left"], 3600)
        self.assertTrue(lines[-1]["text"].startswith("Сегодня 0:00:00 · "), lines[-1]["text"])
        os.close(reader)
        self.assertEqual(process.wait(5), 0)

    def shared_bus(self):
        """A bus that lets every user in, as one set up by hand for several users would: its address."""
        folder = tempfile.mkdtemp(prefix="quellora-shared-bus-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "bus")
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as out:
            out.write(SHARED_BUS_CONFIG % path)
        daemon = subprocess.Popen(["dbus-daemon", "--nofork", "--config-file=" + config],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (daemon.terminate(), daemon.wait()))
        wait_until(lambda: os.path.exists(path), 10, what="the shared bus")
        os.chmod(path, 0o777)
        return "unix:path=" + path

    def impostor_of_nobody(self, address):
        """nobody's process holding the service's name and telling a card of its own in the right types."""
        held = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                 SYSTEM_PYTHON, "-c", IMPOSTOR, "right types"],
                                env={"DBUS_SESSION_BUS_ADDRESS": address, "HOME": "/nonexistent",
                                     "PATH": os.environ.get("PATH", "/usr/bin:/bin")},
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (held.kill(), held.wait()))
        self.assertEqual(held.stdout.readline().strip(), "owned")
        return held

    def test_name_held_by_another_user_or_before_the_start(self):
        address = self.shared_bus()
        env = self.status_env(DBUS_SESSION_BUS_ADDRESS=address)
        held = self.impostor_of_nobody(address)
        # Another user's answer is not the program's, however well it is typed.
        for args in ((), ("--json",), ("--json", "--follow")):
            with self.subTest(args=args):
                result = self.status(*args, env=env, check=False)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout, b"")
                self.assertIn("другого пользователя", result.stderr.decode())

        # The program started while the name is taken counts, says so, and takes the name once it is free.
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": address})
        wait_until(lambda: "занято другим процессом" in program.output(), 10, what="the name's owner told")
        wait_until(lambda: used_seconds(program.caption()) >= 2, 15, what="the counting")
        held.kill()
        held.wait()

        def answered():
            result = self.status("--json", env=env, check=False)
            return result.returncode == 0 and json.loads(result.stdout)["running"]

        wait_until(answered, 10, what="the name to come to the program")
        caption, out = self.steady(program, lambda: self.status("--json", env=env).stdout)
        self.assertEqual(json.loads(out)["time_left"], left_seconds(caption))

        # A follower of the program sees it end; another user's process that takes the name is not believed.
        process, reader, follow, errors = self.follower(env=env)
        lines = follow()
        wait_until(lambda: follow() and lines[-1]["running"], 10, what="the first line")
        program.process.send_signal(signal.SIGTERM)
        program.wait_exit(10)
        wait_until(lambda: follow() and not lines[-1]["running"], 5, what="the end to be told")
        self.impostor_of_nobody(address)
        def impostor_named():
            errors.seek(0)
            return "другого пользователя" in errors.read().decode()

        wait_until(impostor_named, 5, what="the impostor to be named")
        time.sleep(0.5)
        follow()
        self.assertFalse(lines[-1]["running"])
        self.assertNotEqual(lines[-1]["time_left"], 999999)
        self.assertIsNone(process.poll())
        os.close(reader)
        self.assertEqual(process.wait(5), 0)

    def test_panel_commands_of_the_readme(self):
        """The i3blocks block and the polybar module as docs/panels has them and the README shows them: their
        command, run as those panels run it (a shell, a pipe, persistent), prints the status line by line."""
        panels = os.path.join(HERE, "..", "..", "docs", "panels")
        with open(os.path.join(HERE, "..", "..", "README.md")) as readme:
            text = readme.read()
        commands = {}
        for name in sorted(os.listdir(panels)):
            with open(os.path.join(panels, name)) as config:
                body = config.read()
            self.assertIn(body, text, "the README shows docs/panels/" + name + " as it is")
            for line in body.splitlines():
                key, _, value = line.partition("=")
                if key.strip() in ("command", "exec") and name.endswith((".conf", ".ini")):
                    commands[name] = value.strip()
        self.assertEqual(sorted(commands), ["i3blocks.conf", "polybar.ini"])
        program = self.start_program(b" 1  0  0 \r\n\r\n")
        wait_until(lambda: used_seconds(program.caption()) >= 1, 15, what="the counting")
        bin_dir = os.path.join(self.base, "bin")
        os.makedirs(bin_dir)
        os.symlink(PROGRAM, os.path.join(bin_dir, "quellora"))
        env = self.status_env(PATH=bin_dir + ":" + os.environ.get("PATH", ""))
        for name, command in commands.items():
            with self.subTest(name):
                panel = subprocess.Popen(["sh", "-c", command], cwd=self.folder, env=env,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                first = panel.stdout.readline().decode("utf-8", "strict")
                second = panel.stdout.readline().decode("utf-8", "strict")
                self.assertRegex(first, r"^Сегодня \d+:\d\d:\d\d · Остаток \d+:\d\d:\d\d · в сети через qa0\n$")
                self.assertNotEqual(first, second, "a line a counted second")
                panel.stdout.close()
                self.assertEqual(panel.wait(5), 0)
                self.assertEqual(panel.stderr.read(), b"")
                panel.stderr.close()


# Holds the service's name on the test's bus and answers GetAll with properties of the wrong types, or
# (argument "no answer") never answers, or (argument "right types") tells a card of its own making in the
# interface's types.
IMPOSTOR = r"""
import sys, time
from gi.repository import Gio, GLib
MADE_UP = {'TimeLeft': GLib.Variant('x', 999999), 'UsedToday': GLib.Variant('x', 1),
           'Online': GLib.Variant('b', True), 'Interface': GLib.Variant('ay', b'fake0'),
           'Counting': GLib.Variant('b', True), 'CardOut': GLib.Variant('b', False),
           'WarningLevel': GLib.Variant('u', 0)}
if sys.argv[1] == "right types":
    PROPERTIES = ''.join('<property name="%s" type="%s" access="read"/>' % (name, value.get_type_string())
                         for name, value in MADE_UP.items())
else:
    PROPERTIES = '<property name="TimeLeft" type="s" access="read"/>'
XML = '<node><interface name="org.example.quellora.Status1">' + PROPERTIES + '</interface></node>'
def get(connection, sender, path, interface, name):
    if sys.argv[1] == "no answer":
        time.sleep(60)
    if sys.argv[1] == "right types":
        return MADE_UP[name]
    return GLib.Variant('s', 'lots')
def acquired(connection, name):
    print("owned", flush=True)
def bus_acquired(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object('/org/example/quellora', info, None, get, None)
Gio.bus_own_name(Gio.BusType.SESSION, 'org.example.quellora', Gio.BusNameOwnerFlags.NONE, bus_acquired, acquired, None)
GLib.MainLoop().run()
"""

# A bus for every user: the session bus lets in its own user alone.
SHARED_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


if __name__ == "__main__":
    unittest.main()

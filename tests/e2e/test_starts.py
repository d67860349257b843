"""How the program starts and is reached again: Qt's options, the desktop's actions, the second start's
socket where it cannot be made as usual, and a flood of connections to it."""

import os
import re
import resource
import shutil
import signal
import socket
import time

from desktop import CAPTION, DesktopTestCase, Program, SessionBus, used_seconds, wait_until


# The lowest limit of open files (ulimit -n) under which the program still counts, as the README says.
FEWEST_DESCRIPTORS = 20


def titled(program, title):
    return [w for w in program.windows() if program.title_of(w) == title]


class StartTests(DesktopTestCase):

    def started(self, runtime=None, args=(), wrapper=()):
        """The program counting online, minimised to the tray, so that a show request has something to do."""
        program = Program(self.desktop, self.namespace, self.folder, runtime or self.runtime)
        self.programs.append(program)
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start(args=args, wrapper=wrapper)
        wait_until(lambda: CAPTION.match(program.caption()), 20, what="counting")
        wait_until(program.tray_icon, 20, what="the tray icon")
        return program

    def second_start(self, runtime=None, args=(), outside=False):
        second = Program(self.desktop, self.namespace, self.folder, runtime or self.runtime)
        self.programs.append(second)
        began = time.monotonic()
        second.start(wait_window=False, args=args, outside=outside)
        status = second.wait_exit(10)
        return status, time.monotonic() - began, second.output()

    def hide(self, program):
        program.minimise()
        wait_until(program.hidden, 10, what="the window to hide")

    def test_qt_options_of_a_session_restore(self):
        # As a session manager starts the program at login, with Qt's options before and after its own.
        program = self.started(args=["-session", "10a0b0c0d0e0f", "-reverse", "--style", "Fusion"])
        self.assertIsNone(program.process.poll())

    def test_desktop_actions_reach_the_running_program(self):
        program = self.started()
        self.hide(program)
        status, _, output = self.second_start(args=["--new-card"])
        self.assertEqual(status, 0, output)
        dialog = wait_until(lambda: titled(program, "Новая интернет карта"), 20, what="the new card dialog")
        wait_until(program.is_shown, 20, what="the main window")
        # Asked again while the dialog is open: still the one dialog.
        status, _, output = self.second_start(args=["--new-card"])
        self.assertEqual(status, 0, output)
        time.sleep(1)
        self.assertEqual(titled(program, "Новая интернет карта"), dialog)
        self.shot("new-card-from-the-desktop")
        status, _, output = self.second_start(args=["--statistics"])
        self.assertEqual(status, 0, output)
        wait_until(lambda: titled(program, "Статистика"), 30, what="the statistics window")
        self.assertIsNone(program.process.poll())

    def test_desktop_action_without_a_running_program(self):
        program = Program(self.desktop, self.namespace, self.folder, self.runtime)
        self.programs.append(program)
        program.start(args=["--statistics"])
        wait_until(lambda: titled(program, "Статистика"), 30, what="the statistics window")
        self.shot("statistics-at-start")

    def test_desktop_actions_while_the_program_starts_up(self):
        # Clicked while the program that holds the lock still starts up (here, waiting a second for a bus that
        # says nothing): each action is done once the window is there, none is lost.
        program = Program(self.desktop, self.namespace, self.folder, self.runtime)
        self.programs.append(program)
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start(wait_window=False, extra_env=self.silent_bus("silent"))
        lock = os.path.join(self.runtime, "quellora.lock")
        holder = str(program.process.pid).encode()
        wait_until(lambda: os.path.exists(lock) and open(lock, "rb").read().strip() == holder, 10,
                   what="the lock")
        for action in ("--statistics", "--new-card"):
            self.second_start(args=[action])
        wait_until(lambda: titled(program, "Статистика"), 30, what="the statistics window")
        wait_until(lambda: titled(program, "Новая интернет карта"), 30, what="the new card dialog")

    def test_no_display_is_told_in_russian_without_a_core(self):
        # Qt ends such a start with an abort (a core dump) and English advice to reinstall.
        cases = [("no display named", ("env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"), "не задан ни DISPLAY"),
                 ("a display nobody serves", ("env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:4099"), "DISPLAY=:4099")]
        state = b" 1  0  0 \r\n\r\n"
        for name, wrapper, where in cases:
            with self.subTest(name):
                program = Program(self.desktop, self.namespace, self.folder, self.runtime)
                self.programs.append(program)
                program.put_state_file(state)
                program.start(wait_window=False, wrapper=wrapper)
                self.assertEqual(program.wait_exit(20), 1, program.output())
                output = program.output()
                self.assertIn("quellora: окно не открыть: нет связи с графическим сеансом", output)
                self.assertIn(where, output)
                self.assertNotIn("Reinstalling", output)
                self.assertEqual(program.state_file(), state)
                # The next start, with the display, is not kept out by what this one left.
                program.start()
                program.kill()

    def test_socket_that_cannot_be_made_where_it_belongs(self):
        folder_in_the_way = os.path.join(self.base, "runtime-folder")
        too_long = os.path.join(self.base, "r" * 60, "u" * 60)
        for runtime in (folder_in_the_way, too_long):
            with self.subTest(runtime=runtime):
                os.makedirs(runtime, mode=0o700)
                if runtime == folder_in_the_way:
                    os.makedirs(os.path.join(runtime, "quellora.socket"))
                program = self.started(runtime)
                self.hide(program)
                status, took, output = self.second_start(runtime)
                self.assertEqual(status, 0, output)
                self.assertLess(took, 5)
                wait_until(program.is_shown, 20, what="the window a second start shows")
                # The abstract socket it then listens on is one of its network namespace: a second start
                # from outside cannot reach it, and says so.
                status, took, output = self.second_start(runtime, outside=True)
                self.assertEqual(status, 1, output)
                self.assertIn("до неё не достучаться", output)
                self.assertLess(took, 5)
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(10), 0)

    def test_few_descriptors_count_without_the_web_panel(self):
        # 48 crashed the web engine as it started; the fewest is the lowest limit the program counts under,
        # and one below it shows the margin: there the display's plugin hung most often, drawing the window
        # with no descriptor left for its shared memory.
        for limit in (48, FEWEST_DESCRIPTORS, FEWEST_DESCRIPTORS - 1):
            with self.subTest(limit=limit):
                program = self.started(wrapper=["prlimit", "--nofile=%d" % limit])
                first = used_seconds(program.caption())
                time.sleep(6)
                self.assertIsNone(program.process.poll(), program.output())
                self.assertGreaterEqual(used_seconds(program.caption()) - first, 5, program.caption())
                self.shot("descriptors-%d" % limit)
                self.assertIn("quellora: веб-панель останется пустой: свободных дескрипторов файлов", program.output())
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(10), 0, program.output())
                self.assertNotEqual(program.state_file(), b" 1  0  0 \r\n\r\n")
                self.programs.remove(program)

    def test_flood_of_the_second_start_socket(self):
        # A desktop's usual limit of descriptors, for the program and for the flood.
        program = self.started(wrapper=["prlimit", "--nofile=1024"])
        self.hide(program)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 4096), max(hard, 4096)))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        path = os.path.join(self.runtime, "quellora.socket")
        flood = []
        self.addCleanup(lambda: [s.close() for s in flood])
        began = time.monotonic()
        counted_before = used_seconds(program.caption())
        most = 0
        # About a thousand connections within five seconds, all held open by the other end.
        while len(flood) < 1000 and time.monotonic() - began < 5:
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peer.setblocking(False)
            try:
                peer.connect(path)
                flood.append(peer)
            except BlockingIOError:
                peer.close()
                time.sleep(0.002)
            if len(flood) % 100 == 0:
                most = max(most, len(os.listdir("/proc/%d/fd" % program.process.pid)))
        flooded = time.monotonic() - began
        self.assertGreater(len(flood), 500)
        time.sleep(6 - flooded if flooded < 6 else 0)
        most = max(most, len(os.listdir("/proc/%d/fd" % program.process.pid)))
        counted = used_seconds(program.caption()) - counted_before
        elapsed = time.monotonic() - began
        self.shot("after-the-flood")
        # Every second of the attack counted; the program's descriptors stayed few; no box.
        self.assertGreaterEqual(counted, int(elapsed) - 2, (counted, elapsed))
        self.assertLess(most, 200)
        self.assertIsNone(program.message_box())
        for peer in flood:
            peer.close()
        flood.clear()
        status, took, output = self.second_start()
        self.assertEqual(status, 0, output)
        self.assertLess(took, 3)
        wait_until(program.is_shown, 20, what="the window a second start shows")
        # The state file is written as ever when the connection drops.
        self.namespace.disconnect()
        wait_until(lambda: program.state_file() != b" 1  0  0 \r\n\r\n", 10, what="the save")
        self.assertIsNone(program.message_box())

    def silent_bus(self, kind):
        """A session bus that never answers: a socket that accepts and says nothing, or a stopped daemon."""
        path = os.path.join(self.base, "bus-" + kind)
        if kind == "silent":
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            listener.listen(64)
            self.addCleanup(listener.close)
        else:
            bus = SessionBus(self.base, self.desktop.env())
            self.addCleanup(bus.stop)
            os.rename(bus.path, path)
            bus.process.send_signal(signal.SIGSTOP)
            self.addCleanup(bus.process.send_signal, signal.SIGCONT)
        return {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + path}

    def test_session_bus_that_never_answers(self):
        for kind in ("silent", "stopped"):
            with self.subTest(bus=kind):
                env = self.silent_bus(kind)
                program = Program(self.desktop, self.namespace, self.folder, self.runtime)
                self.programs.append(program)
                program.put_state_file(b" 1  0  0 \r\n\r\n")
                self.namespace.connect()
                # A signal while start-up waits for the bus: the handler is there already, and the program
                # ends as at any other time.
                began = time.monotonic()
                program.start(wait_window=False, extra_env=env)
                wait_until(lambda: caught_signals(program.process.pid) & (1 << (signal.SIGTERM - 1)), 5,
                           step=0.01, what="the termination handler")
                self.assertIsNone(program.find_window(visible=False))
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(10), 0)
                self.assertEqual(program.state_file(), b" 1  0  0 \r\n\r\n")

                began = time.monotonic()
                program.start(wait_window=False, extra_env=env)
                # Waiting on the bus, it would take 25 s a call; a second for the probe and a loaded machine's
                # start-up are far less.
                wait_until(program.find_window, 20, what="the main window")
                self.assertLess(time.monotonic() - began, 15)
                wait_until(lambda: CAPTION.match(program.caption()), 10, what="counting")
                wait_until(program.tray_icon, 10, what="the tray icon")
                start, counted_before = time.monotonic(), used_seconds(program.caption())
                time.sleep(4)
                counted = used_seconds(program.caption()) - counted_before
                self.assertGreaterEqual(counted, int(time.monotonic() - start) - 1)
                self.assertIn("сеансовая шина D-Bus не ответила за секунду", program.output())
                self.shot("bus-" + kind)
                total = used_seconds(program.caption())
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(10), 0)
                saved = re.match(rb"^ 0  (\d+)  (\d+) \r\n\d\d\.\d\d\.\d\d- 0:(\d\d):(\d\d)\|\r\n$",
                                 program.state_file())
                self.assertIsNotNone(saved, program.state_file())
                self.assertGreaterEqual(int(saved.group(3)) * 60 + int(saved.group(4)), total)
                os.unlink(os.path.join(self.folder, "Quellora.ini"))

    def test_accessibility_bus_that_never_answers(self):
        # The accessibility bridge's own bus, named by the session, hung: the window and the counting come
        # without it, and the program ends when told.
        for kind in ("silent", "stopped"):
            with self.subTest(bus=kind):
                address = self.silent_bus(kind)["DBUS_SESSION_BUS_ADDRESS"]
                program = Program(self.desktop, self.namespace, self.folder, self.runtime)
                self.programs.append(program)
                program.put_state_file(b" 1  0  0 \r\n\r\n")
                self.namespace.connect()
                began = time.monotonic()
                program.start(wait_window=False, extra_env={"AT_SPI_BUS_ADDRESS": address,
                                                            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
                wait_until(program.find_window, 20, what="the main window")
                self.assertLess(time.monotonic() - began, 15)
                wait_until(lambda: CAPTION.match(program.caption()), 10, what="counting")
                self.assertIn("шина специальных возможностей не ответила за секунду", program.output())
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(10), 0)
                os.unlink(os.path.join(self.folder, "Quellora.ini"))


def caught_signals(pid):
    """The signals the process has a handler for, as the kernel lists them."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16)
    return 0

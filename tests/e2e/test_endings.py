"""Ways the real program ends that nobody clicks: signals, a lost display, a lock it cannot take. None of
them may wait for a person, and none may lose the counted time."""

import os
import re
import shutil
import signal
import sqlite3
import subprocess
import time
import unittest

import desktop
from desktop import DesktopTestCase, Program, run, stop_process, wait_until

CAPTION = re.compile(r"^ (\d+):(\d\d):(\d\d) Остаток: (\d+):(\d\d):(\d\d)$")
SAVED = re.compile(rb"^ 0  59  (\d+) \r\n\d\d\.\d\d\.\d\d- 0:00:(\d\d)\|\r\n$")


def chattr(flag, path):
    return subprocess.run(["chattr", flag, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def fill(folder):
    """Takes every free block of the folder's file system."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"\0" * 4096)
        except OSError:
            pass


class EndingTests(DesktopTestCase):

    def counting_in(self, folder):
        """The program counting online in a folder of its own."""
        os.makedirs(folder, exist_ok=True)
        program = Program(self.desktop, self.namespace, folder, self.runtime)
        self.programs.append(program)
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start()
        wait_until(lambda: CAPTION.match(program.caption()), what="counting")
        return program

    def log_of(self, program):
        with open(program.log.name, "rb") as log:
            return log.read()

    def test_signals_end_at_once_when_the_file_cannot_be_written(self):
        cases = [(signal.SIGTERM, "read-only file"), (signal.SIGINT, "read-only file"),
                 (signal.SIGHUP, "read-only file"), (signal.SIGTERM, "deleted folder"),
                 (signal.SIGHUP, "full disk")]
        for number, trouble in cases:
            with self.subTest(signal=number.name, trouble=trouble):
                folder = os.path.join(self.base, "%s-%s" % (number.name, trouble.replace(" ", "-")))
                if trouble == "full disk":
                    self.small_disk(folder)
                program = self.counting_in(folder)
                path = os.path.join(folder, "Quellora.ini")
                if trouble == "read-only file":
                    if not chattr("+i", path):
                        self.skipTest("this file system has no immutable flag")
                    self.addCleanup(chattr, "-i", path)
                elif trouble == "full disk":
                    fill(folder)
                else:
                    shutil.rmtree(folder)
                time.sleep(1.2)
                began = time.monotonic()
                program.process.send_signal(number)
                self.assertEqual(program.wait_exit(timeout=2), 0)
                self.assertLess(time.monotonic() - began, 2)
                self.assertIn("не записан".encode(), self.log_of(program))
                # Named by its full path, also when its folder is gone.
                self.assertIn(("файл %s не записан" % path).encode(), self.log_of(program))
                if trouble == "full disk":
                    self.assertIn("на диске не осталось места".encode(), self.log_of(program))
                if trouble != "deleted folder":
                    chattr("-i", path)
                    # The card as it was: a failed save leaves the old file whole.
                    with open(path, "rb") as handle:
                        self.assertEqual(handle.read(), b" 1  0  0 \r\n\r\n")

    def small_disk(self, folder):
        """A file system of a few pages mounted on the folder, for the program to fill."""
        os.makedirs(folder, exist_ok=True)
        made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if made.returncode != 0:
            self.skipTest("cannot mount a small file system: " + made.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", folder], stderr=subprocess.DEVNULL)

    def test_signal_while_the_close_question_is_open(self):
        program = self.counting_in(self.folder)
        icon = wait_until(program.tray_icon, what="the tray icon")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        program.choose_from_tray_menu(icon, 2)
        wait_until(program.message_box, 10, what="the close question")
        self.shot("question-open")
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(timeout=2), 0)
        match = SAVED.match(program.state_file() or b"")
        self.assertIsNotNone(match, program.state_file())
        self.assertGreaterEqual(int(match.group(2)), 1)

    def end_on_a_slow_disk(self, end):
        """Ends the counting program by `end` on a disk that takes seconds to make the state file's new
        content durable, as one may at a logout; the counted time must be in the file. Returns the status."""
        shim = os.path.join(self.base, "slow_sync.so")
        run("cc", "-shared", "-fPIC", "-o", shim, os.path.join(os.path.dirname(__file__), "slow_sync.c"), "-ldl")
        os.makedirs(self.folder, exist_ok=True)
        program = Program(self.desktop, self.namespace, self.folder, self.runtime)
        self.programs.append(program)
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env={"LD_PRELOAD": shim, "SLOW_SYNC_SECONDS": "3"})
        wait_until(lambda: CAPTION.match(program.caption()), what="counting")
        time.sleep(1.2)
        counted = int(CAPTION.match(program.caption()).group(3))
        end(program)
        status = program.wait_exit(timeout=15)
        match = SAVED.match(program.state_file() or b"")
        self.assertIsNotNone(match, program.state_file())
        self.assertGreaterEqual(int(match.group(2)), counted)
        return status

    def test_signal_saves_on_a_slow_disk(self):
        self.assertEqual(self.end_on_a_slow_disk(lambda program: program.process.send_signal(signal.SIGTERM)), 0)

    def test_lost_display_saves_on_a_slow_disk(self):
        def take_display(program):
            xvfb = self.desktop.processes[0]
            xvfb.kill()
            xvfb.wait()

        self.assertEqual(self.end_on_a_slow_disk(take_display), 1)

    def test_lost_display_saves(self):
        program = self.counting_in(self.folder)
        time.sleep(2.2)
        counted = int(CAPTION.match(program.caption()).group(3))
        # The session ends by taking the X server away first.
        xvfb = self.desktop.processes[0]
        xvfb.kill()
        xvfb.wait()
        # Qt's own status for a display that went away, not a crash on the way out.
        self.assertEqual(program.wait_exit(timeout=5), 1)
        match = SAVED.match(program.state_file() or b"")
        self.assertIsNotNone(match, program.state_file())
        self.assertGreaterEqual(int(match.group(2)), counted)
        # No checkpoint came yet: the journal has the stretch from the end's write alone, as the card has it.
        with sqlite3.connect(os.path.join(self.base, ".local", "share", "quellora", "journal.sqlite")) as journal:
            kept = journal.execute("SELECT SUM(seconds) FROM stretches").fetchone()[0]
        self.assertEqual(kept, int(match.group(2)))

    def test_lost_display_tells_nothing(self):
        bus = desktop.SessionBus(self.base, self.desktop.env())
        self.addCleanup(bus.stop)
        calls = os.path.join(self.base, "calls")
        with open(calls, "wb") as out:
            monitor = subprocess.Popen(["dbus-monitor", "--address", bus.address,
                                        "type='method_call',interface='org.freedesktop.Notifications'"],
                                       stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, monitor)
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        wait_until(lambda: CAPTION.match(program.caption()), what="counting")
        path = os.path.join(self.base, ".local", "share", "quellora", "journal.sqlite")
        wait_until(lambda: os.path.exists(path + "-wal"), what="the journal")
        # Another process writes to the journal as the display goes: the end's write fails, and there is
        # nobody left to tell.
        holder = sqlite3.connect(path, isolation_level=None, timeout=5)
        self.addCleanup(holder.close)
        holder.execute("BEGIN IMMEDIATE")
        xvfb = self.desktop.processes[0]
        xvfb.kill()
        xvfb.wait()
        self.assertEqual(program.wait_exit(timeout=5), 1)
        self.assertIsNotNone(SAVED.match(program.state_file() or b""), program.state_file())
        # A call of the test's own after the end: once the monitor has it, it has every call before it.
        run("dbus-send", "--address=" + bus.address, "--type=method_call",
            "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications.GetServerInformation", check=False)

        def seen():
            with open(calls, "rb") as handle:
                return handle.read()

        wait_until(lambda: b"GetServerInformation" in seen(), what="the monitor")
        self.assertNotIn(b"member=Notify", seen())

    def test_nohup_leaves_sighup_ignored(self):
        program = Program(self.desktop, self.namespace, self.folder, self.runtime, path="/bin/sh")
        self.programs.append(program)
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        # As nohup starts it: SIGHUP ignored before the program runs.
        program.start(args=["-c", "trap '' HUP; exec \"$0\"", desktop.PROGRAM])
        time.sleep(1)
        program.process.send_signal(signal.SIGHUP)
        time.sleep(1.5)
        self.assertIsNone(program.process.poll())
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(timeout=5), 0)

    def test_lock_that_cannot_be_taken_is_told(self):
        os.makedirs(os.path.join(self.runtime, "quellora.lock"))
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start(wait_window=False)
        box = wait_until(program.message_box, 20, what="the message about the lock")
        self.shot("lock-message")
        self.assertIsNone(program.process.poll())
        program.key("Return")
        self.assertEqual(program.wait_exit(timeout=5), 1)
        self.assertIsNotNone(box)
        with open(os.path.join(self.folder, "Quellora.ini"), "rb") as handle:
            self.assertEqual(handle.read(), b" 1  0  0 \r\n\r\n")


if __name__ == "__main__":
    unittest.main()

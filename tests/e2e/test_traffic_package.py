"""A package of volume in the real program, with real bytes: the program counts in its namespace, a veth
pair leads to a peer namespace and TCP moves the bytes over it. Once the volume is gone counting stops at
that second, the user is told once with the reason, and the caption ends with the package's part; with no
package the caption and the state file are to the byte what they always were."""

import datetime
import os
import signal
import time
import unittest

from desktop import CAPTION, used_seconds, wait_until
from test_heads_up import HeadsUpTests
from test_traffic import MB
from test_traffic_journal import PeerPair

USED_UP = "Трафик пакета израсходован."
UNREAD = "Файл пакета не прочитан"


class TrafficPackageTests(PeerPair, HeadsUpTests):

    def setUp(self):
        super().setUp()
        self.make_pair()

    def package_path(self):
        return os.path.join(self.base, ".local", "share", "quellora", "package")

    def start(self, bus, state=b" 9  0  0 \r\n\r\n"):
        program = self.program()
        program.put_state_file(state)
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        return program

    def begin(self, program):
        self.online("qa0")
        wait_until(lambda: used_seconds(program.caption().split(" · ")[0]) > 0, 15, what="counting")

    def test_volume_used_up_stops_counting_and_is_told_once(self):
        bus, env = self.with_dunst()
        os.makedirs(os.path.dirname(self.package_path()), exist_ok=True)
        with open(self.package_path(), "w") as package:
            package.write("volume=5000000\nleft=5000000\ntimeUnlimited=false\nkey=e2e\nend=none\n")
        program = self.start(bus)
        self.begin(program)
        self.assertTrue(program.caption().endswith(" · 5 МБ"), program.caption())
        self.move(6 * MB, 0)
        wait_until(lambda: program.caption().endswith(" · 0 КБ"), 15, what="the volume to run out")
        stopped = program.caption()
        self.assertRegex(stopped.split(" · ")[0], CAPTION)
        # Still online, the link still up: nothing more is counted.
        time.sleep(3)
        self.assertEqual(program.caption(), stopped)
        self.shot("package-used-up")
        told = self.collect(bus, env)
        # Once, with the reason as its heading.
        self.assertEqual([t.split("|")[0] for t in told if USED_UP in t], [USED_UP], told)
        self.assertIn(USED_UP, self.critical(bus, env))
        # Kept as ended: the next start tells nothing again and counts nothing.
        with open(self.package_path()) as package:
            self.assertIn("end=volume\n", package.read())
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(15), 0, program.output())
        again = self.start(bus, program.state_file())
        wait_until(lambda: again.caption().endswith(" · 0 КБ"), 15, what="the second start's caption")
        time.sleep(3)
        # The start's own caption, the card's time left as it stopped, the package's part after it.
        self.assertEqual(again.caption(), " Остаток: " + stopped.split(" Остаток: ")[1])
        self.assertEqual(len([t for t in self.collect(bus, env) if t.startswith(USED_UP)]), 1)

    def test_no_package_leaves_caption_and_state_file_as_they_were(self):
        bus, env = self.with_dunst()
        program = self.start(bus)
        self.begin(program)
        self.move(2 * MB, 200_000)
        self.offline()
        # Offline the caption stands still: the state file written at the end holds its figures.
        time.sleep(1.5)
        caption = program.caption()
        match = CAPTION.match(caption)
        self.assertIsNotNone(match, caption)
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(15), 0, program.output())
        used = match.group(1, 2, 3)
        left = match.group(4, 5, 6)
        expected = b"".join(b" %d " % int(v) for v in left) + b"\r\n" \
            + b"%s- %d:%s:%s|" % (self.today(), int(used[0]), used[1].encode(), used[2].encode()) + b"\r\n"
        self.assertEqual(program.state_file(), expected)
        self.assertFalse(os.path.exists(self.package_path()))
        self.assertEqual([t for t in self.collect(bus, env) if "акет" in t], [])

    def test_package_file_edited_by_hand_while_running(self):
        bus, env = self.with_dunst()
        path = self.package_path()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as package:
            package.write("volume=5000000\nleft=5000000\nkey=e2e\nend=none\n")
        program = self.start(bus)
        self.begin(program)
        self.move(1 * MB, 0)
        wait_until(lambda: not program.caption().endswith(" · 5 МБ"), 15, what="the bytes counted")
        # Junk over it in place: told once, the package counts on, and the file stays as the hand left it
        # through the save at the connection's loss.
        junk = b"\x00\x01 junk"
        with open(path, "wb") as package:
            package.write(junk)
        # dunst keeps in its history what is no longer on screen.
        wait_until(lambda: any(t.startswith(UNREAD + "|") for t in self.collect(bus, env)), 10,
                   what="the unreadable file told")
        self.offline()
        time.sleep(2)
        part = program.caption().split(" · ")[1]
        self.assertNotEqual(part, "5 МБ")
        with open(path, "rb") as package:
            self.assertEqual(package.read(), junk)
        # An editor's save: a file of its own renamed over the junk, the volume left as the operator says.
        with open(path + ".new", "w") as package:
            package.write("volume=5000000\nleft=3000000\nuntil=%d-12-31\n" % datetime.date.today().year)
        os.rename(path + ".new", path)
        wait_until(lambda: program.caption().endswith(" · 3 МБ до 31.12"), 10, what="the edit taken")

        def written():
            with open(path) as package:
                return package.read()
        # Written back as the program's own, with a key of its own.
        wait_until(lambda: written().startswith("# ") and "left=3000000\n" in written(), 10,
                   what="the package written back")
        self.assertIn("until=%d-12-31\n" % datetime.date.today().year, written())
        # Deleted by hand: the package goes, as from the menu, and no save brings it back.
        os.remove(path)
        wait_until(lambda: " · " not in program.caption(), 10, what="the package removed")
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(15), 0, program.output())
        self.assertFalse(os.path.exists(path))
        told = self.collect(bus, env)
        self.assertEqual(len([t for t in told if t.startswith(UNREAD + "|")]), 1, told)


if __name__ == "__main__":
    unittest.main()

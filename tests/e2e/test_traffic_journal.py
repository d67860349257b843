"""The bytes in the real program's journal, against the kernel's own counters: the program counts in its
namespace, a veth pair leads to a peer namespace, TCP moves real bytes over it, and the link is taken down,
deleted and made again, renamed, moved away and back, the program ended, killed and started again, the
clock stepped. Each run is a timeline of stretches (a table: how each begins, what moves, how it ends);
after it the journal's stretches, their interfaces, the days and the days' interfaces are checked against
the counters the test read while online, and the program's CSV export of that journal with them."""

import csv
import io
import os
import signal
import sqlite3
import subprocess
from contextlib import closing

import desktop
from desktop import FAKETIME_LIBRARY, DesktopTestCase, used_seconds, wait_until
from test_traffic import MB, TrafficTests

# How a stretch ends, and what the journal holds of it by design:
#   down      the link set down: the last reading sees all it moved, exact both ways
#   sigterm   the program's end, with its last save: exact both ways
#   delete    the link deleted (the pair's peer goes first and takes the received count with it): what it
#             sent is exact, what it received since the stretch's first reading is lost, never guessed
#   rename    down, renamed, up under the new name: exact both ways, the next stretch under the new name
#   away      moved to another namespace (bytes moved there are not ours) and back: exact both ways
#   reset     deleted and made again under the same name and index, its counters at zero: as delete
#   made      (begin) the link was made since the last stretch: its bytes from its making on count
EXACT = "exact"
AT_MOST = "at most"


class PeerPair:
    """test_traffic's pair on a desktop test's namespace: the other end of qa0 in a peer namespace of its
    own, a third one to move the link away to, no IPv6 and no ARP on them, so that only the test's own
    bytes cross it."""
    made_namespace = TrafficTests.namespace
    ip = TrafficTests.ip
    link = TrafficTests.link
    counters = TrafficTests.counters
    configure = TrafficTests.configure
    online = TrafficTests.online
    offline = TrafficTests.offline
    move = TrafficTests.move
    delta = staticmethod(TrafficTests.delta)
    plus = staticmethod(TrafficTests.plus)

    def make_pair(self):
        self.ours = self.namespace
        desktop.run(*self.namespace.exec_prefix(), "sysctl", "-q", "-w", "net.ipv6.conf.default.disable_ipv6=1")
        self.peer = self.made_namespace(self.ours.name + "p")
        self.away = self.made_namespace(self.ours.name + "x")
        self.ip(self.ours.name, "link", "set", "qb0", "netns", self.peer)
        self.configure()


class TrafficJournalTests(PeerPair, DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.make_pair()
        self.expected = []

    # The program and its journal.

    def start(self, extra_env=None):
        program = self.program()
        if program.state_file() is None:
            program.put_state_file(b" 9  0  0 \r\n\r\n")
        program.start(extra_env=extra_env)
        return program

    def journal_path(self):
        return os.path.join(self.base, ".local", "share", "quellora", "journal.sqlite")

    def journal(self):
        """The journal's stretches, their interfaces, days and the days' interfaces, as SQLite reads them."""
        if not os.path.exists(self.journal_path()):
            return {"stretches": [], "stretch_interfaces": [], "days": [], "day_interfaces": []}
        with closing(sqlite3.connect("file:%s?mode=ro" % self.journal_path(), uri=True, timeout=10)) as journal:
            return {
                "stretches": journal.execute("SELECT id, seconds, CAST(interface AS TEXT), rx_bytes, tx_bytes "
                                             "FROM stretches ORDER BY id").fetchall(),
                "stretch_interfaces": journal.execute("SELECT stretch, CAST(interface AS TEXT), rx_bytes, tx_bytes "
                                                      "FROM stretch_interfaces ORDER BY stretch, 2").fetchall(),
                "days": journal.execute("SELECT day, seconds, rx_bytes, tx_bytes FROM days ORDER BY day").fetchall(),
                "day_interfaces": journal.execute("SELECT day, CAST(interface AS TEXT), rx_bytes, tx_bytes FROM "
                                                  "day_interfaces ORDER BY day, 2").fetchall(),
            }

    def written(self, program, stretches):
        """Waits until the program, offline, has written its stretches: as many as told, and today's
        seconds in the journal those of its caption."""
        def settled():
            if program.process.poll() is not None:
                return len(self.journal()["stretches"]) >= stretches
            rows = self.journal()
            seconds = sum(day[1] for day in rows["days"])
            return len(rows["stretches"]) >= stretches and seconds == used_seconds(program.caption())
        wait_until(settled, 15, 0.2, what="stretch %d in the journal" % stretches)

    def terminate(self, program):
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(15), 0, program.output())

    # The timeline's steps.

    def begin(self, program, name):
        """Online through name, and the program's first reading of the stretch made."""
        counted = used_seconds(program.caption())
        self.online(name)
        wait_until(lambda: used_seconds(program.caption()) > counted, 15, what="the stretch on " + name)

    def expect(self, name, began, ended, received=EXACT):
        moved = self.delta(ended, began)
        self.expected.append({"interface": name, "moved": moved, "received": received})
        return moved

    def end(self, program, how, name):
        """Ends the stretch on name as how says; returns the link's name and counters after, from which
        the next stretch's bytes are told."""
        after = self.counters(name)
        if how == "down":
            self.ip(self.ours.name, "link", "set", name, "down")
        elif how == "sigterm":
            self.terminate(program)
        elif how in ("delete", "reset"):
            index = self.link(name)["ifindex"]
            self.ip(self.ours.name, "link", "del", name)
        elif how == "rename":
            # A link is renamed only while down, which takes the connection away.
            self.ip(self.ours.name, "link", "set", name, "down")
        elif how == "away":
            self.ip(self.ours.name, "link", "set", name, "netns", self.away)
        self.written(program, len(self.expected) + 1)
        if how in ("down", "sigterm"):
            if how == "down":
                self.configure(name)
            return name, after, after
        if how in ("delete", "reset"):
            self.ip(self.ours.name, "link", "add", name, *(("index", str(index)) if how == "reset" else ()),
                    "type", "veth", "peer", "name", "qb0", "netns", self.peer)
            self.assertEqual(self.link(name)["ifindex"] == index, how == "reset")
            self.configure(name)
            # Moved before the new link carries the internet: from its making on, it counts.
            self.move(500_000, 50_000)
            return name, after, (0, 0)
        if how == "rename":
            downed = self.counters(name)
            self.ip(self.ours.name, "link", "set", name, "name", name + "r")
            self.configure(name + "r")
            return name + "r", downed, self.counters(name + "r")
        # Away: what it moves there is not moved here.
        self.configure(name, namespace=self.away)
        self.move(4 * MB, 400_000, namespace=self.away)
        self.ip(self.away, "link", "set", name, "netns", self.ours.name)
        back = self.counters(name)
        self.assertGreater(back[1], after[1] + 4 * MB)
        self.configure(name)
        return name, after, back

    def timeline(self, program, stretches, name="qa0"):
        """Runs the stretches (each: bytes to send, bytes to receive, how it ends) one after the other in
        one run of the program; each stretch's bytes, as the kernel moved them, go to self.expected."""
        began = self.counters(name)
        for send, receive, how in stretches:
            self.begin(program, name)
            self.move(send, receive)
            next_name, ended, began_next = self.end(program, how, name)
            self.expect(name, began, ended, AT_MOST if how in ("delete", "reset") else EXACT)
            name, began = next_name, began_next
        return name

    # The journal against what moved.

    def check_journal(self):
        rows = self.journal()
        stretches = rows["stretches"]
        self.assertEqual(len(stretches), len(self.expected), stretches)
        by_stretch = {}
        for stretch, interface, received, sent in rows["stretch_interfaces"]:
            by_stretch.setdefault(stretch, {})[interface] = (received, sent)
        for (number, seconds, interface, received, sent), expected in zip(stretches, self.expected):
            with self.subTest(stretch=number, interface=expected["interface"]):
                moved = expected["moved"]
                self.assertEqual(interface, expected["interface"])
                self.assertEqual(by_stretch.get(number), {interface: (received, sent)})
                # What it sent is read before the link goes: exact in every case.
                self.assertEqual(sent, moved[1])
                if expected["received"] == EXACT:
                    self.assertEqual(received, moved[0])
                else:
                    self.assertLessEqual(received, moved[0])
        # The day's sums are its stretches', the same per interface.
        self.assertEqual(len(rows["days"]), 1, rows["days"])
        day, _, day_received, day_sent = rows["days"][0]
        self.assertEqual((day_received, day_sent), self.plus(*[s[3:5] for s in stretches]))
        interfaces = {}
        for _, _, interface, received, sent in stretches:
            interfaces[interface] = self.plus(interfaces.get(interface, (0, 0)), (received, sent))
        self.assertEqual(rows["day_interfaces"], [(day, name, *interfaces[name]) for name in sorted(interfaces)])
        return stretches

    def exported(self):
        """The program's own export of the journal to stdout, no program running."""
        env = self.desktop.env()
        env["XDG_RUNTIME_DIR"] = self.runtime
        result = subprocess.run([desktop.PROGRAM, "--export-csv", "-"], env=env, cwd=self.folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        return list(csv.DictReader(io.StringIO(result.stdout.decode("utf-8"))))

    def check_export(self, stretches):
        # In the order of their starts, which a clock set back takes out of the order they were written in.
        rows = self.exported()
        self.assertEqual(sorted((row["interface"], int(row["rx_bytes"]), int(row["tx_bytes"])) for row in rows),
                         sorted((interface, received, sent) for _, _, interface, received, sent in stretches))

    # The runs.

    def test_bytes_of_stretches_ended_by_the_link_and_by_the_end(self):
        program = self.start()
        self.timeline(program, [(10 * MB, 1 * MB, "down"), (1 * MB, 10 * MB, "sigterm")])
        stretches = self.check_journal()
        # Each way the payload and its headers (Ethernet, IP and TCP, a fraction of each segment), and the
        # other way's acknowledgements.
        first, second = stretches
        for bulk, little in ((first[4], first[3]), (second[3], second[4])):
            self.assertGreaterEqual(bulk, 10 * MB)
            self.assertLessEqual(bulk, 10 * MB * 1.06 + 100_000)
            self.assertGreaterEqual(little, 1 * MB)
            self.assertLessEqual(little, 1 * MB * 1.06 + 400_000)
        self.check_export(stretches)

    def test_bytes_of_a_link_made_again_renamed_moved_away_and_reset(self):
        program = self.start()
        last = self.timeline(program, [(2 * MB, 200_000, "delete"), (3 * MB, 300_000, "rename"),
                                       (1 * MB, 100_000, "away"), (2 * MB, 200_000, "reset"),
                                       (1 * MB, 100_000, "sigterm")])
        self.assertEqual(last, "qa0r")
        stretches = self.check_journal()
        self.assertEqual([s[2] for s in stretches], ["qa0", "qa0", "qa0r", "qa0r", "qa0r"])
        self.check_export(stretches)

    def test_bytes_of_a_run_killed_and_started_again(self):
        first = self.start()
        began = self.counters()
        self.begin(first, "qa0")
        self.move(3 * MB, 300_000)
        killed = self.counters()
        first.kill()
        # Before its first save nothing of the stretch is in the journal: at most what was moved.
        kept = self.journal()["stretches"]
        self.assertLessEqual(self.plus(*[s[3:5] for s in kept]), self.delta(killed, began))
        # Moved online while nothing runs: not counted by the next run.
        self.move(2 * MB, 200_000)
        second = self.start()
        wait_until(lambda: used_seconds(second.caption()) > 0, 15, what="the second run counting")
        again = self.counters()
        self.move(1 * MB, 100_000)
        ended = self.counters()
        self.terminate(second)
        stretches = self.journal()["stretches"]
        self.assertEqual(stretches[:len(kept)], kept)
        self.assertEqual(len(stretches), len(kept) + 1, stretches)
        self.assertEqual(stretches[-1][3:5], self.delta(ended, again))
        self.assertLessEqual(self.plus(*[s[3:5] for s in stretches]),
                             self.plus(self.delta(killed, began), self.delta(ended, again)))
        self.expected = [{"interface": "qa0", "moved": s[3:5], "received": EXACT} for s in kept]
        self.expect("qa0", again, ended)
        self.check_export(self.check_journal())

    def test_bytes_across_clock_steps(self):
        if not os.path.exists(FAKETIME_LIBRARY):
            self.skipTest("libfaketime is not installed")
        step = os.path.join(self.base, "clock")
        with open(step, "w") as clock:
            clock.write("+0\n")
        program = self.start({"LD_PRELOAD": FAKETIME_LIBRARY, "FAKETIME_TIMESTAMP_FILE": step,
                              "FAKETIME_DONT_FAKE_MONOTONIC": "1", "FAKETIME_NO_CACHE": "1"})
        began = self.counters()
        self.begin(program, "qa0")
        # Back three hours and forward again: the same day, whatever the hour.
        for offset in ("-3h", "+0"):
            self.move(1 * MB, 100_000)
            with open(step, "w") as clock:
                clock.write(offset + "\n")
            counted = used_seconds(program.caption())
            wait_until(lambda: used_seconds(program.caption()) > counted + 1, 15, what="a second past the step")
        self.move(1 * MB, 100_000)
        ended = self.counters()
        self.terminate(program)
        rows = self.journal()
        stretches = rows["stretches"]
        # However the steps cut the stretch, its parts together moved what the kernel counted.
        self.assertEqual(self.plus(*[s[3:5] for s in stretches]), self.delta(ended, began))
        self.assertEqual(self.plus(*[d[2:4] for d in rows["days"]]), self.delta(ended, began))
        self.assertEqual(self.plus(*[d[2:4] for d in rows["day_interfaces"]]), self.delta(ended, began))
        self.check_export(stretches)

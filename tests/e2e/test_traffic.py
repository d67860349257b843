"""The bytes the account tells, against the kernel's own counters: a veth pair between two network
namespaces, TCP over it, and the link deleted, made again, renamed, moved away and back, the counting
program killed, the clock stepped. The account runs in traffic_watch (the account on the kernel's
connection, without a window); each case checks that what it told per interface equals the counters'
deltas over the times it was online, exactly, and never takes in a byte moved while it was offline,
away or not running."""

import json
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from desktop import FAKETIME_LIBRARY, Namespace, run, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
WATCH = os.environ.get("QUELLORA_TRAFFIC_WATCH", "")
MOVER = os.path.join(HERE, "bytemover.py")
OURS = "10.9.0.1"
PEER = "10.9.0.2"
MB = 1000 * 1000


class Watch:
    """One run of traffic_watch in the namespace, its lines read as they come."""

    def __init__(self, namespace, folder, args=(), env=None):
        self.lines = []
        # What the probe handed over, one line a sample, where the run was asked to print them.
        self.samples = []
        self.arrived = queue.Queue()
        environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                           XDG_DATA_HOME=os.path.join(folder, "data"), **(env or {}))
        printing = "--samples" in args
        self.process = subprocess.Popen(namespace.exec_prefix() + [WATCH, *args], cwd=folder, env=environment,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE if printing else None, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        if printing:
            threading.Thread(target=self._read_samples, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.split())

    def _read_samples(self):
        for line in self.process.stderr:
            self.samples.append(line.split())

    def read_counted(self, name, index=None):
        """Whether the probe handed over a reading of the named link as the one counted on."""
        return any(line[:2] == ["sample", "0"] and line[4] == name and line[-1] == "1"
                   and (index is None or line[3] == str(index)) for line in self.samples)

    def count(self, word):
        return sum(1 for line in self.lines if line and line[0] == word)

    def wait(self, word, times):
        wait_until(lambda: self.count(word) >= times, 15, what="%s #%d" % (word, times))

    def told(self):
        sums = {}
        for line in self.lines:
            if line[0] == "bytes":
                received, sent = sums.get(line[1], (0, 0))
                sums[line[1]] = (received + int(line[2]), sent + int(line[3]))
        return sums

    def quit(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.wait(10)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(10)


class TrafficTests(unittest.TestCase):

    def setUp(self):
        if not os.access(WATCH, os.X_OK):
            raise unittest.SkipTest("QUELLORA_TRAFFIC_WATCH does not name the traffic_watch program")
        self.ours = Namespace()
        self.ours.start()
        self.addCleanup(self.ours.stop)
        self.peer = self.namespace(self.ours.name + "p")
        self.away = self.namespace(self.ours.name + "x")
        run("ip", "-n", self.ours.name, "link", "set", "qb0", "netns", self.peer)
        self.configure()
        self.folder = tempfile.mkdtemp(prefix="quellora-traffic-")
        with open(os.path.join(self.folder, "Quellora.ini"), "wb") as state:
            state.write(b" 9  0  0 \r\n\r\n")
        self.watches = []
        self.addCleanup(self.stop_watches)

    def namespace(self, name):
        made = run("ip", "netns", "add", name, check=False)
        if made.returncode != 0:
            raise unittest.SkipTest("cannot make a network namespace: " + made.stderr.strip())
        self.addCleanup(run, "ip", "netns", "del", name, check=False)
        # No IPv6 on the pair: its neighbour and router solicitations would move bytes nobody asked for.
        run("ip", "netns", "exec", name, "sysctl", "-q", "-w", "net.ipv6.conf.all.disable_ipv6=1",
            "net.ipv6.conf.default.disable_ipv6=1")
        run("ip", "-n", name, "link", "set", "lo", "up")
        return name

    def stop_watches(self):
        for watch in self.watches:
            if watch.process.poll() is None:
                watch.kill()

    def ip(self, namespace, *args):
        return run("ip", "-n", namespace, *args)

    def link(self, name="qa0", namespace=None):
        return json.loads(self.ip(namespace or self.ours.name, "-s", "-j", "link", "show", "dev", name).stdout)[0]

    def counters(self, name="qa0", namespace=None):
        stats = self.link(name, namespace)["stats64"]
        return stats["rx"]["bytes"], stats["tx"]["bytes"]

    def configure(self, name="qa0", namespace=None):
        """Addresses, the links up and the neighbours written in: no ARP either, so that nothing but the
        test's own bytes crosses the pair."""
        namespace = namespace or self.ours.name
        sysctl = ["ip", "netns", "exec", namespace, "sysctl", "-q", "-w", "net.ipv6.conf.%s.disable_ipv6=1" % name]
        run(*sysctl, check=False)
        self.ip(namespace, "addr", "replace", OURS + "/24", "dev", name)
        self.ip(self.peer, "addr", "replace", PEER + "/24", "dev", "qb0")
        self.ip(namespace, "link", "set", name, "up")
        self.ip(self.peer, "link", "set", "qb0", "up")
        ours = self.link(name, namespace)["address"]
        theirs = self.link("qb0", self.peer)["address"]
        self.ip(namespace, "neigh", "replace", PEER, "lladdr", theirs, "dev", name, "nud", "permanent")
        self.ip(self.peer, "neigh", "replace", OURS, "lladdr", ours, "dev", "qb0", "nud", "permanent")
        wait_until(lambda: "LOWER_UP" in self.ip(namespace, "link", "show", "dev", name).stdout, 10,
                   what="the carrier of " + name)

    def online(self, name="qa0"):
        self.ip(self.ours.name, "route", "replace", "default", "via", PEER, "dev", name)

    def offline(self):
        self.ip(self.ours.name, "route", "del", "default")

    def move(self, send, receive, namespace=None, address=PEER):
        """send bytes to the peer and receive bytes back over one TCP connection, both ends closed after."""
        server = subprocess.Popen(["ip", "netns", "exec", self.peer, sys.executable, MOVER, "serve", address, "5001",
                                   str(send), str(receive)], stdout=subprocess.PIPE, text=True)
        self.assertEqual(server.stdout.readline().strip(), "listening")
        run("ip", "netns", "exec", namespace or self.ours.name, sys.executable, MOVER, "send", address, "5001",
            str(send), str(receive))
        self.assertEqual(server.wait(10), 0)
        # The last segments of the closing are on the counters by the time both ends have returned.
        time.sleep(0.2)

    def watch(self, *args, env=None):
        watch = Watch(self.ours, self.folder, args, env)
        self.watches.append(watch)
        return watch

    def stretch(self, watch, stretches):
        """Online, and the watch's first reading of the stretch made: its counters, read by the test."""
        self.online()
        watch.wait("online", stretches)
        return self.counters()

    def end(self, watch, stretches, name="qa0"):
        after = self.counters(name)
        self.offline()
        watch.wait("lost", stretches)
        return after

    @staticmethod
    def delta(after, before):
        return after[0] - before[0], after[1] - before[1]

    @staticmethod
    def plus(*pairs):
        return sum(p[0] for p in pairs), sum(p[1] for p in pairs)

    def test_bytes_told_equal_the_counters(self):
        for chosen in ((), ("--interface", "qa0")):
            with self.subTest(chosen=chosen):
                watch = self.watch(*chosen)
                began = self.stretch(watch, 1)
                self.move(10 * MB, 1 * MB)
                ended = self.end(watch, 1)
                watch.quit()
                received, sent = watch.told()["qa0"]
                self.assertEqual((received, sent), self.delta(ended, began))
                # Each way the payload and its headers (Ethernet, IP and TCP, a fraction of each segment),
                # and the other way's acknowledgements.
                self.assertGreaterEqual(sent, 10 * MB)
                self.assertLessEqual(sent, 10 * MB * 1.06 + 100_000)
                self.assertGreaterEqual(received, 1 * MB)
                self.assertLessEqual(received, 1 * MB * 1.06 + 400_000)
                self.assertEqual(list(watch.told()), ["qa0"])

    def pair(self, name, peer, ours, theirs):
        """Another veth pair to the peer, up with its addresses and neighbours, moving nothing of its own."""
        self.ip(self.ours.name, "link", "add", name, "type", "veth", "peer", "name", peer, "netns", self.peer)
        run("ip", "netns", "exec", self.ours.name, "sysctl", "-q", "-w", "net.ipv6.conf.%s.disable_ipv6=1" % name)
        self.ip(self.ours.name, "addr", "add", ours + "/24", "dev", name)
        self.ip(self.peer, "addr", "add", theirs + "/24", "dev", peer)
        self.ip(self.ours.name, "link", "set", name, "up")
        self.ip(self.peer, "link", "set", peer, "up")
        self.ip(self.ours.name, "neigh", "replace", theirs, "lladdr", self.link(peer, self.peer)["address"], "dev",
                name, "nud", "permanent")
        self.ip(self.peer, "neigh", "replace", ours, "lladdr", self.link(name)["address"], "dev", peer, "nud",
                "permanent")
        wait_until(lambda: "LOWER_UP" in self.ip(self.ours.name, "link", "show", "dev", name).stdout, 10,
                   what="the carrier of " + name)

    def test_under_a_vpn_the_tunnel_counts_unless_the_modem_is_chosen(self):
        # The tunnel: a second pair to the peer, taking the whole address space in two halves.
        self.pair("tun0", "tunp", "10.8.0.1", "10.8.0.2")
        self.online()
        for half in ("0.0.0.0/1", "128.0.0.0/1"):
            self.ip(self.ours.name, "route", "add", half, "dev", "tun0")
        for chosen, counted in (((), "tun0"), (("--interface", "qa0"), "qa0")):
            with self.subTest(chosen=chosen):
                watch = self.watch(*chosen)
                watch.wait("online", 1)
                began = {name: self.counters(name) for name in ("qa0", "tun0")}
                # Through the tunnel, and beside it on the modem's own network.
                self.move(2 * MB, 200_000, address="10.8.0.2")
                self.move(1 * MB, 100_000)
                ended = {name: self.counters(name) for name in ("qa0", "tun0")}
                watch.quit()
                self.assertEqual(watch.told(), {counted: self.delta(ended[counted], began[counted])})

    def test_every_chosen_interface_that_counts_is_counted(self):
        # Two paid lines, each with its default route; a third chosen interface is not there.
        self.pair("qa1", "qb1", "10.9.1.1", "10.9.1.2")
        self.ip(self.ours.name, "route", "add", "default", "via", PEER, "dev", "qa0", "metric", "10")
        self.ip(self.ours.name, "route", "add", "default", "via", "10.9.1.2", "dev", "qa1", "metric", "20")
        watch = self.watch("--interface", "qa0", "--interface", "wwan0", "--interface", "qa1")
        watch.wait("online", 1)
        names = ("qa0", "qa1")
        began = {name: self.counters(name) for name in names}
        self.move(2 * MB, 200_000)
        self.move(1 * MB, 2 * MB, address="10.9.1.2")
        ended = {name: self.counters(name) for name in names}
        watch.quit()
        self.assertEqual(watch.told(), {name: self.delta(ended[name], began[name]) for name in names})

    def test_next_hops_added_removed_and_reweighed_mid_stretch(self):
        # The default flaps between one link and two: each counts while it is a next hop, and what qa1
        # moves on its own network while it is none is not the connection's.
        self.pair("qa1", "qb1", "10.9.1.1", "10.9.1.2")
        run("ip", "netns", "exec", self.ours.name, "sysctl", "-q", "-w", "net.ipv4.fib_multipath_hash_policy=1")
        run("ip", "netns", "exec", self.peer, "sysctl", "-q", "-w", "net.ipv4.conf.all.rp_filter=0",
            "net.ipv4.conf.qb0.rp_filter=0", "net.ipv4.conf.qb1.rp_filter=0")
        self.ip(self.peer, "addr", "add", "10.9.7.2/32", "dev", "lo")
        both = ["nexthop", "via", PEER, "dev", "qa0", "nexthop", "via", "10.9.1.2", "dev", "qa1"]
        steps = (
            (["via", PEER, "dev", "qa0"], {"qa0"}),
            (both, {"qa0", "qa1"}),
            (["nexthop", "via", PEER, "dev", "qa0", "weight", "5", "nexthop", "via", "10.9.1.2", "dev", "qa1"],
             {"qa0", "qa1"}),
            (["via", "10.9.1.2", "dev", "qa1"], {"qa1"}),
            (["via", PEER, "dev", "qa0"], {"qa0"}),
            (both, {"qa0", "qa1"}),
        )
        names = ("qa0", "qa1")
        watch = None
        expected = {}
        before = set()
        for route, counted in steps:
            mark = len(watch.samples) if watch else 0
            self.ip(self.ours.name, "route", "replace", "default", *route)
            watch = watch or self.watch("--every-second", "--samples")

            def asked():
                # The asking after the change read each link that counted before it or counts now, as it
                # counts now.
                read = {(line[4], line[-1]) for line in watch.samples[mark:] if line[:2] == ["sample", "0"]}
                return all((name, "1" if name in counted else "0") in read for name in counted | before)
            wait_until(asked, 5, what="the asking after %s" % route)
            before = counted
            began = {name: self.counters(name) for name in names}
            for _ in range(3):
                self.move(300_000, 30_000, address="10.9.7.2")
            self.move(200_000, 20_000, address="10.9.1.2")
            ended = {name: self.counters(name) for name in names}
            for name in counted:
                expected[name] = self.plus(expected.get(name, (0, 0)), self.delta(ended[name], began[name]))
        self.offline()
        watch.wait("lost", 1)
        watch.quit()
        self.assertEqual(watch.told(), expected)

    def recreated(self, same_index):
        for every_second in (True, False):
            with self.subTest(every_second=every_second):
                watch = self.watch(*(("--every-second",) if every_second else ()))
                began = self.stretch(watch, 1)
                self.move(2 * MB, 200_000)
                last = self.counters()
                if every_second:
                    wait_until(lambda: watch.told().get("qa0") == self.delta(last, began), 5,
                               what="the bytes told")
                index = self.link()["ifindex"]
                self.ip(self.ours.name, "link", "del", "qa0")
                watch.wait("lost", 1)
                self.ip(self.ours.name, "link", "add", "qa0", *(("index", str(index)) if same_index else ()),
                        "type", "veth", "peer", "name", "qb0", "netns", self.peer)
                self.assertEqual(self.link()["ifindex"] == index, same_index)
                self.configure()
                # Moved before the new link carried the internet: its bytes from its making on count.
                self.move(500_000, 50_000)
                self.stretch(watch, 2)
                self.move(3 * MB, 300_000)
                ended = self.end(watch, 2)
                watch.quit()
                exact = self.plus(self.delta(last, began), ended)
                if every_second:
                    self.assertEqual(watch.told(), {"qa0": exact})
                else:
                    # A veth's received bytes are its peer's sent ones, and the peer goes first: its last
                    # notice reads them as none. What it received since the stretch's first reading is
                    # lost, never guessed; what it sent counts to the byte.
                    self.assertEqual(watch.told(), {"qa0": (ended[0], exact[1])})

    def test_link_deleted_and_made_again_with_a_new_index(self):
        self.recreated(same_index=False)

    def test_link_made_again_under_the_same_name_and_index_resets_its_counters(self):
        self.recreated(same_index=True)

    def test_renamed(self):
        watch = self.watch()
        began = self.stretch(watch, 1)
        self.move(1 * MB, 100_000)
        # Renamed while down, as older kernels require, which takes the connection away (renamed while
        # up: test_chosen_renamed_while_up_and_another_made_under_its_name).
        self.ip(self.ours.name, "link", "set", "qa0", "down")
        watch.wait("lost", 1)
        downed = self.counters()
        self.ip(self.ours.name, "link", "set", "qa0", "name", "wan0")
        self.configure("wan0")
        self.online("wan0")
        watch.wait("online", 2)
        again = self.counters("wan0")
        self.move(2 * MB, 200_000)
        ended = self.end(watch, 2, "wan0")
        watch.quit()
        self.assertEqual(watch.told(), {"qa0": self.delta(downed, began), "wan0": self.delta(ended, again)})

    def test_chosen_renamed_while_up_and_another_made_under_its_name(self):
        # The kernel renames a link that is up: the chosen name goes to another link in one go, while the
        # old one goes on under a new name, counted no longer.
        watch = self.watch("--interface", "qa0", "--samples")
        began = self.stretch(watch, 1)
        self.move(1 * MB, 100_000)
        self.pair("qn0", "qc0", "10.7.0.1", "10.7.0.2")
        index = self.link("qn0")["ifindex"]
        renamed = self.counters()
        run("ip", "-n", self.ours.name, "-batch", "-", input="link set qa0 name wan0\nlink set qn0 name qa0\n"
            "route replace default via 10.7.0.2 dev qa0\n")
        wait_until(lambda: watch.read_counted("qa0", index), 5, what="the new qa0 counted on")
        # The old link's bytes under its new name, and then its going, are not the chosen link's.
        self.move(2 * MB, 200_000)
        self.ip(self.ours.name, "link", "del", "wan0")
        self.move(1 * MB, 100_000, address="10.7.0.2")
        ended = self.counters()
        self.offline()
        watch.wait("lost", 1)
        watch.quit()
        # The old link's bytes up to the renaming go under its new name, as a renamed link's do; the new
        # link moved nothing before it carried the internet: its counters are its bytes online.
        self.assertEqual(watch.told(), {"wan0": self.delta(renamed, began), "qa0": ended})

    def test_tunnel_made_mid_stretch_counts_from_when_it_carries_the_internet(self):
        # What the tunnel moved while the modem carried the internet went over the modem as well, and
        # was counted there.
        watch = self.watch("--every-second", "--samples")
        began = self.stretch(watch, 1)
        self.move(1 * MB, 100_000)
        self.pair("tun0", "tunp", "10.8.0.1", "10.8.0.2")
        self.move(2 * MB, 200_000, address="10.8.0.2")
        switched = {name: self.counters(name) for name in ("qa0", "tun0")}
        for half in ("0.0.0.0/1", "128.0.0.0/1"):
            self.ip(self.ours.name, "route", "add", half, "dev", "tun0")
        wait_until(lambda: watch.read_counted("tun0"), 5, what="the tunnel counted on")
        self.move(1 * MB, 100_000, address="10.8.0.2")
        ended = self.counters("tun0")
        watch.quit()
        self.assertEqual(watch.told(), {"qa0": self.delta(switched["qa0"], began),
                                        "tun0": self.delta(ended, switched["tun0"])})

    def test_moved_to_another_namespace_and_back(self):
        watch = self.watch()
        began = self.stretch(watch, 1)
        self.move(1 * MB, 100_000)
        left = self.counters()
        self.ip(self.ours.name, "link", "set", "qa0", "netns", self.away)
        watch.wait("lost", 1)
        # What it moves while away is not moved here.
        self.configure(namespace=self.away)
        self.move(4 * MB, 400_000, namespace=self.away)
        self.ip(self.away, "link", "set", "qa0", "netns", self.ours.name)
        back = self.counters()
        self.assertGreater(back[1], left[1] + 4 * MB)
        self.configure()
        self.stretch(watch, 2)
        self.move(2 * MB, 200_000)
        ended = self.end(watch, 2)
        watch.quit()
        self.assertEqual(watch.told(), {"qa0": self.plus(self.delta(left, began), self.delta(ended, back))})

    def test_killed_and_started_again_mid_stretch(self):
        first = self.watch("--every-second")
        began = self.stretch(first, 1)
        self.move(3 * MB, 300_000)
        killed = self.counters()
        # Told each second: the bytes so far are told before the kill.
        wait_until(lambda: first.told().get("qa0") == self.delta(killed, began), 5, what="the bytes told")
        first.kill()
        # Moved while nothing runs: not counted by the next run.
        self.move(2 * MB, 200_000)
        second = self.watch("--every-second")
        again = self.stretch(second, 1)
        self.move(1 * MB, 100_000)
        ended = self.end(second, 1)
        second.quit()
        self.assertEqual(first.told(), {"qa0": self.delta(killed, began)})
        self.assertEqual(second.told(), {"qa0": self.delta(ended, again)})

    def test_stopped_mid_stretch(self):
        # Stopped (as a suspend stands the process still, but with the link going on): the bytes moved
        # meanwhile were moved online, and count once the run goes on.
        watch = self.watch()
        began = self.stretch(watch, 1)
        self.move(1 * MB, 100_000)
        watch.process.send_signal(signal.SIGSTOP)
        try:
            self.move(2 * MB, 200_000)
            time.sleep(2)
        finally:
            watch.process.send_signal(signal.SIGCONT)
        self.move(1 * MB, 100_000)
        ended = self.end(watch, 1)
        watch.quit()
        self.assertEqual(watch.told(), {"qa0": self.delta(ended, began)})

    def test_clock_stepped_back_and_forward(self):
        if not os.path.exists(FAKETIME_LIBRARY):
            raise unittest.SkipTest("libfaketime is not installed")
        step = os.path.join(self.folder, "clock")
        with open(step, "w") as clock:
            clock.write("+0\n")
        watch = self.watch(env={"LD_PRELOAD": FAKETIME_LIBRARY, "FAKETIME_TIMESTAMP_FILE": step,
                                "FAKETIME_DONT_FAKE_MONOTONIC": "1", "FAKETIME_NO_CACHE": "1"})
        began = self.stretch(watch, 1)
        for offset in ("-3h", "+1d"):
            self.move(1 * MB, 100_000)
            with open(step, "w") as clock:
                clock.write(offset + "\n")
            time.sleep(1.5)
        self.move(1 * MB, 100_000)
        ended = self.end(watch, 1)
        watch.quit()
        self.assertEqual(watch.told(), {"qa0": self.delta(ended, began)})

"""The bytes of every link the internet leaves by, in the real program's journal against the kernel's own
counters: IPv4 by one link and IPv6 by another, a default route over two next hops, and a VPN's tunnel (a
tun device whose packets a relay in user space carries over the modem, as a VPN's daemon does) for one
family while the other leaves by the modem. There the tunnel alone counts: what it carries crosses the
modem once more, wrapped, and counted on both it would count twice."""

import os
import subprocess
import sys
import time

import desktop
from desktop import DesktopTestCase, used_seconds, wait_until
from test_traffic import MB
from test_traffic_journal import PeerPair, TrafficJournalTests

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(HERE, "tunrelay.py")
# What wraps each of the relay's datagrams on a veth: Ethernet, IPv4 and UDP headers.
WRAPPING = 14 + 20 + 8


class TrafficLinksTests(PeerPair, DesktopTestCase):
    start = TrafficJournalTests.start
    journal_path = TrafficJournalTests.journal_path
    journal = TrafficJournalTests.journal
    terminate = TrafficJournalTests.terminate

    def setUp(self):
        super().setUp()
        self.make_pair()
        self.relays = []
        self.addCleanup(self.stop_relays)

    def stop_relays(self):
        for relay in self.relays:
            if relay.poll() is None:
                relay.stdin.close()
                relay.wait(5)

    # The links.

    def sysctl(self, namespace, *settings):
        desktop.run("ip", "netns", "exec", namespace, "sysctl", "-q", "-w", *settings)

    def second_pair(self):
        """qa1 to the peer's qb1, as qa0 to qb0: IPv4 only, its neighbours written in."""
        self.ip(self.ours.name, "link", "add", "qa1", "type", "veth", "peer", "name", "qb1", "netns", self.peer)
        self.sysctl(self.ours.name, "net.ipv6.conf.qa1.disable_ipv6=1")
        self.sysctl(self.peer, "net.ipv6.conf.qb1.disable_ipv6=1")
        self.ip(self.ours.name, "addr", "add", "10.9.1.1/24", "dev", "qa1")
        self.ip(self.peer, "addr", "add", "10.9.1.2/24", "dev", "qb1")
        self.ip(self.ours.name, "link", "set", "qa1", "up")
        self.ip(self.peer, "link", "set", "qb1", "up")
        self.neighbours("qa1", "qb1", "10.9.1.1", "10.9.1.2")
        wait_until(lambda: "LOWER_UP" in self.ip(self.ours.name, "link", "show", "dev", "qa1").stdout, 10,
                   what="the carrier of qa1")

    def neighbours(self, name, peer, ours, theirs):
        self.ip(self.ours.name, "neigh", "replace", theirs, "lladdr", self.link(peer, self.peer)["address"], "dev",
                name, "nud", "permanent")
        self.ip(self.peer, "neigh", "replace", ours, "lladdr", self.link(name)["address"], "dev", peer, "nud",
                "permanent")

    def ipv6(self, namespace, name, address):
        """IPv6 on a link, without what it would send by itself: no link-local address, no router
        solicitation, no duplicate address detection."""
        self.sysctl(namespace, "net.ipv6.conf.%s.addr_gen_mode=1" % name, "net.ipv6.conf.%s.accept_ra=0" % name,
                    "net.ipv6.conf.%s.router_solicitations=0" % name, "net.ipv6.conf.%s.disable_ipv6=0" % name)
        self.ip(namespace, "-6", "addr", "add", address + "/64", "dev", name, "nodad")

    def ipv6_pair(self, name, peer, ours, theirs):
        self.ipv6(self.ours.name, name, ours)
        self.ipv6(self.peer, peer, theirs)
        self.neighbours(name, peer, ours, theirs)

    def tunnel(self, family):
        """tun7 here and tun8 at the peer, their packets carried in UDP between qa0's and qb0's IPv4
        addresses; the family given takes the tunnel, by halves of its address space."""
        for namespace, device, local, remote in ((self.ours.name, "tun7", "10.9.0.1", "10.9.0.2"),
                                                 (self.peer, "tun8", "10.9.0.2", "10.9.0.1")):
            relay = subprocess.Popen(["ip", "netns", "exec", namespace, sys.executable, RELAY, device, local, remote,
                                      "5555"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.relays.append(relay)
            self.assertEqual(relay.stdout.readline().strip(), "ready")
            self.sysctl(namespace, "net.ipv6.conf.%s.disable_ipv6=1" % device)
            self.ip(namespace, "link", "set", device, "up")
        self.ip(self.ours.name, "addr", "add", "10.8.0.1/24", "dev", "tun7")
        self.ip(self.peer, "addr", "add", "10.8.0.2/24", "dev", "tun8")
        self.ipv6(self.ours.name, "tun7", "fd08::1")
        self.ipv6(self.peer, "tun8", "fd08::2")
        halves = ("0.0.0.0/1", "128.0.0.0/1") if family == 4 else ("::/1", "8000::/1")
        for half in halves:
            self.ip(self.ours.name, "-%d" % family, "route", "add", half, "dev", "tun7")

    def relayed(self):
        """What our relay carried so far: (payload bytes, datagrams) sent and received."""
        relay = self.relays[0]
        relay.stdin.write("\n")
        relay.stdin.flush()
        sent, sent_datagrams, received, received_datagrams = map(int, relay.stdout.readline().split())
        return (sent, sent_datagrams), (received, received_datagrams)

    def quiet(self, names):
        """Until the links have moved nothing for a while: what the kernel sent of its own accord when
        they came up is over."""
        def still():
            before = {name: self.counters(name) for name in names}
            time.sleep(1.5)
            return before == {name: self.counters(name) for name in names}
        wait_until(still, 20, 0, what="the links to go quiet")

    # The program's run and its journal.

    def counted_run(self, names, moves):
        """Starts the program online, moves the bytes (each: bytes to send, bytes to receive, address)
        and ends it; the links' counters before and after, as the kernel counted them."""
        self.quiet(names)
        began = {name: self.counters(name) for name in names}
        program = self.start()
        wait_until(lambda: used_seconds(program.caption()) > 1, 15, what="the stretch")
        for send, receive, address in moves:
            self.move(send, receive, address=address)
        ended = {name: self.counters(name) for name in names}
        self.terminate(program)
        return {name: self.delta(ended[name], began[name]) for name in names}

    def check_journal(self, counted):
        """One stretch, whose bytes are those of the links counted, each to the byte, and the day's the
        same."""
        rows = self.journal()
        self.assertEqual(len(rows["stretches"]), 1, rows["stretches"])
        number, _, _, received, sent = rows["stretches"][0]
        self.assertEqual(sorted(rows["stretch_interfaces"]),
                         sorted((number, name, *moved) for name, moved in counted.items()))
        total = self.plus(*counted.values())
        self.assertEqual((received, sent), total)
        self.assertEqual([day[2:4] for day in rows["days"]], [total])
        day = rows["days"][0][0]
        self.assertEqual(rows["day_interfaces"], sorted((day, name, *moved) for name, moved in counted.items()))
        return rows

    # The runs.

    def test_ipv4_by_one_link_and_ipv6_by_another(self):
        self.second_pair()
        self.ipv6_pair("qa1", "qb1", "fd09:1::1", "fd09:1::2")
        self.online("qa0")
        self.ip(self.ours.name, "-6", "route", "add", "default", "via", "fd09:1::2", "dev", "qa1")
        moved = self.counted_run(("qa0", "qa1"), [(3 * MB, 300_000, "10.9.0.2"), (2 * MB, 4 * MB, "fd09:1::2")])
        for name, (received, sent) in moved.items():
            self.assertGreater(received, 250_000, name)
            self.assertGreater(sent, 1 * MB, name)
        self.check_journal(moved)

    def test_a_default_route_over_two_next_hops(self):
        self.second_pair()
        # Each connection by its ports to one of the next hops, so that a few of them use both.
        self.sysctl(self.ours.name, "net.ipv4.fib_multipath_hash_policy=1")
        self.sysctl(self.peer, "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.qb0.rp_filter=0",
                    "net.ipv4.conf.qb1.rp_filter=0")
        self.ip(self.peer, "addr", "add", "10.9.7.2/32", "dev", "lo")
        self.ip(self.ours.name, "route", "add", "default", "nexthop", "via", "10.9.0.2", "dev", "qa0", "nexthop",
                "via", "10.9.1.2", "dev", "qa1")
        names = ("qa0", "qa1")
        self.quiet(names)
        began = {name: self.counters(name) for name in names}
        program = self.start()
        wait_until(lambda: used_seconds(program.caption()) > 1, 15, what="the stretch")
        for _ in range(32):
            self.move(500_000, 50_000, address="10.9.7.2")
            sent = [self.counters(name)[1] - began[name][1] for name in names]
            if min(sent) > 400_000:
                break
        ended = {name: self.counters(name) for name in names}
        self.assertGreater(min(ended[name][1] - began[name][1] for name in names), 400_000,
                           "the connections all took one next hop")
        self.terminate(program)
        self.check_journal({name: self.delta(ended[name], began[name]) for name in names})

    def split_vpn(self, tunnelled):
        """The tunnel for one family, the other by the modem qa0, bytes moved by both."""
        self.ipv6_pair("qa0", "qb0", "fd09::1", "fd09::2")
        self.online("qa0")
        self.ip(self.ours.name, "-6", "route", "add", "default", "via", "fd09::2", "dev", "qa0")
        self.tunnel(tunnelled)
        inside, beside = ("10.8.0.2", "fd09::2") if tunnelled == 4 else ("fd08::2", "10.9.0.2")
        names = ("qa0", "tun7")
        self.quiet(names)
        relayed_before = self.relayed()
        moved = self.counted_run(names, [(2 * MB, 200_000, inside), (1 * MB, 3 * MB, beside)])
        relayed_after = self.relayed()
        # The modem's own bytes: its counters less the tunnel's datagrams, wrapped, each way.
        sent_wrapped, received_wrapped = (
            after[0] - before[0] + WRAPPING * (after[1] - before[1])
            for before, after in zip(relayed_before, relayed_after))
        modem_own = (moved["qa0"][0] - received_wrapped, moved["qa0"][1] - sent_wrapped)
        self.assertGreater(modem_own[0], 3 * MB)
        self.assertGreater(modem_own[1], 1 * MB)
        # The tunnel's own bytes: what went in and out of it crossed the modem, wrapped.
        self.assertGreater(moved["tun7"][1], 2 * MB)
        rows = self.check_journal({"tun7": moved["tun7"]})
        everything = self.plus(moved["tun7"], modem_own)
        counted = rows["stretches"][0][3:5]
        self.assertLessEqual(counted[0], everything[0])
        self.assertLessEqual(counted[1], everything[1])

    def test_a_tunnel_for_ipv4_and_ipv6_by_the_modem(self):
        self.split_vpn(4)

    def test_a_tunnel_for_ipv6_and_ipv4_by_the_modem(self):
        self.split_vpn(6)

"""The real program on networks people have: it counts through a full-tunnel VPN, and stops when the VPN's
kill switch puts a blackhole default in its place."""

import time

from desktop import DesktopTestCase, used_seconds, wait_until

# The namespace's link qa0 with its gateway, then a tunnel (a veth stands in for it) that takes the whole
# address space in two halves, beside the default route; then the VPN gone and its kill switch.
SETUPS = {
    "ipv4": {
        "online": [["addr", "add", "10.0.0.2/24", "dev", "qa0"],
                   ["route", "add", "default", "via", "10.0.0.1", "dev", "qa0"],
                   ["route", "add", "0.0.0.0/1", "dev", "tun0"],
                   ["route", "add", "128.0.0.0/1", "dev", "tun0"]],
        "kill switch": [["link", "del", "tun0"], ["route", "replace", "blackhole", "default"]],
    },
    "ipv6": {
        "online": [["-6", "addr", "add", "fd00::2/64", "dev", "qa0", "nodad"],
                   ["-6", "route", "add", "default", "via", "fd00::1", "dev", "qa0"],
                   ["-6", "route", "add", "::/1", "dev", "tun0"],
                   ["-6", "route", "add", "8000::/1", "dev", "tun0"]],
        "kill switch": [["link", "del", "tun0"], ["-6", "route", "replace", "blackhole", "default"]],
    },
}


class NetworkTests(DesktopTestCase):

    def counted(self, program):
        """Today's counted seconds and the moment they were read."""
        caption = program.caption()
        return used_seconds(caption), time.monotonic()

    def through_full_tunnel_vpn(self, family):
        ip = self.namespace.ip
        ip("link", "add", "tun0", "type", "veth", "peer", "name", "tun0p")
        ip("link", "set", "tun0p", "up")
        ip("link", "set", "tun0", "up")
        for command in SETUPS[family]["online"]:
            ip(*command)
        program = self.program()
        program.put_state_file(b" 5  0  0 \r\n\r\n")
        program.start()
        wait_until(lambda: used_seconds(program.caption()) > 0, what="the first counted second")
        first, began = self.counted(program)
        time.sleep(5)
        last, ended = self.counted(program)
        # A second is counted by each poll: the reads fall between polls, a second either side.
        self.assertLessEqual(abs((last - first) - (ended - began)), 1, (last - first, ended - began))
        self.assertGreaterEqual(last - first, 4)
        self.assertLessEqual(last - first, 6)
        self.shot("counting")

        for command in SETUPS[family]["kill switch"]:
            ip(*command)
        # The poll under way may still count; the next ones do not, and the loss is saved once.
        time.sleep(1.5)
        stopped, _ = self.counted(program)
        wait_until(lambda: program.state_file() and program.state_file() != b" 5  0  0 \r\n\r\n",
                   what="the save at the loss")
        time.sleep(3)
        self.assertEqual(self.counted(program)[0], stopped)
        left = 5 * 3600 - stopped
        self.assertTrue(program.state_file().startswith(b" %d  %d  %d \r\n" % (left // 3600, left // 60 % 60,
                                                                               left % 60)),
                        program.state_file())
        self.shot("kill-switch")

    def test_full_tunnel_vpn_ipv4(self):
        self.through_full_tunnel_vpn("ipv4")

    def test_full_tunnel_vpn_ipv6(self):
        self.through_full_tunnel_vpn("ipv6")

"""The state file after the counting program is killed at random moments: always whole."""

import random
import re
import signal
import time
import unittest

from desktop import DesktopTestCase, wait_until

FILE = re.compile(rb"^ (\d+)  (\d+)  (\d+) \r\n((?:\d\d\.\d\d\.\d\d- \d+:\d\d:\d\d\|)*)\r\n$")
ROW = re.compile(rb"(\d\d\.\d\d\.\d\d)- (\d+):(\d\d):(\d\d)\|")
CARD = 5 * 3600


class KillTests(DesktopTestCase):

    def check_whole(self, data):
        """One of the contents the program writes: the card left and today's row add up to the card."""
        self.assertIsNotNone(data, "the state file is gone")
        match = FILE.match(data)
        self.assertIsNotNone(match, data)
        left = int(match.group(1)) * 3600 + int(match.group(2)) * 60 + int(match.group(3))
        used = 0
        for row in ROW.finditer(match.group(4)):
            if row.group(1) == self.today():
                used += int(row.group(2)) * 3600 + int(row.group(3)) * 60 + int(row.group(4))
        self.assertEqual(left + used, CARD, data)
        return match

    def test_killed_while_saving(self):
        rng = random.Random()
        seed = rng.randrange(1 << 30)
        rng.seed(seed)
        print("seed", seed)
        first = self.program()
        first.put_state_file(b" 5  0  0 \r\n\r\n")
        saves = 0
        for round_number in range(15):
            program = self.program() if round_number else first
            previous = program.state_file()
            program.start()
            left = FILE.match(previous)
            expected = " Остаток: %d:%s:%s" % (int(left.group(1)), left.group(2).decode().zfill(2),
                                              left.group(3).decode().zfill(2))
            # The next start resumes from what the last one left.
            self.assertEqual(program.caption(), expected, (round_number, previous))
            # Connection up and down at random, each loss a save, and the kill at a random moment.
            end = time.monotonic() + rng.uniform(1.5, 4.5)
            while time.monotonic() < end:
                self.namespace.connect()
                time.sleep(rng.uniform(0.3, 1.6))
                self.namespace.disconnect()
                saves += 1
                time.sleep(rng.uniform(0.0, 1.1))
            program.process.send_signal(signal.SIGKILL)
            program.process.wait()
            self.check_whole(program.state_file())
        self.assertGreater(saves, 15)

    def test_killed_around_a_checkpoint(self):
        program = self.program()
        program.put_state_file(b" 5  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start()
        wait_until(lambda: program.caption().startswith(" 0:00:59 "), 80, what="59 counted seconds")
        time.sleep(random.uniform(0.85, 1.15))
        program.process.send_signal(signal.SIGKILL)
        program.process.wait()
        data = program.state_file()
        if data != b" 5  0  0 \r\n\r\n":
            match = self.check_whole(data)
            self.assertEqual(match.group(4), self.today() + b"- 0:01:00|")


if __name__ == "__main__":
    unittest.main()

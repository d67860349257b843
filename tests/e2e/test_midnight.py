"""The real program across midnight, on a faked wall clock."""

import re
import time
import unittest

from desktop import DesktopTestCase, wait_until

CAPTION = re.compile(r"^ (\d+):(\d\d):(\d\d) Остаток: (\d+):(\d\d):(\d\d)$")
ROW = re.compile(rb"(\d\d\.\d\d\.\d\d)- (\d+):(\d\d):(\d\d)\|")


def used_seconds(caption):
    match = CAPTION.match(caption)
    if not match:
        return -1
    h, m, s = match.group(1, 2, 3)
    return int(h) * 3600 + int(m) * 60 + int(s)


def rows(data):
    """The history rows of a state file as (date, seconds)."""
    line2 = data.split(b"\r\n")[1]
    return [(m.group(1).decode(), int(m.group(2)) * 3600 + int(m.group(3)) * 60 + int(m.group(4)))
            for m in ROW.finditer(line2)]


class MidnightTests(DesktopTestCase):

    def start_at(self, clock, state, rate=None, online=True):
        if online:
            self.namespace.connect()
        program = self.program()
        program.put_state_file(state)
        program.start(extra_env=self.faked_clock(clock, rate))
        return program

    def saved(self, program, before):
        """The state file as the save of the lost connection wrote it. That save comes with the first poll
        that finds the route gone, which a busy machine may run later than a second after."""
        return wait_until(lambda: (lambda data: data if data is not None and data != before else None)(
            program.state_file()), 10, what="the save of the lost connection")

    def test_online_across_midnight(self):
        program = self.start_at("2026-12-22 23:59:56", b" 5  0  0 \r\n22.12.26- 0:10:00|\r\n")
        # After midnight the caption shows the new day's time, from zero.
        wait_until(lambda: 0 <= used_seconds(program.caption()) < 30, 20, what="the new day's count")
        time.sleep(2)
        self.shot("new-day")
        before = program.state_file()
        self.namespace.disconnect()
        data = self.saved(program, before)
        found = rows(data)
        self.assertEqual([date for date, _ in found], ["22.12.26", "23.12.26"], data)
        # The old day kept its restored time and counted on until midnight.
        self.assertGreaterEqual(found[0][1], 600 + 1)
        self.assertLessEqual(found[0][1], 600 + 6)
        self.assertEqual(found[1][1], used_seconds(program.caption()))
        left = [int(v) for v in data.split(b"\r\n")[0].split()]
        self.assertEqual(left[0] * 3600 + left[1] * 60 + left[2] + found[0][1] - 600 + found[1][1], 5 * 3600)

    def test_three_midnights_online(self):
        # A day passes every few real seconds; the timer still ticks once a real second.
        program = self.start_at("2026-12-22 12:00:00", b" 50  0  0 \r\n\r\n", rate=20000)
        time.sleep(13)
        before = program.state_file()
        self.namespace.disconnect()
        found = rows(self.saved(program, before))
        self.shot("three-days")
        dates = [date for date, _ in found]
        self.assertGreaterEqual(len(dates), 4, found)
        self.assertEqual(dates[:4], ["22.12.26", "23.12.26", "24.12.26", "25.12.26"], found)
        # Every row holds its own day's few seconds, never a running total.
        for date, seconds in found:
            self.assertLess(seconds, 8, found)
        self.assertEqual(len(set(dates)), len(dates), found)

    def test_offline_across_midnight_then_save(self):
        program = self.start_at("2026-12-22 23:59:54", b" 5  0  0 \r\n\r\n")
        wait_until(lambda: used_seconds(program.caption()) >= 2, 10, what="counting")
        self.namespace.disconnect()
        wait_until(lambda: program.state_file() is not None, 5, what="the save of the lost connection")
        counted = used_seconds(program.caption())
        # Past midnight, offline; then the user closes the program.
        time.sleep(8)
        program.close()
        self.assertEqual(program.wait_exit(), 0)
        found = rows(program.state_file())
        self.assertEqual(found, [("22.12.26", counted)])

    def test_start_on_a_new_day_with_yesterdays_running_row(self):
        program = self.start_at("2026-12-23 10:00:00", b" 5  0  0 \r\n22.12.26- 0:10:00|\r\n")
        wait_until(lambda: used_seconds(program.caption()) >= 2, 10, what="counting")
        self.assertLess(used_seconds(program.caption()), 10)
        self.shot("yesterday-listed")
        before = program.state_file()
        self.namespace.disconnect()
        found = rows(self.saved(program, before))
        self.assertEqual([date for date, _ in found], ["22.12.26", "23.12.26"])
        self.assertEqual(found[0][1], 600)
        self.assertEqual(found[1][1], used_seconds(program.caption()))


if __name__ == "__main__":
    unittest.main()

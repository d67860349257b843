"""The card charged per started unit by the real program: the unit taken at the first second of a
connection, kept in the state file, and not taken again by a restart inside it."""

import os
import unittest

from desktop import CAPTION, DesktopTestCase, left_seconds, used_seconds, wait_until


class TariffTests(DesktopTestCase):

    def per_started_minute(self):
        config = os.path.join(self.base, ".config", "quellora")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "quellora.conf"), "w") as settings:
            settings.write("[General]\nlayout=1\n\n[tariff]\ncharging=unit\nunit=60\n")

    def test_unit_60_is_taken_once_across_a_restart(self):
        self.per_started_minute()
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start()
        wait_until(lambda: CAPTION.match(program.caption()), what="counting")
        # The first counted second took the whole minute; the seconds are counted one by one.
        self.assertEqual(left_seconds(program.caption()), 3540, program.caption())
        wait_until(lambda: used_seconds(program.caption()) >= 5, what="five seconds online")
        self.assertEqual(left_seconds(program.caption()), 3540, program.caption())
        self.shot("charged")
        program.close()
        self.assertEqual(program.wait_exit(), 0)
        self.assertTrue(program.state_file().startswith(b" 0  59  0 \r\n"), program.state_file())

        # Started again inside the minute, still online: that minute is paid.
        again = self.program()
        again.start()
        wait_until(lambda: used_seconds(again.caption()) >= 3, what="counting after the restart")
        self.assertEqual(left_seconds(again.caption()), 3540, again.caption())
        # The next minute is taken when the paid one ends, some 60 s after the first second.
        wait_until(lambda: left_seconds(again.caption()) == 3480, 75, 0.2, what="the next minute")
        self.assertGreaterEqual(used_seconds(again.caption()), 50, again.caption())


if __name__ == "__main__":
    unittest.main()

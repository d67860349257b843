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

    def test_settings_written_by_hand_without_a_layout(self):
        # The README's example, typed in from nothing: the user's own settings, read as written.
        config = os.path.join(self.base, ".config", "quellora")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "quellora.conf"), "w") as settings:
            settings.write("[connection]\ninterfaces=qa0\n\n[tariff]\ncharging=unit\nunit=60\n\n"
                           "[notifications]\nenabled=false\n")
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start()
        wait_until(lambda: used_seconds(program.caption()) >= 3, what="counting")
        # Per started minute, as chosen, not per second.
        self.assertEqual(left_seconds(program.caption()), 3540, program.caption())

    def test_correction_from_the_menu(self):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n21.12.26- 0:10:00|\r\n")
        program.start()
        # Меню → Уточнить остаток…
        program.choose_by_mnemonics("Cyrillic_em", "Cyrillic_u")
        dialog = wait_until(lambda: next((w for w in program.windows() if program.title_of(w) == "Уточнить остаток"),
                                         None), 10, what="the correction dialog")
        wait_until(lambda: program.active(dialog), 10, what="the dialog to be active")
        # The hours are selected; Tab selects the minutes.
        program.key("0", "Tab", "4", "5", "Return")
        wait_until(lambda: dialog not in program.windows(), 10, what="the dialog to close")
        self.assertEqual(program.caption(), " 0:00:00 Остаток: 0:45:00")
        # Saved at once; the history stays.
        self.assertEqual(program.state_file()[:12], b" 0  45  0 \r\n")
        self.assertIn(b"21.12.26- 0:10:00|", program.state_file())


if __name__ == "__main__":
    unittest.main()

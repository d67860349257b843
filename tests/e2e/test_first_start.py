"""The very first start, with no card: one notification says where the card is entered, and the window
stays as it always is."""

import time
import unittest

from desktop import wait_until
from test_heads_up import HeadsUpTests

NOTICE = "Введите время карты: Меню → Новая карта.|"


class FirstStartTests(HeadsUpTests):

    def test_first_start_tells_where_the_card_goes_once(self):
        bus, env = self.with_dunst()
        program = self.program()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        wait_until(lambda: NOTICE in self.collect(bus, env), 20, what="the first start's notice")
        self.shot("first-start")
        self.assertTrue(program.is_shown())
        self.assertEqual(program.caption(), " Остаток: 0:00:00")
        program.close()
        self.assertEqual(program.wait_exit(), 0)
        # A second start with the card still empty tells nothing again: dunst's history keeps every notice.
        again = self.program()
        again.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        wait_until(again.is_shown, 20, what="the window of the second start")
        time.sleep(2)
        self.assertEqual(self.collect(bus, env).count(NOTICE), 1)

    def test_start_with_a_card_tells_nothing(self):
        bus, env = self.with_dunst()
        program = self.start_card(bus, b" 1  0  0 \r\n\r\n")
        wait_until(program.is_shown, 20, what="the window")
        time.sleep(2)
        self.assertNotIn(NOTICE, self.collect(bus, env))


if __name__ == "__main__":
    unittest.main()

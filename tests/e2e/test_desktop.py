"""The real program on a desktop of its own, driven as a user drives it."""

import os
import re
import signal
import subprocess
import time
import unittest

from desktop import DesktopTestCase, run, search_windows, wait_until

CAPTION = re.compile(r"^ (\d+):(\d\d):(\d\d) Остаток: (\d+):(\d\d):(\d\d)$")


def seconds_of(h, m, s):
    return int(h) * 3600 + int(m) * 60 + int(s)


class DesktopTests(DesktopTestCase):

    def counted(self, program):
        match = CAPTION.match(program.caption())
        self.assertIsNotNone(match, program.caption())
        return match

    def counting_program(self, state=b" 1  0  0 \r\n\r\n"):
        """The program started online with a card, once it has counted its first second."""
        program = self.program()
        program.put_state_file(state)
        self.namespace.connect()
        program.start()
        wait_until(lambda: CAPTION.match(program.caption()), what="counting")
        return program

    def file_for(self, caption_match, history=b""):
        used = caption_match.group(1, 2, 3)
        left = caption_match.group(4, 5, 6)
        line1 = b"".join(b" %d " % int(v) for v in left)
        row = b"%s- %d:%s:%s|" % (self.today(), int(used[0]), used[1].encode(), used[2].encode())
        return line1 + b"\r\n" + history + row + b"\r\n"

    def test_fresh_start(self):
        program = self.program()
        self.namespace.connect()
        program.start()
        self.assertEqual(program.caption(), " Остаток: 0:00:00")
        time.sleep(2.5)
        # No card: the timer is off, nothing is counted, nothing is written.
        self.assertEqual(program.caption(), " Остаток: 0:00:00")
        self.assertIsNone(program.state_file())
        self.assertEqual(program.size_of(program.window)[0], 405)
        self.shot("window")

    def test_window_icon_sizes_follow_the_screen(self):
        # The window manager reads every size of the icon as the window first appears: a screen at
        # scale 1 gets none larger than it can show, one that scales gets the large picture too.
        for scale, exact in (("1", True), ("2", False)):
            with self.subTest(scale=scale):
                program = self.program()
                program.start(extra_env={"QT_SCALE_FACTOR": scale})
                window = wait_until(lambda: program.window, 10, what="the main window")
                icon = run("xprop", "-id", str(window), "_NET_WM_ICON", env=self.desktop.env()).stdout
                found = sorted(int(width) for width, height in re.findall(r"Icon \((\d+) x (\d+)\)", icon)
                               if width == height)
                if exact:
                    self.assertEqual(found, [16, 32, 64])
                else:
                    self.assertIn(128, found)
                program.close()
                self.assertEqual(program.wait_exit(), 0)

    def test_card_online_then_route_removed(self):
        program = self.program()
        self.namespace.connect()
        program.start()
        self.enter_card(program, 5)
        self.assertEqual(program.state_file(), b" 5  0  0 \r\n\r\n")
        started = time.monotonic()
        wait_until(lambda: CAPTION.match(program.caption()), what="the first counted second")
        time.sleep(3)
        self.namespace.disconnect()
        online = time.monotonic() - started
        time.sleep(2)
        match = self.counted(program)
        used = seconds_of(*match.group(1, 2, 3))
        self.assertEqual(used + seconds_of(*match.group(4, 5, 6)), 5 * 3600)
        self.assertLessEqual(abs(used - online), 2, (used, online))
        self.assertEqual(program.state_file(), self.file_for(match))
        self.shot("saved")
        # Offline, nothing more is counted.
        caption = program.caption()
        time.sleep(1.5)
        self.assertEqual(program.caption(), caption)

    def test_running_row_restored(self):
        program = self.program()
        history = b"01.01.20- 1:00:00|"
        program.put_state_file(b" 2  0  0 \r\n" + history + self.today() + b"- 0:10:00|\r\n")
        self.namespace.connect()
        program.start()
        self.assertEqual(program.caption(), " Остаток: 2:00:00")
        wait_until(lambda: CAPTION.match(program.caption()), what="counting")
        match = self.counted(program)
        self.assertEqual(match.group(1, 2), ("0", "10"))
        self.shot("restored")
        self.namespace.disconnect()
        time.sleep(1.5)
        self.assertEqual(program.state_file(), self.file_for(self.counted(program), history))

    def test_close_saves(self):
        program = self.counting_program()
        time.sleep(1)
        program.close()
        self.assertEqual(program.wait_exit(), 0)
        data = program.state_file()
        match = re.match(rb"^ 0  59  (\d+) \r\n(\d\d\.\d\d\.\d\d)- 0:00:(\d\d)\|\r\n$", data)
        self.assertIsNotNone(match, data)
        self.assertEqual(int(match.group(1)) + int(match.group(3)), 60)
        self.assertEqual(match.group(2), self.today())

    def test_close_right_after_start_writes_nothing(self):
        program = self.program()
        data = b" 1  0  0 \r\n01.01.20- 1:00:00|\r\n"
        program.put_state_file(data)
        program.start()
        before = os.stat(os.path.join(self.folder, "Quellora.ini")).st_mtime_ns
        time.sleep(1.5)
        program.close()
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(program.state_file(), data)
        self.assertEqual(os.stat(os.path.join(self.folder, "Quellora.ini")).st_mtime_ns, before)

    def test_second_instance_ends_at_once(self):
        first = self.program()
        first.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        first.start()
        wait_until(lambda: CAPTION.match(first.caption()), what="counting")
        second = self.program()
        began = time.monotonic()
        second.start(wait_window=False)
        self.assertEqual(second.wait_exit(10), 0)
        self.assertLess(time.monotonic() - began, 5)
        self.assertEqual(len([w for w in first.windows() if first.size_of(w)[0] >= 300]), 1)
        caption = first.caption()
        wait_until(lambda: first.caption() != caption, 3, what="the first instance to count on")
        self.assertIsNone(first.process.poll())
        self.shot("first-still-counting")

    def test_stale_lock_after_kill(self):
        first = self.program()
        first.start()
        first.process.send_signal(signal.SIGKILL)
        first.process.wait()
        second = self.program()
        second.start()
        self.assertIsNone(second.process.poll())
        self.shot("started-again")

    def test_sigterm_saves(self):
        program = self.counting_program()
        time.sleep(1)
        caption = self.counted(program)
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(), 0)
        data = program.state_file()
        self.assertIsNotNone(data)
        match = re.match(rb"^ 0  59  (\d+) \r\n\d\d\.\d\d\.\d\d- 0:00:(\d\d)\|\r\n$", data)
        self.assertIsNotNone(match, data)
        self.assertGreaterEqual(int(match.group(2)), int(caption.group(3)))

    def test_minimise_and_tray_double_click(self):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start()
        icon = wait_until(program.tray_icon, what="the tray icon")
        self.shot("tray")
        wait_until(program.managed, 10, what="the window manager to manage the window")
        # Another program's window over the shown one: a double click leaves the order as it is.
        env = self.desktop.env()
        other = subprocess.Popen(["xmessage", "-geometry", "300x200+0+200", "another program"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.kill)

        def stacking():
            listed = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False, env=env).stdout
            return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", listed)]

        def over():
            found = search_windows(env, "--onlyvisible", "--classname", "xmessage")
            return found and found[0] in stacking() and found[0]

        window = program.window
        message = wait_until(over, 10, what="the other window")
        wait_until(lambda: stacking().index(message) > stacking().index(window), 5, what="the other window on top")
        program.click(icon, 4, 4, repeat=2)
        time.sleep(1)
        self.shot("under-another")
        self.assertGreater(stacking().index(message), stacking().index(window))
        other.kill()
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        self.shot("hidden")
        program.click(icon, 4, 4, repeat=2)
        wait_until(program.is_shown, what="the window to come back")
        self.assertEqual(program.size_of(program.window)[0], 405)
        self.shot("back")

    def test_dialogs_have_no_taskbar_button(self):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start()
        wait_until(program.managed, 10, what="the window manager to manage the window")
        env = self.desktop.env()

        def state(window):
            return run("xprop", "-id", str(window), "_NET_WM_STATE", check=False, env=env).stdout

        # The main window has its button; its dialogs belong to it and have none.
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", state(program.window))
        # Меню → Новая карта, and its question after "1" and Enter; Меню → Настройки; Меню, then → to Справка,
        # whose first item it selects, and the second, О программе.
        for title, keys, then in (("Новая интернет карта", ["Down", "Return"], None),
                                  ("Новая интернет карта", ["Down", "Return"], "Квеллора"),
                                  ("Настройки", ["Down", "Down", "Return"], None),
                                  ("О программе", ["Right", "Down", "Return"], None)):
            with self.subTest(dialog=then or title):
                def dialog(title=title):
                    return next((w for w in program.windows() if program.title_of(w) == title), None)

                found = None
                main = program.find_window()
                for _ in range(4):
                    program.click(main, 20, 10)
                    time.sleep(0.4)
                    program.key(*keys)
                    try:
                        found = wait_until(dialog, 3, what=title)
                        break
                    except AssertionError:
                        program.key("Escape")
                self.assertIsNotNone(found, title + " did not open")
                opened = [found]
                if then:
                    program.key("1", "Return")
                    opened.insert(0, wait_until(lambda: dialog(then), 5, what=then))
                states = []
                for window in opened:
                    wait_until(lambda: "_NET_WM_STATE" in state(window), 5, what="the dialog's state")
                    self.shot((then or title).split()[0])
                    states.append(state(window))
                # Closed first, so that the next dialog can open whatever this one showed.
                for window in opened:
                    run("wmctrl", "-i", "-c", hex(window), env=env)
                    wait_until(lambda: window not in program.windows(), 5, what="the dialog to close")
                for found_state in states:
                    self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", found_state)

    def test_help_when_the_desktop_cannot_open_it(self):
        # xdg-open is there but has no program for the page, as on a desktop without a browser.
        env, opened = self.opener_stub(status=3)
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start(extra_env=env)
        wait_until(program.managed, 10, what="the window manager to manage the window")
        program.click(program.find_window(), 100, 100)
        program.key("F1")
        wait_until(lambda: os.path.exists(opened), 10, what="the opener to be asked")
        help_window = wait_until(lambda: next((w for w in program.windows() if program.title_of(w) == "Справка"),
                                              None), 10, what="the program's own help window")
        self.shot("own-help")
        self.assertGreaterEqual(program.size_of(help_window)[0], 600)

    def test_tray_exit_while_hidden_asks(self):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start()
        icon = wait_until(program.tray_icon, what="the tray icon")
        wait_until(lambda: CAPTION.match(program.caption()), what="counting")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        # The README's picture of the menu is taken here, with the menu open.
        before = set(program.windows())
        program.click(icon, 4, 4, button=3)
        try:
            wait_until(lambda: set(program.windows()) - before, 5, what="the tray menu")
            self.shot("tray-menu")
            program.key("Escape")
            time.sleep(0.3)
        except AssertionError:
            pass
        program.choose_from_tray_menu(icon, 2)
        wait_until(program.message_box, 10, what="the close question")
        self.assertTrue(program.is_shown())
        self.shot("question")
        # Return answers the preselected No.
        program.key("Return")
        wait_until(lambda: program.message_box() is None, what="the question to close")
        time.sleep(1.2)
        self.assertIsNone(program.process.poll())
        self.assertTrue(program.is_shown())
        caption = program.caption()
        wait_until(lambda: program.caption() != caption, 3, what="counting to go on")


if __name__ == "__main__":
    unittest.main()

"""What the program tells before the card runs out, and how it answers a second start, the command line
and a choice of the paid connection: the real program on a desktop of the test's own, with Debian's dunst
as the notification service on a session bus of the test's own."""

import html
import json
import os
import re
import select
import shutil
import signal
import subprocess
import time
import unittest

import desktop
from desktop import CAPTION, DesktopTestCase, SessionBus, left_seconds, run, search_windows, wait_until
from quietbus import QuietBus

SERVICE = os.path.join(desktop.HERE, "notifyservice.py")
# Debian's interpreter, which has python3-dbus and python3-gi.
SYSTEM_PYTHON = "/usr/bin/python3"


class HeadsUpTests(DesktopTestCase):

    def with_dunst(self, left_click_acts=True, markup=False):
        """A session bus with dunst on it, and the environment the program needs to reach it; the left click
        does the notification's action unless told to keep dunst's own default, which only closes it. With
        markup, dunst reads the bodies as markup and says so in its capabilities."""
        for tool in ("dbus-daemon", "dunst", "dunstctl"):
            if shutil.which(tool) is None:
                self.skipTest(tool + " is not installed")
        env = self.desktop.env()
        config = os.path.join(self.base, ".config", "dunst")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "dunstrc"), "w") as rc:
            rc.write("[global]\nfont = DejaVu Sans 10\nhistory_length = 50\n"
                     + ("mouse_left_click = do_action, close_current\n" if left_click_acts else "")
                     + ("markup = full\n" if markup else "")
                     + "[urgency_normal]\ntimeout = 0\n"
                     # A critical notification shows as such in the history; it stays only where the
                     # program asks for it, since dunst would take it away after five seconds.
                     "[urgency_critical]\ntimeout = 5\n"
                     "[mark_critical]\nmsg_urgency = critical\nformat = \"CRITICAL %s|%b\"\n")
        bus = SessionBus(self.base, env)
        self.addCleanup(bus.stop)
        dunst = subprocess.Popen(["dunst", "-config", os.path.join(config, "dunstrc")], env=bus.env(env),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(dunst.kill)
        wait_until(lambda: "org.freedesktop.Notifications" in bus.names(env), 10, what="dunst on the bus")
        return bus, env

    def entries(self, bus, env):
        """What dunst's history holds of each notification: its fields' values by name."""
        out = run("dunstctl", "history", check=False, env=bus.env(env)).stdout
        if not out.strip():
            return []
        return [{name: field["data"] for name, field in entry.items()} for entry in json.loads(out)["data"][0]]

    def shown(self, bus, env):
        """Every notification dunst got: those on screen and those in its history, as summary|body."""
        return [entry["summary"] + "|" + entry["body"] for entry in self.entries(bus, env)]

    def critical(self, bus, env):
        """The summaries of the critical ones that stay until clicked."""
        return [entry["summary"] for entry in self.entries(bus, env)
                if entry["message"].startswith("CRITICAL ") and entry["timeout"] == 0]

    def collect(self, bus, env):
        """Moves what is on screen into dunst's history, where it can be read."""
        run("dunstctl", "close-all", check=False, env=bus.env(env))
        time.sleep(0.2)
        return self.shown(bus, env)

    def start_card(self, bus, state):
        program = self.program()
        program.put_state_file(state)
        self.namespace.connect()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        return program

    def test_warnings_through_a_notification_service(self):
        bus, env = self.with_dunst()
        program = self.start_card(bus, b" 0  10  3 \r\n\r\n")
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 597, 20, what="the level to pass")
        self.shot("notification")
        told = self.collect(bus, env)
        self.assertEqual([t for t in told if "10 минут" in t], ["Осталось 10 минут|На карте осталось 0:10:00."])
        # Not the last level: it goes as the desktop lets it.
        self.assertEqual(self.critical(bus, env), [])
        # A restart on the same card tells nothing again.
        program.process.send_signal(signal.SIGTERM)
        program.wait_exit(5)
        program = self.start_card(bus, program.state_file())
        time.sleep(3)
        self.assertEqual(len([t for t in self.collect(bus, env) if "10 минут" in t]), 1)
        # A new card of 1:00:02: the hour is told two seconds in.
        self.enter_card(program, 1, seconds=2)
        wait_until(lambda: left_seconds(program.caption()) == 3599 or left_seconds(program.caption()) < 3599, 20,
                   what="the new card to pass an hour")
        time.sleep(0.5)
        told = self.collect(bus, env)
        self.assertEqual([t for t in told if "1 час" in t], ["Остался 1 час|На карте осталось 1:00:00."])

    def test_click_on_a_warning_shows_the_hidden_window(self):
        bus, env = self.with_dunst()
        program = self.start_card(bus, b" 0  10  5 \r\n\r\n")
        wait_until(program.tray_icon, what="the tray icon")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        bubble = wait_until(lambda: next(iter(search_windows(env, "--onlyvisible", "--classname", "Dunst")), None),
                            20, what="the warning on the screen")
        self.shot("warning-while-hidden")
        program.click(bubble, 20, 10)
        wait_until(program.is_shown, 10, what="the click to show the window")

    def test_middle_click_with_dunsts_defaults_shows_the_window(self):
        bus, env = self.with_dunst(left_click_acts=False)
        program = self.start_card(bus, b" 0  10  5 \r\n\r\n")
        wait_until(program.tray_icon, what="the tray icon")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")

        def bubble():
            return next(iter(search_windows(env, "--onlyvisible", "--classname", "Dunst")), None)

        program.click(wait_until(bubble, 20, what="the warning on the screen"), 20, 10, button=2)
        wait_until(program.is_shown, 10, what="the middle click to show the window")

    def test_new_card_and_the_card_running_out(self):
        bus, env = self.with_dunst()
        program = self.start_card(bus, b" 0  0  3 \r\n\r\n")
        wait_until(program.message_box, 20, what="the box of the empty card")
        self.shot("card-out")
        told = self.collect(bus, env)
        self.assertEqual([t for t in told if "истекло" in t],
                         ["Время на карточке истекло.|На карте не осталось времени. Введите новую карту: "
                          "Меню → Новая карта."])
        self.assertEqual(self.critical(bus, env), ["Время на карточке истекло."])
        program.key("Return")

    def test_last_level_stays_until_clicked(self):
        bus, env = self.with_dunst()
        program = self.start_card(bus, b" 0  1  3 \r\n\r\n")
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 59, 20, what="the last level to pass")
        time.sleep(0.5)
        self.assertIn("Осталась 1 минута|На карте осталось 0:01:00.", self.collect(bus, env))
        self.assertEqual(self.critical(bus, env), ["Осталась 1 минута"])

    def test_no_notification_service_counting_goes_on(self):
        # A bus of the usual kind would start dunst at the first notification.
        bus = self.quiet_bus()
        program = self.start_card(bus, b" 0  10  3 \r\n\r\n")
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 596, 20, what="counting past the level")
        self.assertIsNone(program.process.poll())
        # The tray's balloon stands in; no box.
        self.assertIsNotNone(self.balloon(program))
        self.assertIsNone(program.message_box())

    def quiet_bus(self):
        """A session bus without a notification service, where none is started at the first call either."""
        if shutil.which("dbus-daemon") is None:
            self.skipTest("dbus-daemon is not installed")
        bus = QuietBus(self.base, self.desktop.env())
        self.addCleanup(bus.stop)
        return bus

    def balloon(self, program):
        """The tray icon's balloon, or the program's own notice: a window of the program that the window
        manager does not manage, neither the main one nor the icon."""
        main = program.find_window()
        for window in program.windows():
            width, height = program.size_of(window)[:2]
            if window != main and width > 60 and height > 30 and program.title_of(window) == "quellora":
                info = run("xwininfo", "-id", str(window), check=False, env=self.desktop.env()).stdout
                if "Override Redirect State: yes" in info:
                    return window
        return None

    def test_balloon_of_the_last_level_stays_until_clicked(self):
        # icewm's XEmbed tray, no notification service: the balloon stands in.
        bus = self.quiet_bus()
        program = self.start_card(bus, b" 0  1  4 \r\n\r\n")
        icon = wait_until(program.tray_icon, what="the tray icon")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 59, 20, what="the last level to pass")
        # Offline, the card does not run out meanwhile.
        self.namespace.disconnect()
        balloon = wait_until(lambda: self.balloon(program), 5, what="the balloon")
        # Qt's balloon goes after ten seconds unless told to stay.
        time.sleep(30)
        self.shot("after-30-s")
        self.assertEqual(self.balloon(program), balloon)
        # Taken away with the right button, it was not clicked: the icon's next click shows it again.
        program.click(balloon, 20, 20, button=3)
        wait_until(lambda: self.balloon(program) is None, 5, what="the balloon to go")
        program.click(icon, 4, 4)
        balloon = wait_until(lambda: self.balloon(program), 5, what="the balloon again at the icon's click")
        self.assertFalse(program.is_shown())
        program.click(balloon, 20, 20)
        wait_until(program.is_shown, 10, what="the click on the balloon to show the window")
        wait_until(lambda: self.balloon(program) is None, 5, what="the clicked balloon to go")
        # Clicked, it has been told: the icon shows it no more.
        program.click(icon, 4, 4)
        time.sleep(1)
        self.assertIsNone(self.balloon(program))

    def new_card_takes_back_what_told_of_the_old_one(self, tray):
        """The card runs out with no notification service: its balloon, or the notice's window where there
        is no tray, stays, and the box asks for a new card, which the user enters in the window without
        clicking the notice."""
        if not tray:
            self.desktop.stop()
            self.desktop.processes = []
            self.desktop.start(window_manager=True, tray=False)
        bus = self.quiet_bus()
        program = self.start_card(bus, b" 0  0  4 \r\n\r\n")
        icon = wait_until(program.tray_icon, what="the tray icon") if tray else None
        wait_until(program.message_box, 20, what="the box of the empty card")
        wait_until(lambda: self.balloon(program), 5, what="the notice of the empty card")
        program.key("Return")
        wait_until(lambda: program.message_box() is None, 10, what="the box to close")
        self.enter_card(program, 1)
        wait_until(lambda: self.balloon(program) is None, 5, what="the notice of the old card to go")
        if icon:
            # Nor does the icon's click show it again.
            program.click(icon, 4, 4)
            time.sleep(1)
            self.assertIsNone(self.balloon(program))

    def test_new_card_takes_back_the_balloon_of_the_old_one(self):
        self.new_card_takes_back_what_told_of_the_old_one(tray=True)

    def test_new_card_takes_back_the_notice_window_of_the_old_one(self):
        self.new_card_takes_back_what_told_of_the_old_one(tray=False)

    def test_critical_balloon_comes_back_after_one_that_came_over_it(self):
        # The journal's damage, told when the stretch ends, comes after the last level's balloon.
        bus = self.quiet_bus()
        journal = os.path.join(self.base, ".local", "share", "quellora", "journal.sqlite")
        os.makedirs(os.path.dirname(journal))
        with open(journal, "wb") as handle:
            handle.write(b"SQLite format 3\0" + b"\xff" * 4080)
        program = self.start_card(bus, b" 0  1  4 \r\n\r\n")
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 59, 20, what="the last level to pass")
        critical = wait_until(lambda: self.balloon(program), 5, what="the last level's balloon")
        self.namespace.disconnect()
        # Qt makes a balloon anew for each message.
        journal_told = wait_until(lambda: (lambda b: b if b not in (None, critical) else None)(self.balloon(program)),
                                  10, what="the journal's balloon")
        told_at = time.monotonic()
        self.shot("journal-balloon")
        back = wait_until(lambda: (lambda b: b if b not in (None, journal_told) else None)(self.balloon(program)),
                          15, step=0.2, what="the last level's balloon to come back")
        self.assertGreater(time.monotonic() - told_at, 8)
        self.shot("critical-back")
        time.sleep(12)
        self.assertEqual(self.balloon(program), back)

    def test_notice_window_where_neither_tray_nor_service_is(self):
        # icewm without its taskbar and tray, no panel for the status item, no notification service.
        self.desktop.stop()
        self.desktop.processes = []
        self.desktop.start(window_manager=True, tray=False)
        bus = self.quiet_bus()
        env = self.desktop.env()
        program = self.start_card(bus, b" 0  1  4 \r\n\r\n")
        wait_until(program.managed, 10, what="the window manager to take the window")
        # Another window has the focus, as the user works in it.
        editor = subprocess.Popen(["xmessage", "-name", "editor", "-geometry", "300x100+500+300", "work"],
                                  env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(editor.kill)
        other = wait_until(lambda: next(iter(search_windows(env, "--onlyvisible", "--classname", "editor")), None),
                           10, what="the other window")
        run("xdotool", "windowactivate", "--sync", str(other), check=False, env=env)
        wait_until(lambda: run("xdotool", "getactivewindow", check=False, env=env).stdout.strip() == str(other), 10,
                   what="the other window to have the focus")
        wait_until(lambda: (left_seconds(program.caption()) or 999) <= 59, 20, what="the last level to pass")
        self.namespace.disconnect()
        notice = wait_until(lambda: self.balloon(program), 5, what="the notice's window")
        self.shot("notice")
        info = run("xwininfo", "-id", str(notice), env=env).stdout
        # Past the window manager: no taskbar button, and the focus stays where it was.
        self.assertIn("Override Redirect State: yes", info)
        self.assertEqual(run("xdotool", "getactivewindow", check=False, env=env).stdout.strip(), str(other))
        width, height, x, y = program.size_of(notice)[:4]
        self.assertGreater(x + width, 900)
        self.assertLess(y, 100)
        # It stays until clicked, and the click shows the window, here minimised on no taskbar.
        program.minimise()
        wait_until(lambda: not program.is_shown(), 10, what="the window to be minimised")
        time.sleep(12)
        self.assertEqual(self.balloon(program), notice)
        program.click(notice, 20, 20)
        wait_until(program.is_shown, 10, what="the click on the notice to show the window")
        wait_until(lambda: self.balloon(program) is None, 5, what="the clicked notice to go")

    def test_named_action_shows_the_hidden_window(self):
        # Most services show a named action as a button; "default" is a click on the notification itself.
        if run(SYSTEM_PYTHON, "-c", "import dbus, gi", check=False).returncode != 0:
            self.skipTest("python3-dbus and python3-gi are not installed")
        bus = self.quiet_bus()
        service = subprocess.Popen([SYSTEM_PYTHON, SERVICE, "named"], env=bus.env(self.desktop.env()),
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(service.kill)

        def line():
            ready, _, _ = select.select([service.stdout], [], [], 20)
            self.assertTrue(ready, "the service said nothing")
            return service.stdout.readline().rstrip("\n")

        self.assertEqual(line(), "ready")
        program = self.start_card(bus, b" 0  10  4 \r\n\r\n")
        wait_until(program.tray_icon, what="the tray icon")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        told = line()
        self.assertTrue(told.startswith("actions "), told)
        actions = json.loads(told[len("actions "):])
        pairs = dict(zip(actions[::2], actions[1::2]))
        self.assertEqual(len(pairs) * 2, len(actions), actions)
        self.assertEqual(pairs.get("default"), "Показать")
        named = [key for key, label in pairs.items() if key != "default" and label == "Показать"]
        self.assertEqual(len(named), 1, actions)
        service.stdin.write("invoke %s\n" % named[0])
        service.stdin.flush()
        self.assertEqual(line(), "invoked")
        wait_until(program.is_shown, 10, what="the named action to show the window")

    def test_save_that_fails_at_the_end_is_told(self):
        bus, env = self.with_dunst()
        program = self.start_card(bus, b" 1  0  0 \r\n\r\n")
        wait_until(lambda: (left_seconds(program.caption()) or 3600) <= 3598, 20, what="two seconds counted")
        path = os.path.join(self.folder, "Quellora.ini")
        # Immutable, so that root cannot write it either.
        if subprocess.run(["chattr", "+i", path], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("this file system has no immutable flag")
        self.addCleanup(subprocess.run, ["chattr", "-i", path])
        began = time.monotonic()
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(5), 0)
        self.assertLess(time.monotonic() - began, 2)
        told = [t for t in self.collect(bus, env) if t.startswith("Квеллора не может сохранить время|")]
        self.assertEqual(len(told), 1, told)
        self.assertIn(path, told[0])

    def save_failure_in_a_folder_of_markup(self, markup):
        """The save at the end fails in a folder named as markup would read; what dunst got of its notice,
        and the state file's path."""
        bus, env = self.with_dunst(markup=markup)
        # A tag, an entity's start, a link.
        folder = os.path.join(self.base, "<b>&amp; <a href='x'>")
        os.makedirs(folder)
        program = desktop.Program(self.desktop, self.namespace, folder, self.runtime)
        self.programs.append(program)
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        wait_until(lambda: (left_seconds(program.caption()) or 3600) <= 3598, 20, what="two seconds counted")
        path = os.path.join(folder, "Quellora.ini")
        if subprocess.run(["chattr", "+i", path], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("this file system has no immutable flag")
        self.addCleanup(subprocess.run, ["chattr", "-i", path])
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(5), 0)
        self.collect(bus, env)
        told = [entry for entry in self.entries(bus, env)
                if entry["summary"] == "Квеллора не может сохранить время"]
        self.assertEqual(len(told), 1, told)
        return told[0], path

    def test_markup_in_a_path_is_shown_as_it_is(self):
        told, path = self.save_failure_in_a_folder_of_markup(markup=True)
        # dunst's history holds the markup it draws (the summary in bold by its format): drawn, with its
        # tags laid out and its entities read, it is the folder's name letter for letter.
        drawn = html.unescape(re.sub(r"<[^>]*>", "", told["message"]))
        self.assertIn("Файл " + path + " не записан", drawn)

    def test_plain_text_service_gets_the_path_as_it_is(self):
        # Without markup dunst does not announce it: the body goes as it is, nothing escaped.
        told, path = self.save_failure_in_a_folder_of_markup(markup=False)
        self.assertTrue(told["body"].startswith("Файл " + path + " не записан"), told)

    def package_file_unread_told_to(self, mode, notices):
        """The notice of a package's file that cannot be read, whose body names a folder written as markup
        would read, told notices times to a notification service of notifyservice.py's mode; what the
        service got, as (who got it, the body, the file's path)."""
        if run(SYSTEM_PYTHON, "-c", "import dbus, gi", check=False).returncode != 0:
            self.skipTest("python3-dbus and python3-gi are not installed")
        bus = self.quiet_bus()
        service = subprocess.Popen([SYSTEM_PYTHON, SERVICE, mode], env=bus.env(self.desktop.env()),
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(service.kill)

        def line():
            ready, _, _ = select.select([service.stdout], [], [], 20)
            self.assertTrue(ready, "the service said nothing")
            return service.stdout.readline().rstrip("\n")

        self.assertEqual(line(), "ready")
        data = os.path.join(self.base, "<b>&amp; <a href='x'>", "data")
        package = os.path.join(data, "quellora", "package")
        os.makedirs(os.path.dirname(package))

        def put(text):
            # Replaced whole, as an editor saves: the watch never finds it half written.
            with open(package + ".new", "w") as handle:
                handle.write(text)
            os.rename(package + ".new", package)

        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        self.namespace.connect()
        program.start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address, "XDG_DATA_HOME": data})
        wait_until(lambda: (left_seconds(program.caption()) or 3600) <= 3598, 20, what="two seconds counted")
        got = []
        for notice in range(notices):
            put("volume=junk\n")
            told = line()
            self.assertTrue(told.startswith("notified "), told)
            who, body = told.split(" ", 2)[1:]
            got.append((who, json.loads(body), package))
            # A file that reads whole makes the next one that does not a new notice.
            put("volume=%d\n" % (1000000 * (notice + 1)))
            wait_until(lambda: "%d МБ" % (notice + 1) in (program.caption() or ""), 10, what="the package taken")
        return got

    def test_notice_goes_to_the_service_that_told_its_capabilities(self):
        # The name passes to a service of markup between the question and the first notice; the second
        # notice is asked of the one that holds the name then.
        got = self.package_file_unread_told_to("handover", 2)
        for who, body, package in got:
            escaped = package.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            self.assertIn("Файл " + (package if who == "first" else escaped) + " не прочитан", body)
        self.assertEqual(got[-1][0], "second", got)

    def test_service_that_never_tells_its_capabilities_gets_the_notice_escaped(self):
        # Within the notice's second, and escaped, since markup is what nearly every service reads.
        got = self.package_file_unread_told_to("nocaps", 1)
        who, body, package = got[0]
        escaped = package.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        self.assertIn("Файл " + escaped + " не прочитан", body)

    def test_damaged_journal_is_told_once(self):
        bus, env = self.with_dunst()
        journal = os.path.join(self.base, ".local", "share", "quellora", "journal.sqlite")
        os.makedirs(os.path.dirname(journal))
        with open(journal, "wb") as handle:
            handle.write(b"SQLite format 3\0" + b"\xff" * 4080)
        program = self.start_card(bus, b" 1  0  0 \r\n\r\n")
        wait_until(lambda: (left_seconds(program.caption()) or 3600) <= 3597, 20, what="three seconds counted")
        # The stretch's end is the journal's first write, where the damage comes to light.
        self.namespace.disconnect()
        time.sleep(2)
        told = [t for t in self.collect(bus, env) if "Журнал" in t]
        self.assertEqual(len(told), 1, told)
        self.assertIn(".damaged-", told[0])
        folder = os.listdir(os.path.dirname(journal))
        self.assertEqual(len([name for name in folder if name.startswith("journal.sqlite.damaged-")]), 1, folder)

    def test_second_start_shows_the_hidden_window(self):
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start()
        wait_until(program.tray_icon, what="the tray icon")
        program.minimise()
        wait_until(program.hidden, what="the window to hide")
        before = program.state_file()
        second = self.program()
        began = time.monotonic()
        second.start(wait_window=False)
        self.assertEqual(second.wait_exit(5), 0)
        self.assertLess(time.monotonic() - began, 1.0)
        # A loaded machine may take a while to map it; the second start has ended by then all the same.
        wait_until(program.is_shown, 30, what="the first program's window")
        self.assertEqual(program.state_file(), before)
        # A first program that cannot answer (stopped) does not hold the second, which says why no window came.
        program.process.send_signal(signal.SIGSTOP)
        try:
            third = self.program()
            began = time.monotonic()
            third.start(wait_window=False)
            self.assertEqual(third.wait_exit(5), 1)
            self.assertLess(time.monotonic() - began, 1.0)
        finally:
            program.process.send_signal(signal.SIGCONT)

    def test_only_the_chosen_connection_counts(self):
        ns = self.namespace
        ns.ip("link", "set", "qa0", "down")
        ns.ip("link", "set", "qa0", "name", "lan0")
        ns.ip("link", "set", "lan0", "up")
        ns.ip("link", "add", "modem0", "type", "veth", "peer", "name", "modem0p")
        ns.ip("link", "set", "modem0p", "up")
        ns.ip("link", "set", "modem0", "up")
        config = os.path.join(self.base, ".config", "quellora")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "quellora.conf"), "w") as conf:
            conf.write("[General]\nlayout=1\n\n[connection]\ninterfaces=%s\n" % b"modem0".hex())
        ns.ip("route", "replace", "default", "dev", "lan0")
        program = self.program()
        program.put_state_file(b" 1  0  0 \r\n\r\n")
        program.start()
        time.sleep(3)
        self.assertEqual(program.caption(), " Остаток: 1:00:00")
        ns.ip("route", "replace", "default", "dev", "modem0")
        wait_until(lambda: CAPTION.match(program.caption()), 10, what="the modem's time to count")
        ns.ip("link", "del", "modem0")
        counted = program.caption()
        time.sleep(2.5)
        self.assertEqual(program.caption(), counted)


class CommandLineTests(unittest.TestCase):

    def run_program(self, *args):
        runtime = os.path.join(os.environ.get("TMPDIR", "/tmp"), "quellora-cli-%d" % os.getpid())
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        env.pop("DISPLAY", None)
        result = subprocess.run([desktop.PROGRAM] + list(args), env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=10)
        # Neither a window nor the lock: it ends before either.
        self.assertFalse(os.path.exists(os.path.join(runtime, "quellora.lock")))
        return result

    def test_options(self):
        if not desktop.PROGRAM:
            self.skipTest("QUELLORA_PROGRAM does not name the built program")
        for args, status, stream, text in ((["--version"], 0, "stdout", "quellora 4.0.0"),
                                            (["--help"], 0, "stdout", "Использование: quellora"),
                                            (["--help-all"], 0, "stdout", "-session ИД"),
                                            (["--bogus"], 2, "stderr", "неизвестный параметр: --bogus")):
            with self.subTest(args=args):
                result = self.run_program(*args)
                self.assertEqual(result.returncode, status)
                self.assertIn(text, getattr(result, stream))


if __name__ == "__main__":
    unittest.main()

"""The web panel of the real program against a site of the test's own, inside its network namespace."""

import os
import shutil
import time
import unittest

import desktop
from desktop import DesktopTestCase, run, used_seconds, wait_until
from test_wayland import WaylandTests


# Libraries of an OpenGL driver stack: the dispatch's vendor part, a driver, the shader compiler.
OPENGL_DRIVERS = ("libGLX_mesa", "libEGL_mesa", "_dri.so", "libLLVM")


def opengl_drivers(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return sorted({line.split("/")[-1].strip() for line in maps
                       if any(driver in line for driver in OPENGL_DRIVERS)})


def dark_share(png, left, top, width, height):
    """The share of dark pixels in a part of a picture: text on the page's white, nothing on an empty or an
    undrawn panel."""
    mean = run("convert", png, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage", "-colorspace",
               "Gray", "-threshold", "50%", "-format", "%[fx:mean]", "info:").stdout
    return 1 - float(mean)



def page_process_wakes(pid):
    """How often the main threads of the program's page processes (the web engine's helpers that no other
    helper was started from) have run so far."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    children.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                pass
    leaves, todo = [], list(children.get(pid, []))
    while todo:
        current = todo.pop()
        todo.extend(children.get(current, []))
        if current not in children:
            leaves.append(current)
    total = 0
    for leaf in leaves:
        with open("/proc/%d/schedstat" % leaf) as stat:
            total += int(stat.read().split()[2])
    return total


class WebPanelTests(DesktopTestCase):

    def start_counting(self, page, online=True, history=b""):
        requests = self.serve(page)
        if online:
            self.namespace.connect()
        program = self.program()
        program.put_state_file(b" 5  0  0 \r\n" + history + b"\r\n")
        program.start()
        return program, requests

    def test_offline_one_request(self):
        program, requests = self.start_counting("plain", online=False)
        wait_until(lambda: requests() >= 1, 20, what="the start-up request")
        time.sleep(4)
        self.assertEqual(requests(), 1)
        self.assertEqual(program.caption(), " Остаток: 5:00:00")
        self.shot("page")

    def test_online_requests_every_second(self):
        program, requests = self.start_counting(
            "plain", history=b"18.12.26- 2:14:09|19.12.26- 0:47:31|20.12.26- 11:02:45|21.12.26- 3:30:00|")
        wait_until(lambda: requests() >= 1, 20, what="the start-up request")
        self.assert_request_per_poll(program, requests)
        self.shot("page")

    def assert_request_per_poll(self, program, requests):
        first = used_seconds(program.caption())
        before = requests()
        time.sleep(5)
        polls = used_seconds(program.caption()) - first
        made = requests() - before
        # One request per connected poll. A load replaced before the engine sent it leaves no request, which
        # a slow machine may see now and then; more requests than polls would be a fault.
        self.assertGreaterEqual(polls, 4)
        self.assertLessEqual(made, polls + 1, (made, polls))
        self.assertGreaterEqual(made, polls - 2, (made, polls))

    def assert_requests_end(self, requests):
        """The requests end within a few seconds of the first: how many were made."""
        time.sleep(3)
        settled = requests()
        self.assertLessEqual(settled, 3)
        time.sleep(3)
        self.assertEqual(requests(), settled)
        return settled

    def test_google_resource_ends_requests(self):
        program, requests = self.start_counting("google")
        wait_until(lambda: requests() >= 1, 20, what="the start-up request")
        settled = self.assert_requests_end(requests)
        # Counting goes on without them, and a new card does not bring them back.
        wait_until(lambda: used_seconds(program.caption()) >= 4, 5, what="counting")
        self.shot("done")
        self.enter_card(program, 3)
        wait_until(lambda: program.caption().endswith("Остаток: 2:59:57"), 10, what="the new card to count")
        self.assertEqual(requests(), settled)

    def hidden_offline_long(self, page="plain"):
        """The program started offline and hidden in the tray for longer than its page stays awake there:
        its page is frozen by then. Returns the program and the count of the page's requests."""
        requests = self.serve(page)
        program = self.program()
        program.put_state_file(b" 5  0  0 \r\n\r\n")
        program.start()
        wait_until(lambda: requests() >= 1, 20, what="the start-up request")
        wait_until(program.tray_icon, 10, what="the icon in the tray")
        program.minimise()
        wait_until(program.hidden, what="the window to hide in the tray")
        time.sleep(15)
        self.assertEqual(requests(), 1)
        self.assertEqual(program.caption(), " Остаток: 5:00:00")
        return program, requests

    def test_requests_after_frozen_in_the_tray(self):
        program, offline_requests = self.hidden_offline_long()
        offline_requests.stop()
        requests = self.serve("plain")
        self.namespace.connect()
        wait_until(lambda: requests() >= 1, 10, what="a request once online")
        self.assert_request_per_poll(program, requests)

    def test_status_check_after_frozen_in_the_tray(self):
        # The page the online requests bring asks for a google resource: its address, seen by the status
        # check, ends the requests, as on a page that was never frozen.
        program, offline_requests = self.hidden_offline_long()
        offline_requests.stop()
        requests = self.serve("google")
        self.namespace.connect()
        wait_until(lambda: requests() >= 1, 10, what="a request once online")
        settled = self.assert_requests_end(requests)
        self.assertGreaterEqual(used_seconds(program.caption()), 4)
        # Frozen again once the requests ended, the page is drawn as soon as the window comes back.
        time.sleep(12)
        program.click(program.tray_icon(), 4, 4, repeat=2)
        wait_until(program.is_shown, what="the window to come back")
        window = program.find_window()
        picture = os.path.join(self.base, "window.png")

        def page_drawn():
            run("import", "-window", str(window), picture, env=self.desktop.env())
            return dark_share(picture, 200, 40, 200, 120) > 0.004

        wait_until(page_drawn, 10, step=0.5, what="the page to be drawn")
        self.assertEqual(requests(), settled)
        self.shot("thawed")

    def test_page_frozen_in_the_tray_runs_nothing(self):
        # A page with a timer of its own keeps its process waking while the window is hidden in the tray; once
        # frozen it runs nothing until the window comes back, and then its timer runs again, with no request.
        program, requests = self.hidden_offline_long("ticking")

        def wakes_in(seconds):
            before = page_process_wakes(program.process.pid)
            time.sleep(seconds)
            return page_process_wakes(program.process.pid) - before

        # Hidden but awake, the engine runs the page's timer once a second.
        self.assertLessEqual(wakes_in(5), 1)
        program.click(program.tray_icon(), 4, 4, repeat=2)
        wait_until(program.is_shown, what="the window to come back")
        self.assertGreaterEqual(wakes_in(2), 4)
        self.assertEqual(requests(), 1)

    def test_capital_google_changes_nothing(self):
        program, requests = self.start_counting("capital")
        wait_until(lambda: requests() >= 1, 20, what="the start-up request")
        before = requests()
        time.sleep(4)
        self.assertGreaterEqual(requests() - before, 3)

    def test_new_window_link_goes_to_the_browser(self):
        opener, opened = self.opener_stub()
        requests = self.serve("newwindow")
        program = self.program()
        program.put_state_file(b" 5  0  0 \r\n\r\n")
        program.start(extra_env=opener)
        wait_until(lambda: requests() >= 1, 20, what="the start-up request")
        time.sleep(2)
        windows = len(program.windows())
        # The script's pop-up opened nothing.
        self.assertFalse(os.path.exists(opened))
        program.click(program.find_window(), 300, 80)
        wait_until(lambda: os.path.exists(opened), 10, what="the link to reach the browser")
        with open(opened) as handle:
            self.assertEqual(handle.read().split(), ["http://www.example.org/elsewhere"])
        time.sleep(1)
        self.assertEqual(len(program.windows()), windows)
        self.shot("link")

    def test_unresolvable_host_keeps_counting(self):
        self.namespace.set_hosts()
        program, requests = self.start_counting("plain")
        wait_until(lambda: used_seconds(program.caption()) >= 1, 20, what="counting")
        first = used_seconds(program.caption())
        time.sleep(4)
        self.assertGreaterEqual(used_seconds(program.caption()) - first, 3)
        self.assertEqual(requests(), 0)
        self.assertIsNone(program.process.poll())
        self.shot("unresolved")

    def test_pages_raise_no_boxes(self):
        for page in ("alert", "confirm", "prompt", "beforeunload"):
            with self.subTest(page=page):
                requests = self.serve(page)
                self.namespace.connect()
                program = self.program()
                program.put_state_file(b" 5  0  0 \r\n\r\n")
                program.start()
                wait_until(lambda: requests() >= 2, 20, what="the page to be asked for again")
                # A click in the page gives it the user's gesture that a leave-page question needs.
                program.click(program.find_window(), 300, 80)
                before = requests()
                # The requests go on; a box or a held page would stop them for good. A busy machine may
                # replace a load before it was sent, so the deadline is generous.
                wait_until(lambda: requests() - before >= 3, 30, what="requests to go on after " + page)
                main = program.find_window()
                others = [program.title_of(w) for w in program.windows()
                          if w != main and program.size_of(w)[0] > 60]
                self.assertEqual(others, [])
                self.shot(page)
                program.kill()
                requests.stop()
                self.namespace.disconnect()

    def test_missing_helper_leaves_the_panel_empty(self):
        broken = os.path.join(self.base, "QtWebEngineProcess")
        with open(broken, "w") as helper:
            helper.write("not a program\n")
        os.chmod(broken, 0o755)
        for helper in (os.path.join(self.base, "missing"), broken):
            with self.subTest(helper=helper):
                requests = self.serve("plain")
                self.namespace.connect()
                program = self.program()
                program.put_state_file(b" 5  0  0 \r\n\r\n")
                program.start(extra_env={"QTWEBENGINEPROCESS_PATH": helper})
                wait_until(lambda: used_seconds(program.caption()) >= 4, 20, what="counting")
                self.assertIsNone(program.process.poll())
                self.assertEqual(requests(), 0)
                with open(program.log.name, "rb") as log:
                    self.assertIn("веб-панель останется пустой".encode(), log.read())
                program.kill()
                requests.stop()
                self.namespace.disconnect()

    def test_window_stays_the_same_when_the_panel_arrives(self):
        # The desktop must not see the window closed and opened again when the web engine starts.
        requests = self.serve("plain")
        program = self.program()
        program.put_state_file(b" 5  0  0 \r\n\r\n")
        program.start()
        first = program.find_window()
        wait_until(lambda: requests() >= 1, 20, what="the start-up request")
        time.sleep(2)
        self.assertEqual(program.find_window(), first)
        self.assertEqual(program.size_of(first)[4], "IsViewable")

    def test_page_drawn_without_opengl(self):
        # The page needs no OpenGL: the panel draws it in software, at either scale, and no driver is loaded
        # for it. An OpenGL integration the user chose is left as chosen, and what the program starts later
        # does not inherit the panel's choice.
        for scale, chosen in (("1", None), ("2", None), ("1", "xcb_glx")):
            with self.subTest(scale=scale, chosen=chosen):
                opener, opened = self.opener_stub()
                # The stub notes also whether the panel's OpenGL choice reached it.
                stubs = opener["PATH"].split(":")[0]
                with open(os.path.join(stubs, "xdg-open"), "w") as stub:
                    stub.write("#!/bin/sh\nprintf '%%s %%s\\n' \"$1\" \"${QT_XCB_GL_INTEGRATION-unset}\" >> %s\n"
                               % opened)
                requests = self.serve("newwindow" if scale == "1" and not chosen else "plain")
                program = self.program()
                program.put_state_file(b" 5  0  0 \r\n\r\n")
                env = dict(opener, QT_SCALE_FACTOR=scale)
                if chosen:
                    env["QT_XCB_GL_INTEGRATION"] = chosen
                program.start(extra_env=env)
                wait_until(lambda: requests() >= 1, 20, what="the start-up request")
                window = program.find_window()
                factor = int(scale)
                picture = os.path.join(self.base, "window.png")

                def page_drawn():
                    run("import", "-window", str(window), picture, env=self.desktop.env())
                    # The panel, below the menu bar, right of the list.
                    return dark_share(picture, 200 * factor, 40 * factor, 200 * factor, 120 * factor) > 0.004

                wait_until(page_drawn, 20, step=0.5, what="the page to be drawn")
                self.shot("scale-%s%s" % (scale, "-" + chosen if chosen else ""))
                drivers = opengl_drivers(program.process.pid)
                if chosen:
                    self.assertNotEqual(drivers, [])
                else:
                    self.assertEqual(drivers, [])
                if scale == "1" and not chosen:
                    program.click(window, 300, 80)
                    wait_until(lambda: os.path.exists(opened), 10, what="the link to reach the browser")
                    with open(opened) as handle:
                        self.assertEqual(handle.read().split(), ["http://www.example.org/elsewhere", "unset"])
                program.kill()
                requests.stop()

    def test_missing_module_leaves_the_panel_empty(self):
        # The program alone in a folder of its own: its web panel module is not beside it.
        alone = os.path.join(self.base, "alone")
        os.makedirs(alone)
        shutil.copy(desktop.PROGRAM, alone)
        requests = self.serve("plain")
        self.namespace.connect()
        program = self.program()
        program.path = os.path.join(alone, os.path.basename(desktop.PROGRAM))
        program.put_state_file(b" 5  0  0 \r\n\r\n")
        program.start()
        wait_until(lambda: used_seconds(program.caption()) >= 3, 20, what="counting")
        self.assertEqual(requests(), 0)
        self.assertIsNone(program.process.poll())
        with open(program.log.name, "rb") as log:
            self.assertIn("веб-панель останется пустой".encode(), log.read())
        self.shot("no-module")


class WaylandWebPanelTests(WaylandTests):

    def test_page_drawn_without_opengl_on_wayland(self):
        # Qt on Wayland would set up OpenGL as the window is first shown; the panel's page is drawn all the
        # same without it.
        self.start_sway()
        requests = self.serve("plain")
        program = self.program()
        program.put_state_file(b" 5  0  0 \r\n\r\n")
        program.start(wait_window=False, extra_env={
            "QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.wayland, "DISPLAY": ""})
        wait_until(lambda: requests() >= 1, 30, what="the start-up request")
        env = self.desktop.env()

        def page_drawn():
            shot = self.screenshot("panel", env)
            # sway gives the window the whole screen; the panel is right of the list, below the menu bar.
            return dark_share(shot, 200, 50, 200, 150) > 0.004

        wait_until(page_drawn, 20, step=0.5, what="the page to be drawn")
        self.assertEqual(opengl_drivers(program.process.pid), [])
        self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    unittest.main()

"""A desktop of the tests' own for the real program: an X server, a window manager with a tray, a
network namespace whose default route the test adds and removes, and the program started in a folder
of its own, as a user would start it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import leftovers

# The main window's caption while counting: used today, then the time left.
CAPTION = re.compile(r"^ (\d+):(\d\d):(\d\d) Остаток: (\d+):(\d\d):(\d\d)$")


def used_seconds(caption):
    """Today's counted seconds in a caption; 0 for a caption that shows no count yet."""
    match = CAPTION.match(caption)
    if not match:
        return 0
    h, m, s = match.group(1, 2, 3)
    return int(h) * 3600 + int(m) * 60 + int(s)


def left_seconds(caption):
    """The time left in a caption, in seconds; None for a caption that shows no count yet."""
    match = CAPTION.match(caption)
    if not match:
        return None
    h, m, s = match.group(4, 5, 6)
    return int(h) * 3600 + int(m) * 60 + int(s)


FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
# Windows that are not the main one; "quellora" is what an untitled window of the program, such as the tray
# icon's balloon, is called.
DIALOG_TITLES = ("Квеллора", "Новая интернет карта", "О программе", "Справка", "quellora")
HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.environ.get("QUELLORA_PROGRAM", "")
SHOTS = os.environ.get("QUELLORA_SHOTS", os.path.join(tempfile.gettempdir(), "quellora-shots"))


def run(*args, check=True, **kwargs):
    return subprocess.run(list(args), check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          **kwargs)


def wait_until(predicate, timeout=10.0, step=0.05, what="condition"):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def stop_process(process, timeout=5):
    """Ends a process the test started: asked first, killed when it does not end in time."""
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def search_windows(env, *criteria):
    """The windows xdotool finds. Its search walks every window on the screen and gives up, listing
    nothing, when one of them is destroyed under it (a menu, a tooltip, a window of the web engine): then
    it is made again."""
    for _ in range(10):
        found = run("xdotool", "search", *criteria, check=False, env=env)
        if "X Error" not in found.stderr:
            break
    return [int(w) for w in found.stdout.split()]


def missing_tools():
    tools = ["Xvfb", "icewm", "xdotool", "wmctrl", "import", "ip", "xwininfo"]
    return [tool for tool in tools if shutil.which(tool) is None]


class Desktop:
    """Xvfb with icewm, whose taskbar has a notification area."""

    def __init__(self, home):
        self.home = home
        self.display = None
        self.processes = []

    def start(self, window_manager=True, tray=True):
        """The X server and, unless told otherwise, icewm with its tray."""
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise unittest.SkipTest("the X server did not start")
        self.display = ":" + number
        if window_manager:
            self.start_window_manager(tray)

    def start_window_manager(self, tray=True):
        config = os.path.join(self.home, ".icewm")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "preferences"), "w") as prefs:
            prefs.write("TaskBarShowTray=%d\nTaskBarShowClock=0\nShowTaskBar=%d\nTaskBarShowWorkspaces=0\n"
                        "TaskBarShowStartMenu=0\nTaskBarShowWindowListMenu=0\nTaskBarShowCPUStatus=0\n"
                        "TaskBarShowNetStatus=0\nTaskBarShowMailboxStatus=0\nShowThemesMenu=0\n"
                        % (int(tray), int(tray)))
        icewm = subprocess.Popen(["icewm", "--replace"], env=self.env(), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.processes.append(icewm)
        wait_until(lambda: run("wmctrl", "-m", check=False, env=self.env()).returncode == 0, 15,
                   what="the window manager")
        if tray:
            # The tray is the taskbar's; give it a moment to take the tray selection.
            time.sleep(0.7)
        return icewm

    def env(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, HOME=self.home, LC_ALL="C.UTF-8")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return env

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name + ".png")
        run("import", "-window", "root", path, env=self.env())
        return path

    def stop(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class SessionBus:
    """A session bus of the test's own, on a socket path: an abstract socket would not reach into the
    program's network namespace. Services it starts on demand (xfconfd, dunst) see the given environment."""

    def __init__(self, base, env):
        self.path = os.path.join(base, "bus")
        self.address = "unix:path=" + self.path
        # The daemon prints its address once it listens. The socket's file is there before, from bind(),
        # and a client that comes between the two is refused.
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address",
                                         "--address=" + self.address],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready = self.process.stdout.readline()
        self.process.stdout.close()
        if not ready.strip():
            self.process.wait()
            raise AssertionError("the session bus did not start")

    def env(self, env):
        env = dict(env)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        return env

    def names(self, env):
        out = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                  "org.freedesktop.DBus.ListNames", check=False, env=self.env(env)).stdout
        return [line.split('"')[1] for line in out.splitlines() if '"' in line]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Namespace:
    """A network namespace with a veth pair inside it: the test adds and removes its default route."""

    def __init__(self):
        self.name = "qlr%d_%d" % (os.getpid(), int(time.monotonic() * 1000) % 100000)
        self.etc = os.path.join("/etc/netns", self.name)

    def start(self):
        # "ip netns exec" lays the files of /etc/netns/NAME over /etc: the page's host resolves to
        # loopback here, and no name server is asked.
        if os.geteuid() != 0:
            raise unittest.SkipTest("network namespaces need root here; run the tests as root to include them")
        leftovers.note("netns", self.name)
        made = run("ip", "netns", "add", self.name, check=False)
        if made.returncode != 0:
            raise unittest.SkipTest("cannot make a network namespace: " + made.stderr.strip())
        try:
            os.makedirs(self.etc, exist_ok=True)
            self.set_hosts("www.example.org")
            with open(os.path.join(self.etc, "resolv.conf"), "w") as resolv:
                resolv.write("options timeout:1 attempts:1\n")
            # Addresses that wait for duplicate address detection become valid a second or two later, while
            # the program starts: its web engine takes that for a change of network and fails the page's
            # first load. Without the detection they are valid at once; the links then settle below.
            run(*self.exec_prefix(), "sysctl", "-q", "-w", "net.ipv6.conf.all.accept_dad=0",
                "net.ipv6.conf.default.accept_dad=0", check=False)
            self.ip("link", "set", "lo", "up")
            self.ip("link", "add", "qa0", "type", "veth", "peer", "name", "qb0")
            self.ip("link", "set", "qa0", "up")
            self.ip("link", "set", "qb0", "up")
            wait_until(self.settled, 10, what="the namespace's links to settle")
        except (subprocess.CalledProcessError, OSError) as error:
            self.stop()
            reason = getattr(error, "stderr", "") or str(error)
            raise unittest.SkipTest("cannot set up the network namespace: " + reason.strip())

    def settled(self):
        """Both ends of the pair have their carrier, and no address waits to become valid: nothing more
        changes in the namespace until the test changes it."""
        links = self.ip("-o", "link", "show").stdout
        up = all(re.search(r"^\d+: %s@\S+ <[^>]*\bLOWER_UP\b[^>]*>.* state UP " % name, links, re.M)
                 for name in ("qa0", "qb0"))
        addresses = self.ip("-o", "addr", "show").stdout
        linklocal = os.path.exists("/proc/sys/net/ipv6") and not all(
            re.search(r"^\d+: %s +inet6 fe80::" % name, addresses, re.M) for name in ("qa0", "qb0"))
        return up and not linklocal and "tentative" not in addresses

    def set_hosts(self, *names):
        with open(os.path.join(self.etc, "hosts"), "w") as hosts:
            hosts.write("127.0.0.1 localhost %s\n" % " ".join(names))

    def serve(self, page, count_file, times_file=None):
        """The page server on port 80 of this namespace's loopback."""
        if not os.path.isfile("/etc/hosts"):
            # "ip netns exec" can only lay its hosts file over an existing one.
            raise unittest.SkipTest("no /etc/hosts on this machine: the page's host cannot be sent to loopback")
        server = subprocess.Popen(self.exec_prefix() + [sys.executable, os.path.join(HERE, "pageserver.py"),
                                                         "--page", page, "--count", count_file]
                                  + (["--times", times_file] if times_file else []),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(count_file) or server.poll() is not None, 10, what="the page server")
        if server.poll() is not None:
            raise AssertionError("the page server ended at once with status %d" % server.returncode)
        return server

    def ip(self, *args):
        return run("ip", "-n", self.name, *args)

    def connect(self):
        self.ip("route", "replace", "default", "dev", "qa0")

    def disconnect(self):
        self.ip("route", "del", "default")

    def exec_prefix(self):
        return ["ip", "netns", "exec", self.name]

    def stop(self):
        run("ip", "netns", "del", self.name, check=False)
        shutil.rmtree(self.etc, ignore_errors=True)


class Program:
    """The program as a user starts it: from a folder that holds its state file."""

    def __init__(self, desktop, namespace, folder, runtime, path=None):
        self.path = path
        self.desktop = desktop
        self.namespace = namespace
        self.folder = folder
        self.runtime = runtime
        self.process = None

    def start(self, wait_window=True, extra_env=None, args=(), wrapper=(), outside=False):
        """wrapper goes before the program (prlimit); outside starts it outside the test's namespace."""
        env = self.desktop.env()
        env.update(extra_env or {})
        env["XDG_RUNTIME_DIR"] = self.runtime
        env["LANG"] = "C.UTF-8"
        # Its output goes to a file: a pipe nobody reads would stall the program once full.
        self.log = open(os.path.join(os.path.dirname(self.folder), "program-%d.log" % id(self)), "wb")
        prefix = [] if outside else self.namespace.exec_prefix()
        self.process = subprocess.Popen(prefix + list(wrapper) + [self.path or PROGRAM] + list(args),
                                        cwd=self.folder,
                                        env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.log.close()
        if wait_window:
            wait_until(self.find_window, 20, what="the main window")
        return self.process

    def windows(self, visible=True):
        return search_windows(self.desktop.env(), *(["--onlyvisible"] if visible else []), "--classname", "quellora")

    def find_window(self, visible=True):
        """The main window, looked up afresh each time: a program started again has another one."""
        for window in self.windows(visible):
            title = self.title_of(window)
            if title and title not in DIALOG_TITLES and self.size_of(window)[0] >= 300:
                return window
        return None

    @property
    def window(self):
        return self.find_window(visible=False)

    def title_of(self, window):
        return run("xdotool", "getwindowname", str(window), check=False, env=self.desktop.env()).stdout.rstrip("\n")

    def size_of(self, window):
        info = run("xwininfo", "-id", str(window), check=False, env=self.desktop.env()).stdout
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Width:", "Height:", "Absolute upper-left X:", "Absolute upper-left Y:", "Map State:"):
                if line.startswith(key):
                    values[key] = line[len(key):].strip()
        return (int(values.get("Width:", 0)), int(values.get("Height:", 0)),
                int(values.get("Absolute upper-left X:", 0)), int(values.get("Absolute upper-left Y:", 0)),
                values.get("Map State:", ""))

    def caption(self):
        return self.title_of(self.window)

    def is_shown(self):
        return self.find_window(visible=True) is not None

    def tray_icon(self):
        """The icon's own window in the notification area, embedded by the window manager."""
        for window in self.windows(visible=False):
            width, height, x, y, state = self.size_of(window)
            if state == "IsViewable" and width <= 48 and height <= 48 and y > 600:
                return window
        return None

    def key(self, *keys):
        run("xdotool", "key", "--delay", "60", *keys, env=self.desktop.env())

    def active(self, window):
        return run("xdotool", "getactivewindow", check=False, env=self.desktop.env()).stdout.strip() == str(window)

    def choose_by_mnemonics(self, menu, item):
        """Opens a menu of the main window by its underlined letter (alt+menu) and picks the item by its own
        (item), each key once what it goes to is there: the window active, then the menu on the screen. The
        keys are Russian letters, on a keyboard that has them: xdotool puts a letter the keyboard's map lacks
        on a spare key for the moment of its press only, and a busy program reads the press by the map
        after it was changed back."""
        run("setxkbmap", "-layout", "ru", env=self.desktop.env())
        window = self.find_window()
        if not self.active(window):
            self.click(window, 100, 100)
            wait_until(lambda: self.active(window), 10, what="the main window to be active")
        before = set(self.windows())
        self.key("alt+" + menu)
        wait_until(lambda: set(self.windows()) - before, 10, what="the menu")
        self.key(item)

    def click(self, window, x, y, button=1, repeat=1):
        run("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "--repeat", str(repeat),
            "--delay", "90", str(button), env=self.desktop.env())

    def choose_from_tray_menu(self, icon, downs):
        """Opens the tray icon's menu with the right button and picks its item number downs (from 1). The
        keys go only once the menu is on the screen; a click lost on a busy machine is made again."""
        for _ in range(4):
            before = set(self.windows())
            self.click(icon, 4, 4, button=3)
            try:
                wait_until(lambda: set(self.windows()) - before, 5, what="the tray menu")
            except AssertionError:
                continue
            time.sleep(0.2)
            self.key(*(["Down"] * downs), "Return")
            return
        raise AssertionError("the tray menu did not open")

    def message_box(self):
        """The window of an open message box, told apart from the main window by its size."""
        for window in self.windows():
            if self.title_of(window) == "Квеллора":
                return window
        return None

    def managed(self):
        """Whether the window manager has taken the window over; before that it ignores requests."""
        state = run("xprop", "-id", str(self.window), "WM_STATE", check=False, env=self.desktop.env()).stdout
        return "Normal" in state

    def hidden(self):
        """Hidden by the program itself. The window manager unmaps a window it minimises before the program
        hears of it; until then a click or a show request still finds the window counted as shown."""
        window = self.window
        if window is None or self.is_shown():
            return False
        state = run("xprop", "-id", str(window), "WM_STATE", check=False, env=self.desktop.env()).stdout
        return "Iconic" not in state and "Normal" not in state

    def minimise(self):
        wait_until(self.managed, 10, what="the window manager to manage the window")
        run("xdotool", "windowminimize", str(self.window), env=self.desktop.env())

    def close(self):
        run("wmctrl", "-i", "-c", hex(self.window), env=self.desktop.env())

    def wait_exit(self, timeout=10):
        return self.process.wait(timeout)

    def output(self):
        """What it wrote to stdout and stderr so far."""
        with open(self.log.name, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def state_file(self):
        path = os.path.join(self.folder, "Quellora.ini")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as handle:
            return handle.read()

    def put_state_file(self, data):
        with open(os.path.join(self.folder, "Quellora.ini"), "wb") as handle:
            handle.write(data)


class DesktopTestCase(unittest.TestCase):
    """Each test gets its own X server, namespace, runtime folder and current directory."""

    def setUp(self):
        missing = missing_tools()
        if missing:
            raise unittest.SkipTest("missing tools for the desktop tests: " + ", ".join(missing))
        if not PROGRAM or not os.access(PROGRAM, os.X_OK):
            raise unittest.SkipTest("QUELLORA_PROGRAM does not name the built program")
        self.base = tempfile.mkdtemp(prefix="quellora-e2e-")
        leftovers.note("folder", self.base)
        self.addCleanup(shutil.rmtree, self.base, True)
        self.folder = os.path.join(self.base, "work")
        self.runtime = os.path.join(self.base, "runtime")
        os.makedirs(self.folder)
        os.makedirs(self.runtime, mode=0o700)
        os.chmod(self.runtime, 0o700)
        self.namespace = Namespace()
        self.namespace.start()
        self.addCleanup(self.namespace.stop)
        self.desktop = Desktop(self.base)
        self.desktop.start()
        self.addCleanup(self.desktop.stop)
        self.programs = []
        self.addCleanup(self._stop_programs)
        self.servers = 0

    def _stop_programs(self):
        for program in self.programs:
            program.kill()

    def serve(self, page):
        """Starts the maker's site in the namespace; returns a function that counts the page's requests."""
        # A file of each server's own: one that came before counts nothing of this one's.
        self.servers += 1
        count_file = os.path.join(self.base, "requests-%d" % self.servers)
        server = self.namespace.serve(page, count_file)

        def stop():
            server.terminate()
            server.wait()

        self.addCleanup(stop)

        def requests():
            with open(count_file) as handle:
                text = handle.read().strip()
            return int(text or 0)

        # A test that serves several pages in turn stops each before the next.
        requests.stop = stop
        return requests

    def program(self):
        program = Program(self.desktop, self.namespace, self.folder, self.runtime)
        self.programs.append(program)
        return program

    def enter_card(self, program, hours, seconds=None):
        """Enters a card of hours (and seconds) through the menu and the dialog, and confirms it."""
        # Меню, then Новая карта, as the user clicks them. On a busy machine a click that comes while the
        # web engine starts can be lost: then the user clicks again.
        def find_dialog():
            return next((w for w in program.windows() if program.title_of(w) == "Новая интернет карта"), None)

        dialog = None
        for _ in range(4):
            program.click(program.find_window(), 20, 10)
            time.sleep(0.4)
            program.key("Down", "Return")
            try:
                dialog = wait_until(find_dialog, 3, what="the new card dialog")
                break
            except AssertionError:
                program.key("Escape")
        self.assertIsNotNone(dialog, "the new card dialog did not open")
        program.key(*list(str(hours)))
        if seconds is not None:
            # Tab selects the box's "0", which the digits then replace.
            program.key("Tab", "Tab", *list(str(seconds)))
        self.shot("card-entered")
        program.key("Return")
        wait_until(program.message_box, what="the confirmation")
        self.shot("confirmation")
        # No is preselected; Tab goes to Да.
        program.key("Tab", "space")
        wait_until(lambda: dialog not in program.windows(), what="the dialog to close")

    def opener_stub(self, status=0):
        """Stands in for the desktop's opener (xdg-open), which ends with status: returns the environment
        that puts it first on the PATH, and the file in which it notes each address it is given, one a
        line."""
        stubs = os.path.join(self.base, "stubs")
        os.makedirs(stubs, exist_ok=True)
        opened = os.path.join(self.base, "opened")
        with open(os.path.join(stubs, "xdg-open"), "w") as stub:
            stub.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> %s\nexit %d\n" % (opened, status))
        os.chmod(os.path.join(stubs, "xdg-open"), 0o755)
        return {"PATH": stubs + ":" + os.environ.get("PATH", "")}, opened

    def shot(self, name):
        return self.desktop.screenshot(self.id().split(".")[-1] + "-" + name)

    def today(self):
        return time.strftime("%d.%m.%y").encode()

    def faked_clock(self, start, rate=None):
        """The wall clock from start on ("YYYY-MM-DD hh:mm:ss"), optionally running rate times as fast;
        the monotonic clock, which drives the timer, is left alone."""
        if not os.path.exists(FAKETIME_LIBRARY):
            raise unittest.SkipTest("libfaketime is not installed")
        clock = "@" + start + (" x%g" % rate if rate else "")
        return {"LD_PRELOAD": FAKETIME_LIBRARY, "FAKETIME": clock, "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                "FAKETIME_NO_CACHE": "1"}

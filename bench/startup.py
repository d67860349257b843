"""How soon the main window is on the screen, against a bare Qt widgets window with the same flags, a list
and a tray icon; and how soon the web panel's page is asked for, against a bare web view window. Runs
are interleaved so that both sides see the same machine. With --baseline, another build's first maps and
first answers are measured in the same rounds, with a home of its own. With --builds, only the first map with an empty history, of the
program, the bare window and each of the builds named, in the same rounds: the steps of a change, one build
each.

    bench/startup [--runs 15] [--program build/src/quellora] [--baseline OTHER-BUILD/src/quellora]
    bench/startup [--runs 15] --builds NAME=BUILD/src/quellora [NAME=…]"""

import argparse
import datetime
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

import benchlib

TOOLS = os.path.join(benchlib.HERE, "..", "build", "bench", "tools")
MAP_GOAL = 1.1
ANSWER_GOAL = 1.5
HOLD_GOAL = 1.1
ROWS = (3650, 36500)
PAGE_GOAL = 1.0
EMPTY = b" 900  0  0 \r\n\r\n"
PAGE_ADDRESS = "http://www.example.org/ulvane/kod/quellora.php"


class MapWatcher:
    """The X server's word on when each wide top-level window is first mapped and, for pings seconds
    after that, on each answer of the window to a ping."""

    def __init__(self, session, pings=0):
        command = [os.path.join(TOOLS, "bench_map_watcher")] + (["--ping", str(pings)] if pings else [])
        self.process = subprocess.Popen(command, env=session.desktop.env(), stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        if self.lines.get(timeout=10) != "ready":
            raise RuntimeError("the map watcher did not start")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def drain(self):
        while not self.lines.empty():
            self.lines.get_nowait()

    def next_map(self, timeout=30):
        while True:
            fields = self.lines.get(timeout=timeout).split()
            if fields[0] == "map":
                return float(fields[1])

    def pongs(self):
        """The answers so far: (time, latency) each."""
        found = []
        while not self.lines.empty():
            fields = self.lines.get_nowait().split()
            if fields[0] == "pong":
                found.append((float(fields[1]), float(fields[2])))
        return found

    def next_pong(self, timeout=30):
        """The time of the next answer to a ping."""
        while True:
            fields = self.lines.get(timeout=timeout).split()
            if fields[0] == "pong":
                return float(fields[1])

    def stop(self):
        self.process.kill()
        self.process.wait()


def time_to_map(session, watcher, path, args=(), state=None, program=None):
    program = program or session.program()
    program.path = path
    if state is not None:
        program.put_state_file(state)
    watcher.drain()
    began = time.monotonic()
    program.start(wait_window=False, args=args)
    mapped = watcher.next_map()
    program.kill()
    return mapped - began


def time_to_answer(session, watcher, path, args=(), state=None, program=None):
    """From the start to the window's first answer to a ping sent from its map on."""
    program = program or session.program()
    program.path = path
    if state is not None:
        program.put_state_file(state)
    watcher.drain()
    began = time.monotonic()
    program.start(wait_window=False, args=args)
    watcher.next_map()
    answered = watcher.next_pong()
    program.kill()
    settle()
    return answered - began


def history(days):
    """A card's file with days rows of history, the last of them yesterday's."""
    today = datetime.date.today()
    rows = []
    for back in range(days, 0, -1):
        day = today - datetime.timedelta(days=back)
        rows.append(b"%s- %d:%02d:%02d|" % (day.strftime("%d.%m.%y").encode(), back % 5, back % 60, back % 37))
    return b" 900  0  0 \r\n" + b"".join(rows) + b"\r\n"


def web_engine_helpers(under="/"):
    """The web engine's helper processes working in a folder under under; they outlive a killed program for
    a moment."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/comm" % entry) as comm:
                    if comm.read().startswith("QtWebEngineProc") and \
                            os.readlink("/proc/%s/cwd" % entry).startswith(under):
                        found.append(int(entry))
            except OSError:
                pass
    return found


def settle(timeout=10):
    """Waits for the helpers of the last page run to be gone: a start measured while they still exit
    would pay for their work. Only this run's count: on a shared machine another's web engine may never
    be gone."""
    deadline = time.monotonic() + timeout
    while web_engine_helpers(settle.under) and time.monotonic() < deadline:
        time.sleep(0.01)


settle.under = "/"


def answer_and_page(session, watcher, times_file, path, args=(), page=True):
    """One start with an empty history, its window pinged from its map on: the time from the start to the
    window's first answer; the longest that a ping sent before the page was asked for waited for its
    answer (the longest hold of the event loop); and the time to the page's first request. Without page,
    the window is pinged for two seconds, and only its first answer counts."""
    program = session.program()
    program.path = path
    program.put_state_file(EMPTY)
    open(times_file, "w").close()
    watcher.drain()
    began = time.monotonic()
    program.start(wait_window=False, args=args)
    watcher.next_map()
    requested = None
    deadline = time.monotonic() + (30 if page else 2)
    while time.monotonic() < deadline:
        with open(times_file) as handle:
            first = handle.readline().strip()
        if first and page:
            requested = float(first)
            break
        time.sleep(0.002)
    if page and requested is None:
        program.kill()
        raise RuntimeError("the page was never asked for")
    # A ping sent just before the request is answered after it, once the event loop is free again.
    time.sleep(0.5)
    pongs = watcher.pongs()
    program.kill()
    if page:
        settle()
    if not pongs:
        raise RuntimeError("the window never answered a ping")
    end = requested if page else deadline
    # A page asked for before the window was mapped leaves nothing to hold between the two.
    longest = max((latency for at, latency in pongs if at - latency <= end), default=0.0)
    return pongs[0][0] - began, longest, (requested - began if page else None)


# How the program's panel sets the web engine up as it starts it (src/webpanel/WebPanelPlugin.cpp).
PANEL_ENGINE_ENV = {"QT_XCB_GL_INTEGRATION": "none", "QTWEBENGINE_CHROMIUM_FLAGS": "--no-unsandboxed-zygote"}


def engine_start(session):
    """How long a bare program's first web engine profile takes to make, with the engine set up as the
    panel sets it up: one call that no program can split, the floor under the longest hold."""
    program = session.program()
    program.path = os.path.join(TOOLS, "bench_engine_start")
    program.start(wait_window=False, extra_env=PANEL_ENGINE_ENV)
    program.wait_exit(30)
    settle()
    # Its output shares the log with whatever the engine says on its way out.
    for line in program.output().splitlines():
        if line.startswith("engine start "):
            return float(line.split()[2]) / 1000
    raise RuntimeError("the engine's start was not told: " + program.output())


def first_maps_of_builds(args):
    """The first map with an empty history of the program and of each build, against the bare window, and
    each build against the program, all in the same interleaved rounds."""
    ours = os.path.abspath(args.program)
    bare_window = os.path.join(TOOLS, "bench_bare_window")
    builds = [entry.split("=", 1) for entry in args.builds]
    load = benchlib.machine_load()
    with benchlib.Session(args.program) as session:
        watcher = MapWatcher(session)
        try:
            measures = {
                "ours": lambda: time_to_map(session, watcher, ours, state=EMPTY),
                "bare": lambda: time_to_map(session, watcher, bare_window, ("0",)),
            }
            for name, path in builds:
                build = session.apart("build-%d" % len(measures), os.path.abspath(path))
                measures[name] = lambda build=build: time_to_map(session, watcher, build.path, state=EMPTY,
                                                                 program=build)
            maps = benchlib.interleave(args.runs, measures)
        finally:
            watcher.stop()
    rows = [benchlib.Row("first map of the main window, empty history", maps["ours"], maps["bare"], MAP_GOAL,
                         "bare widgets window")]
    for name, _ in builds:
        rows.append(benchlib.Row("first map of the main window, empty history, %s" % name, maps[name],
                                 maps["bare"], MAP_GOAL, "bare widgets window"))
    for name, _ in builds:
        rows.append(benchlib.Row("first map of the main window, empty history, this build against %s" % name,
                                 maps["ours"], maps[name], None, name))
    ok = benchlib.report_rows("bench/startup --builds, %d runs of each, interleaved" % args.runs, rows, load)
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15, help="start-ups measured of each kind")
    parser.add_argument("--program", default=os.path.join(benchlib.HERE, "..", "build", "src", "quellora"))
    parser.add_argument("--baseline", help="another build of the program whose first maps and answers are "
                                           "measured in the same rounds")
    parser.add_argument("--builds", nargs="+", metavar="NAME=PROGRAM",
                        help="only the first map with an empty history, of the program, the bare window and "
                             "these builds, each with a home of its own, in the same rounds")
    args = parser.parse_args()
    if args.builds:
        return first_maps_of_builds(args)
    ours = os.path.abspath(args.program)
    bare_window = os.path.join(TOOLS, "bench_bare_window")
    bare_view = os.path.join(TOOLS, "bench_bare_webview")
    histories = {rows: history(rows) for rows in ROWS}
    load = benchlib.machine_load()

    with benchlib.Session(args.program) as session:
        settle.under = session.base + os.sep
        times_file = os.path.join(session.base, "page-times")
        count_file = os.path.join(session.base, "requests")
        session.servers.append(session.namespace.serve("plain", count_file, times_file))
        watcher = MapWatcher(session, pings=8)
        try:
            # The maps first and the pages after them: a start right after a web engine's run would pay
            # for what the engine's processes and the X server still clear up.
            measures = {
                "ours0": lambda: time_to_map(session, watcher, ours, state=EMPTY),
                "bare0": lambda: time_to_map(session, watcher, bare_window, ("0",)),
            }
            for rows in ROWS:
                measures["ours%d" % rows] = lambda rows=rows: time_to_map(session, watcher, ours,
                                                                          state=histories[rows])
                measures["bare%d" % rows] = lambda rows=rows: time_to_map(session, watcher, bare_window,
                                                                          (str(rows),))
            if args.baseline:
                before = session.apart("baseline", os.path.abspath(args.baseline))
                measures["base0"] = lambda: time_to_map(session, watcher, before.path, state=EMPTY, program=before)
                for rows in ROWS:
                    measures["base%d" % rows] = lambda rows=rows: time_to_map(
                        session, watcher, before.path, state=histories[rows], program=before)
            maps = benchlib.interleave(args.runs, measures)
            # The first answer with years of history: the window answers only once the start's work on
            # the GUI thread is done, the history's reading included.
            answers = {}
            for rows in ROWS:
                answers["ours%d" % rows] = lambda rows=rows: time_to_answer(session, watcher, ours,
                                                                            state=histories[rows])
                answers["bare%d" % rows] = lambda rows=rows: time_to_answer(session, watcher, bare_window,
                                                                            (str(rows),))
                if args.baseline:
                    answers["base%d" % rows] = lambda rows=rows: time_to_answer(
                        session, watcher, before.path, state=histories[rows], program=before)
            answers = benchlib.interleave(args.runs, answers)
            starts = benchlib.interleave(args.runs, {
                "ours": lambda: answer_and_page(session, watcher, times_file, ours),
                "window": lambda: answer_and_page(session, watcher, times_file, bare_window, ("0",), page=False),
                "view": lambda: answer_and_page(session, watcher, times_file, bare_view, (PAGE_ADDRESS,)),
                "engine": lambda: engine_start(session),
            })
        finally:
            watcher.stop()

    def part(name, index):
        return [run[index] for run in starts[name]]

    rows = [
        benchlib.Row("first map of the main window, empty history", maps["ours0"], maps["bare0"], MAP_GOAL,
                     "bare widgets window"),
    ] + [
        benchlib.Row("first map of the main window, %d rows" % rows, maps["ours%d" % rows], maps["bare%d" % rows],
                     MAP_GOAL, "bare widgets window, %d rows" % rows) for rows in ROWS
    ] + [
        benchlib.Row("the window answers (start to the first ping's answer)", part("ours", 0), part("window", 0),
                     ANSWER_GOAL, "bare widgets window"),
    ] + [
        benchlib.Row("the window answers, %d rows" % rows, answers["ours%d" % rows], answers["bare%d" % rows],
                     ANSWER_GOAL, "bare widgets window, %d rows" % rows) for rows in ROWS
    ] + [
        # The hold is the web engine's first profile, one call: against the same call in a bare program
        # with the panel's set-up, measured beside it. The bare web view starts its engine before its map,
        # where no ping sees it, and is no yardstick for it.
        benchlib.Row("longest hold of the event loop, map to the page's request", part("ours", 1),
                     starts["engine"], HOLD_GOAL, "the web engine's start alone, one call in a bare program"),
        benchlib.Row("page asked for (start to its first request)", part("ours", 2), part("view", 2), PAGE_GOAL,
                     "bare web view window"),
    ]
    if args.baseline:
        rows += [
            benchlib.Row("first map of the main window, %s, the baseline build" % what, maps["base%d" % count],
                         maps["bare%d" % count], MAP_GOAL, "bare widgets window" + suffix)
            for count, what, suffix in ((0, "empty history", ""),) + tuple(
                (count, "%d rows" % count, ", %d rows" % count) for count in ROWS)
        ] + [
            benchlib.Row("first map of the main window, %s, this build against the baseline" % what,
                         maps["ours%d" % count], maps["base%d" % count], None, "the baseline build")
            for count, what in ((0, "empty history"),) + tuple((count, "%d rows" % count) for count in ROWS)
        ] + [
            benchlib.Row("the window answers, %d rows, the baseline build" % count, answers["base%d" % count],
                         answers["bare%d" % count], ANSWER_GOAL, "bare widgets window, %d rows" % count)
            for count in ROWS
        ] + [
            benchlib.Row("the window answers, %d rows, this build against the baseline" % count,
                         answers["ours%d" % count], answers["base%d" % count], None, "the baseline build")
            for count in ROWS
        ]
    ok = benchlib.report_rows("bench/startup, %d runs of each, interleaved" % args.runs, rows, load)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

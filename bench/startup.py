"""How soon the main window is on the screen, against a bare Qt widgets window with the same flags, a list
and a tray icon; and how soon the web panel's page is asked for, against a bare web view window. Runs
are interleaved so that both sides see the same machine.

    bench/startup [--runs 15] [--program build/src/quellora]"""

import argparse
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

import benchlib
import cost

TOOLS = os.path.join(benchlib.HERE, "..", "build", "bench", "tools")
GOAL = 1.1


class MapWatcher:
    """The X server's word on when each wide top-level window is first mapped."""

    def __init__(self, session):
        self.process = subprocess.Popen([os.path.join(TOOLS, "bench_map_watcher")], env=session.desktop.env(),
                                        stdout=subprocess.PIPE, text=True)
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
        line = self.lines.get(timeout=timeout)
        return float(line.split()[1])

    def stop(self):
        self.process.kill()
        self.process.wait()


def time_to_map(session, watcher, path, args=(), state=None):
    program = session.program()
    program.path = path
    if state is not None:
        program.put_state_file(state)
    watcher.drain()
    began = time.monotonic()
    program.start(wait_window=False, args=args)
    mapped = watcher.next_map()
    program.kill()
    return mapped - began


def web_engine_helpers():
    """The web engine's helper processes on the machine; they outlive a killed program for a moment."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/comm" % entry) as comm:
                    if comm.read().startswith("QtWebEngineProc"):
                        found.append(int(entry))
            except OSError:
                pass
    return found


def settle(timeout=10):
    """Waits for the helpers of the last page run to be gone: a start measured while they still exit
    would pay for their work."""
    deadline = time.monotonic() + timeout
    while web_engine_helpers() and time.monotonic() < deadline:
        time.sleep(0.01)


def time_to_page(session, times_file, path, args=()):
    program = session.program()
    program.path = path
    program.put_state_file(b" 900  0  0 \r\n\r\n")
    open(times_file, "w").close()
    began = time.monotonic()
    program.start(wait_window=False, args=args)
    deadline = began + 30
    while time.monotonic() < deadline:
        with open(times_file) as handle:
            first = handle.readline().strip()
        if first:
            program.kill()
            settle()
            return float(first) - began
        time.sleep(0.002)
    program.kill()
    raise RuntimeError("the page was never asked for")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15, help="start-ups measured of each kind")
    parser.add_argument("--program", default=os.path.join(benchlib.HERE, "..", "build", "src", "quellora"))
    args = parser.parse_args()
    bare_window = os.path.join(TOOLS, "bench_bare_window")
    bare_view = os.path.join(TOOLS, "bench_bare_webview")
    history = cost.ten_years_of_history()
    empty = b" 900  0  0 \r\n\r\n"

    results = {key: [] for key in ("ours0", "bare0", "ours3650", "bare3650", "page", "barepage")}
    with benchlib.Session(args.program) as session:
        times_file = os.path.join(session.base, "page-times")
        count_file = os.path.join(session.base, "requests")
        session.servers.append(session.namespace.serve("plain", count_file, times_file))
        watcher = MapWatcher(session)
        try:
            # The maps first and the pages after them: a start right after a web engine's run would pay
            # for what the engine's processes and the X server still clear up.
            for _ in range(args.runs):
                results["ours0"].append(time_to_map(session, watcher, session_program(args), state=empty))
                results["bare0"].append(time_to_map(session, watcher, bare_window, ("0",)))
                results["ours3650"].append(time_to_map(session, watcher, session_program(args), state=history))
                results["bare3650"].append(time_to_map(session, watcher, bare_window, ("3650",)))
            for _ in range(args.runs):
                results["page"].append(time_to_page(session, times_file, session_program(args)))
                results["barepage"].append(
                    time_to_page(session, times_file, bare_view, ("http://www.example.org/ulvane/kod/quellora.php",)))
        finally:
            watcher.stop()

    med = {key: statistics.median(values) for key, values in results.items()}

    def line(name, key):
        values = results[key]
        return "%-44s median %6.1f ms (min %6.1f, max %6.1f)" % (name, med[key] * 1000, min(values) * 1000,
                                                                 max(values) * 1000)

    print("%d runs of each, interleaved" % args.runs)
    print(line("first map, main window, empty history:", "ours0"))
    print(line("first map, bare window, empty list:", "bare0"))
    print(line("first map, main window, 3650 rows:", "ours3650"))
    print(line("first map, bare window, 3650 rows:", "bare3650"))
    print(line("page asked for, the program:", "page"))
    print(line("page asked for, bare web view window:", "barepage"))
    ok = True
    for rows in ("0", "3650"):
        ratio = med["ours" + rows] / med["bare" + rows]
        ok = ok and ratio <= GOAL
        print("ratio to the bare window with %s rows: %.2f (goal <= %.1f)" % (rows, ratio, GOAL))
    print("page: %.0f ms after the bare web view's" % ((med["page"] - med["barepage"]) * 1000))
    return 0 if ok else 1


def session_program(args):
    return os.path.abspath(args.program)


if __name__ == "__main__":
    sys.exit(main())

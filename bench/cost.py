"""What the program costs while it runs, each against its yardstick started beside it in the same round,
round after round: the memory of the whole process tree (web engine included) after a minute online,
against a default bare web view window showing the same page; and the CPU time of the idle program
offline, against a bare widgets window with a timer that fires once a second, from ten seconds after the
start and again once the web engine's start-up work is over.

    bench/cost [--runs 3] [--seconds 60] [--program build/src/quellora] [--idle-only | --memory-only]"""

import argparse
import datetime
import os
import sys
import time

import benchlib

MEMORY_GOAL = 0.7
IDLE_GOAL = 1.5
EMPTY = b" 900  0  0 \r\n\r\n"
PAGE_ADDRESS = "http://www.example.org/ulvane/kod/quellora.php"


def ten_years_of_history():
    today = datetime.date.today()
    rows = []
    for back in range(3650, 0, -1):
        day = today - datetime.timedelta(days=back)
        rows.append(b"%s- %d:%02d:%02d|" % (day.strftime("%d.%m.%y").encode(), back % 5, back % 60, back % 37))
    return b" 900  0  0 \r\n" + b"".join(rows) + b"\r\n"


def start_pair(session, ours, yardstick, yardstick_args, yardstick_env, first_ours):
    """The program and its yardstick, started one right after the other, the order changing each round."""
    program = session.program()
    program.path = ours
    program.put_state_file(EMPTY)
    bare = session.program()
    bare.path = yardstick
    order = [(program, (), {}), (bare, yardstick_args, yardstick_env)]
    for started, args, env in order if first_ours else reversed(order):
        started.start(wait_window=False, args=args, extra_env=env)
    return program, bare


# How the program's panel sets the web engine up as it starts it (src/webpanel/WebPanelPlugin.cpp); the bare
# web view takes the rest of the panel's set-up with BARE_AS_PANEL.
PANEL_ENGINE_ENV = {"QT_XCB_GL_INTEGRATION": "none", "QTWEBENGINE_CHROMIUM_FLAGS": "--no-unsandboxed-zygote"}


def memory_round(session, ours, seconds, first_ours):
    """Memory of the three trees after seconds online, the program's, the default bare web view's and that
    of the bare web view set up as the panel is: (distinct, ΣPSS, ΣRSS) each."""
    session.namespace.connect()
    view = os.path.join(benchlib.TOOLS, "bench_bare_webview")
    program, bare = start_pair(session, ours, view, (PAGE_ADDRESS,), {}, first_ours)
    as_panel = session.program()
    as_panel.path = view
    as_panel.start(wait_window=False, args=(PAGE_ADDRESS,), extra_env=dict(PANEL_ENGINE_ENV, BARE_AS_PANEL="1"))
    time.sleep(seconds)
    figures = []
    for started in (program, bare, as_panel):
        tree = benchlib.process_tree(started.process.pid)
        figures.append((benchlib.distinct_bytes(tree), benchlib.pss_bytes(tree), benchlib.rss_bytes(tree)))
    for started in (program, bare, as_panel):
        started.kill()
    session.namespace.disconnect()
    return figures


# When the second stretch of an idle round begins: by then the web engine's own start-up work (its
# helpers' threads winding down, tasks it posts for later, the page process's first memory reading) is
# over, and what is left is what the program costs all day.
SETTLED = 130


def idle_round(session, ours, seconds, first_ours):
    """CPU seconds per hour of both trees, offline, over seconds after ten to settle, then of the whole trees
    over seconds from SETTLED on: (tree, main process, tree from SETTLED on), each for both."""
    program, bare = start_pair(session, ours, os.path.join(benchlib.TOOLS, "bench_bare_window"), ("0",),
                               {"BARE_TICK": "1"}, first_ours)
    start = time.monotonic()
    time.sleep(10)
    def readings():
        trees = [benchlib.process_tree(started.process.pid) for started in (program, bare)]
        mains = [[started.process.pid] for started in (program, bare)]
        return [benchlib.thread_times(pids) for pids in trees + mains]

    def measure():
        before = readings()
        began = time.monotonic()
        time.sleep(seconds)
        after = readings()
        duration = time.monotonic() - began
        return [benchlib.spent(b, a) / duration * 3600 for b, a in zip(before, after)]

    figures = measure()
    time.sleep(max(0.0, start + SETTLED - time.monotonic()))
    figures += measure()[:2]
    program.kill()
    bare.kill()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3, help="rounds of each measurement")
    parser.add_argument("--seconds", type=float, default=60, help="how long each round lasts")
    parser.add_argument("--program", default=os.path.join(benchlib.HERE, "..", "build", "src", "quellora"))
    parser.add_argument("--idle-only", action="store_true", help="only the idle rows, none of the memory rounds")
    parser.add_argument("--memory-only", action="store_true", help="only the memory rows, none of the idle rounds")
    args = parser.parse_args()
    ours = os.path.abspath(args.program)
    load = benchlib.machine_load()

    memory, idle = [], []
    with benchlib.Session(args.program) as session:
        session.serve("plain")
        for run in range(args.runs):
            if not args.idle_only:
                memory.append(memory_round(session, ours, args.seconds, run % 2 == 0))
            if not args.memory_only:
                idle.append(idle_round(session, ours, args.seconds, run % 2 == 1))

    def column(rounds, side, index):
        return [figures[side][index] for figures in rounds] if isinstance(rounds[0][0], tuple) else \
            [figures[index] for figures in rounds]

    mib = dict(unit="MiB", scale=1 / 2**20)
    per_hour = dict(unit="s/h", scale=1)
    memory_rows = [
        benchlib.Row("memory at %.0f s online, distinct pages of the process tree" % args.seconds,
                     column(memory, 0, 0), column(memory, 1, 0), MEMORY_GOAL, "bare web view window", **mib),
        benchlib.Row("memory at %.0f s online, distinct pages of the process tree" % args.seconds,
                     column(memory, 0, 0), column(memory, 2, 0), None,
                     "bare web view set up as the panel sets up the engine", **mib),
        benchlib.Row("memory at %.0f s online, ΣPSS of the process tree" % args.seconds, column(memory, 0, 1),
                     column(memory, 1, 1), None, "bare web view window", **mib),
        benchlib.Row("memory at %.0f s online, ΣRSS of the process tree" % args.seconds, column(memory, 0, 2),
                     column(memory, 1, 2), None, "bare web view window", **mib),
    ] if memory else []
    rows = memory_rows + ([] if not idle else [
        benchlib.Row("idle CPU offline, the whole process tree", column(idle, None, 0), column(idle, None, 1),
                     IDLE_GOAL, "bare window, 1 Hz timer", **per_hour),
        benchlib.Row("idle CPU offline, the main process", column(idle, None, 2), column(idle, None, 3), None,
                     "bare window, 1 Hz timer", **per_hour),
        benchlib.Row("idle CPU offline, the whole process tree, from %d s on" % SETTLED, column(idle, None, 4),
                     column(idle, None, 5), None, "bare window, 1 Hz timer", **per_hour),
    ])
    ok = benchlib.report_rows("bench/cost, %d rounds, each side by side with its yardstick" % args.runs, rows, load)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

"""What the program costs while it runs, each against its yardstick started beside it in the same round,
round after round: the memory of the whole process tree (web engine included) after a minute online,
against a default bare web view window showing the same page; and the CPU time of the idle program
offline, against a bare widgets window with a timer that fires once a second, from ten seconds after the
start and again once the web engine's start-up work is over. With --status, the idle rounds are of three
side by side instead: the program with its status service on a session bus and one `--status --json
--follow` attached, the program without a bus (so without the service), and the bare window. With
--online, the idle rounds are online: a default route through the namespace's veth pair, on which nothing
moves, so that the program counts its connection's time and bytes as on any quiet online second, and a
second bare window beside the first sets its caption and tray tip each second as the program does. With
--baseline, another build of the program, with a home of its own, runs in each round beside the two.

    bench/cost [--runs 3] [--seconds 60] [--program build/src/quellora] [--idle-only | --memory-only] [--status]
               [--online] [--baseline OTHER-BUILD/src/quellora]"""

import argparse
import datetime
import os
import subprocess
import sys
import time

import benchlib
import desktop

MEMORY_GOAL = 0.7
IDLE_GOAL = 1.25
# The service and its follower cost nothing while offline: no more than the program without them, and
# within this much of the bare window.
STATUS_GOAL = 1.0
STATUS_BARE_GOAL = 1.25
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


def memory_round(session, ours, seconds, first_ours, before=None):
    """Memory of the three trees after seconds online, the program's, the default bare web view's and that
    of the bare web view set up as the panel is, and the baseline build's fourth where there is one:
    (distinct, ΣPSS, ΣRSS) each."""
    session.namespace.connect()
    view = os.path.join(benchlib.TOOLS, "bench_bare_webview")
    program, bare = start_pair(session, ours, view, (PAGE_ADDRESS,), {}, first_ours)
    as_panel = session.program()
    as_panel.path = view
    as_panel.start(wait_window=False, args=(PAGE_ADDRESS,), extra_env=dict(PANEL_ENGINE_ENV, BARE_AS_PANEL="1"))
    trees = [program, bare, as_panel]
    if before:
        before.put_state_file(EMPTY)
        before.start(wait_window=False)
        trees.append(before)
    time.sleep(seconds)
    figures = []
    for started in trees:
        tree = benchlib.process_tree(started.process.pid)
        figures.append((benchlib.distinct_bytes(tree), benchlib.pss_bytes(tree), benchlib.rss_bytes(tree)))
    for started in trees:
        started.kill()
    session.namespace.disconnect()
    return figures


# When the second stretch of an idle round begins: by then the web engine's own start-up work (its
# helpers' threads winding down, tasks it posts for later, the page process's first memory reading) is
# over, and what is left is what the program costs all day.
SETTLED = 130


def idle_round(session, ours, seconds, run, before=None, online=False):
    """CPU seconds per hour of the trees, offline (or online and quiet), over seconds after ten to settle,
    then of the whole trees over seconds from SETTLED on: name -> (tree, main process, tree from SETTLED
    on), for "ours", "bare", with a baseline build "baseline" and, online, "counting" (the bare window that
    sets its caption and tray tip each second). The order of their starts changes each round."""
    if online:
        session.namespace.connect()
    program = session.program()
    program.path = ours
    program.put_state_file(EMPTY)
    bare = session.program()
    bare.path = os.path.join(benchlib.TOOLS, "bench_bare_window")
    starts = [("ours", program, lambda: program.start(wait_window=False)),
              ("bare", bare, lambda: bare.start(wait_window=False, args=("0",), extra_env={"BARE_TICK": "1"}))]
    if before:
        before.put_state_file(EMPTY)
        starts.append(("baseline", before, lambda: before.start(wait_window=False)))
    if online:
        # Online, the program changes its caption and its tray's tip every second it counts; the plain
        # bare window changes nothing. This one does both, each second, as the program does.
        counting = session.program()
        counting.path = bare.path
        starts.append(("counting", counting, lambda: counting.start(
            wait_window=False, args=("0",), extra_env={"BARE_TICK": "1", "BARE_CAPTION": "1"})))
    shift = run % len(starts)
    starts = starts[shift:] + starts[:shift]
    for _, _, begin in starts:
        begin()
    start = time.monotonic()
    time.sleep(10)
    def readings():
        trees = [benchlib.process_tree(started.process.pid) for _, started, _ in starts]
        mains = [[started.process.pid] for _, started, _ in starts]
        return [benchlib.thread_times(pids) for pids in trees + mains]

    def measure():
        before_now = readings()
        began = time.monotonic()
        time.sleep(seconds)
        after = readings()
        duration = time.monotonic() - began
        return [benchlib.spent(b, a) / duration * 3600 for b, a in zip(before_now, after)]

    first = measure()
    time.sleep(max(0.0, start + SETTLED - time.monotonic()))
    settled = measure()
    for _, started, _ in starts:
        started.kill()
    if online:
        session.namespace.disconnect()
    count = len(starts)
    return {name: (first[i], first[count + i], settled[i]) for i, (name, _, _) in enumerate(starts)}


def status_round(session, ours, seconds, order):
    """CPU seconds per hour, offline, over seconds from SETTLED on, of: the program's tree with its service
    and one follower (the follower's own time included), the program's tree without a bus, and the bare
    window's tree. The three start in the given order, each round another."""
    base = os.path.join(session.base, "status-%d" % time.monotonic_ns())
    os.makedirs(base + "-bus")
    bus = desktop.SessionBus(base + "-bus", session.desktop.env())
    served = session.program()
    served.path = ours
    served.put_state_file(EMPTY)
    folder, runtime = base + "-work", base + "-runtime"
    os.makedirs(folder)
    os.makedirs(runtime, mode=0o700)
    alone = desktop.Program(session.desktop, session.namespace, folder, runtime, path=ours)
    session.programs.append(alone)
    alone.put_state_file(EMPTY)
    bare = session.program()
    bare.path = os.path.join(benchlib.TOOLS, "bench_bare_window")
    starts = {
        "served": lambda: served.start(wait_window=False, extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address}),
        "alone": lambda: alone.start(wait_window=False),
        "bare": lambda: bare.start(wait_window=False, args=("0",), extra_env={"BARE_TICK": "1"}),
    }
    for name in order:
        starts[name]()
    start = time.monotonic()
    follower_env = bus.env(session.desktop.env())
    follower_env["XDG_RUNTIME_DIR"] = session.runtime
    desktop.wait_until(lambda: "org.example.quellora" in bus.names(session.desktop.env()), 30,
                       what="the status service")
    follower = subprocess.Popen([ours, "--status", "--json", "--follow"], cwd=session.folder, env=follower_env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if not follower.stdout.readline():
        raise RuntimeError("the follower printed nothing")
    time.sleep(max(0.0, start + SETTLED - time.monotonic()))

    def readings():
        trees = [benchlib.process_tree(served.process.pid) + [follower.pid],
                 benchlib.process_tree(alone.process.pid), benchlib.process_tree(bare.process.pid)]
        return [benchlib.thread_times(pids) for pids in trees]

    before = readings()
    began = time.monotonic()
    time.sleep(seconds)
    after = readings()
    duration = time.monotonic() - began
    follower.kill()
    lines = len(follower.stdout.read().splitlines())
    follower.wait()
    for started in (served, alone, bare):
        started.kill()
    bus.stop()
    if lines:
        raise RuntimeError("the follower printed %d lines while offline" % lines)
    return [benchlib.spent(b, a) / duration * 3600 for b, a in zip(before, after)]


def status_main(args, load):
    rounds = []
    orders = [("served", "alone", "bare"), ("alone", "bare", "served"), ("bare", "served", "alone")]
    with benchlib.Session(args.program) as session:
        session.serve("plain")
        for run in range(args.runs):
            rounds.append(status_round(session, os.path.abspath(args.program), args.seconds,
                                       orders[run % len(orders)]))
    per_hour = dict(unit="s/h", scale=1)
    served, alone, bare = ([figures[i] for figures in rounds] for i in range(3))
    rows = [
        benchlib.Row("idle CPU offline from %d s on, service and one --follow (tree and follower)" % SETTLED,
                     served, alone, STATUS_GOAL, "the program without a bus", **per_hour),
        benchlib.Row("idle CPU offline from %d s on, service and one --follow (tree and follower)" % SETTLED,
                     served, bare, STATUS_BARE_GOAL, "bare window, 1 Hz timer", **per_hour),
        benchlib.Row("idle CPU offline from %d s on, the program without a bus" % SETTLED,
                     alone, bare, None, "bare window, 1 Hz timer", **per_hour),
    ]
    ok = benchlib.report_rows("bench/cost --status, %d rounds, the three side by side" % args.runs, rows, load)
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3, help="rounds of each measurement")
    parser.add_argument("--seconds", type=float, default=60, help="how long each round lasts")
    parser.add_argument("--program", default=os.path.join(benchlib.HERE, "..", "build", "src", "quellora"))
    parser.add_argument("--idle-only", action="store_true", help="only the idle rows, none of the memory rounds")
    parser.add_argument("--status", action="store_true",
                        help="only the idle rounds of the status service with a follower, against the program "
                             "without them and the bare window")
    parser.add_argument("--memory-only", action="store_true", help="only the memory rows, none of the idle rounds")
    parser.add_argument("--online", action="store_true",
                        help="the idle rounds online and quiet, counting, instead of offline")
    parser.add_argument("--baseline", help="another build of the program, run in the same rounds beside the two")
    parser.add_argument("--page", default="plain", choices=("plain", "google", "ticking"),
                        help="the page served: plain is asked for again every second online; google ends the "
                             "requests at its first load; ticking keeps a timer of its own running")
    args = parser.parse_args()
    ours = os.path.abspath(args.program)
    load = benchlib.machine_load()
    if args.status:
        return status_main(args, load)

    memory, idle = [], []
    with benchlib.Session(args.program) as session:
        session.serve(args.page)
        before = session.apart("baseline", os.path.abspath(args.baseline)) if args.baseline else None
        for run in range(args.runs):
            if not args.idle_only:
                memory.append(memory_round(session, ours, args.seconds, run % 2 == 0, before))
            if not args.memory_only:
                idle.append(idle_round(session, ours, args.seconds, run, before, args.online))

    def column(rounds, side, index):
        return [figures[side][index] for figures in rounds]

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
    if memory and before:
        memory_rows += [
            benchlib.Row("memory at %.0f s online, %s of the process tree, this build against the baseline"
                         % (args.seconds, what), column(memory, 0, index), column(memory, 3, index), None,
                         "the baseline build", **mib)
            for index, what in enumerate(("distinct pages", "ΣPSS", "ΣRSS"))
        ] + [
            benchlib.Row("memory at %.0f s online, distinct pages of the process tree, the baseline build"
                         % args.seconds, column(memory, 3, 0), column(memory, 1, 0), MEMORY_GOAL,
                         "bare web view window", **mib),
        ]
    state = "online and quiet, counting" if args.online else "offline"
    if args.page != "plain":
        state += ", the page's requests ended"
    idle_rows = []
    for name, suffix in (("ours", ""), ("baseline", ", the baseline build")) if before else (("ours", ""),):
        idle_rows += [
            benchlib.Row("idle CPU %s, the whole process tree%s" % (state, suffix), column(idle, name, 0),
                         column(idle, "bare", 0), IDLE_GOAL, "bare window, 1 Hz timer", **per_hour),
            benchlib.Row("idle CPU %s, the main process%s" % (state, suffix), column(idle, name, 1),
                         column(idle, "bare", 1), None, "bare window, 1 Hz timer", **per_hour),
            benchlib.Row("idle CPU %s, the whole process tree, from %d s on%s" % (state, SETTLED, suffix),
                         column(idle, name, 2), column(idle, "bare", 2), None, "bare window, 1 Hz timer",
                         **per_hour),
        ]
    if args.online:
        counting = "bare window, 1 Hz timer, caption and tray tip set each second"
        for name, suffix in (("ours", ""), ("baseline", ", the baseline build")) if before else (("ours", ""),):
            idle_rows += [
                benchlib.Row("idle CPU %s, the whole process tree%s" % (state, suffix), column(idle, name, 0),
                             column(idle, "counting", 0), IDLE_GOAL, counting, **per_hour),
                benchlib.Row("idle CPU %s, the whole process tree, from %d s on%s" % (state, SETTLED, suffix),
                             column(idle, name, 2), column(idle, "counting", 2), None, counting, **per_hour),
            ]
        idle_rows.append(benchlib.Row("idle CPU, the bare window setting its caption and tray tip each second",
                                      column(idle, "counting", 0), column(idle, "bare", 0), None,
                                      "bare window, 1 Hz timer", **per_hour))
    if before:
        idle_rows += [
            benchlib.Row("idle CPU %s, %s, this build against the baseline" % (state, what), column(idle, "ours", index),
                         column(idle, "baseline", index), None, "the baseline build", **per_hour)
            for index, what in enumerate(("the whole process tree", "the main process",
                                          "the whole process tree, from %d s on" % SETTLED))
        ]
    rows = memory_rows + (idle_rows if idle else [])
    ok = benchlib.report_rows("bench/cost, %d rounds, each side by side with its yardstick" % args.runs, rows, load)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

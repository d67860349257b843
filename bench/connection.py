"""What watching the connection costs: the query's time with 10, 1,000 and 200,000 routes in the table;
the query with the counted link's byte counters against the query without them, and a checkpoint's
reading of them alone, at 10 and 1,000 interfaces and with a default over 2 and 16 next hops; and the CPU of the idle program while offline against a bare Qt window with a 1 Hz timer, interleaved
and repeated in the same run; then, once each, the system calls both make in the same time.

    bench/connection [--runs 5] [--seconds 30] [--program build/src/quellora] [--only counters]"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import benchlib
import startup

QUERY = os.path.join(startup.TOOLS, "bench_query_time")
BARE = os.path.join(startup.TOOLS, "bench_bare_window")
QUERY_GOAL_US = 100.0
IDLE_GOAL = 1.5
CARD = b" 900  0  0 \r\n\r\n"


def fill_routes(name, routes):
    """The main table: a default route and routes - 1 others of a local network."""
    batch = tempfile.NamedTemporaryFile("w", suffix=".routes", delete=False)
    with batch:
        batch.write("route flush table main\n")
        batch.write("route add default dev qa0\n")
        for i in range(routes - 1):
            batch.write("route add 10.%d.%d.0/24 dev qa0\n" % (i // 256 % 256, i % 256)
                        if i < 65536 else "route add 172.%d.%d.%d/32 dev qa0\n"
                        % (16 + i // 65536 % 16, i // 256 % 256, i % 256))
    subprocess.run(["ip", "-n", name, "-batch", batch.name], check=True)
    os.unlink(batch.name)


def query_rows(session, runs):
    """Per table size, the median of one query in each of runs rounds of 2,000."""
    rows = []
    for routes in (10, 1000, 200000):
        fill_routes(session.namespace.name, routes)
        medians = []
        for _ in range(runs):
            out = subprocess.run(session.namespace.exec_prefix() + [QUERY, "2000"], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
            if not out.startswith("connected"):
                raise SystemExit("the query did not find the default route: " + out)
            medians.append(float(re.search(r"median ([\d.]+) us", out).group(1)) / 1e6)
        rows.append(benchlib.Row("one connection query, %d routes" % routes, medians, None, QUERY_GOAL_US,
                                 unit="µs", scale=1e6))
    subprocess.run(["ip", "-n", session.namespace.name, "route", "flush", "table", "main"], check=True)
    return rows


def fill_links(name, links):
    """links interfaces in the namespace: qa0 and its peer, the loopback, and bridges (no dummies in every kernel) up to the number."""
    dummies = json.loads(subprocess.run(["ip", "-n", name, "-j", "link", "show", "type", "bridge"], check=True,
                                        stdout=subprocess.PIPE, text=True).stdout)
    have = 3 + len(dummies)
    batch = tempfile.NamedTemporaryFile("w", suffix=".links", delete=False)
    with batch:
        for i in range(have, links):
            batch.write("link add qd%d type bridge\n" % i)
    subprocess.run(["ip", "-n", name, "-batch", batch.name], check=True)
    os.unlink(batch.name)


def one_query(session, mode):
    out = subprocess.run(session.namespace.exec_prefix() + [QUERY, "2000", mode], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    if not out.startswith("connected"):
        raise SystemExit("the query did not find the default route: " + out)
    return float(re.search(r"median ([\d.]+) us", out).group(1)) / 1e6


def counter_rows(session, runs):
    """Per number of interfaces, the median of one query with the counters, of one without, and of one
    checkpoint's reading alone, each in runs rounds of 2,000, interleaved."""
    rows = []
    fill_routes(session.namespace.name, 10)
    for links in (10, 1000):
        fill_links(session.namespace.name, links)
        times = benchlib.interleave(runs, {
            "counters": lambda: one_query(session, "counters"),
            "plain": lambda: one_query(session, "plain"),
            "reading": lambda: one_query(session, "reading"),
        })
        rows.append(benchlib.Row("one connection query with the counters, %d interfaces" % links,
                                 times["counters"], times["plain"], QUERY_GOAL_US, "the query without them",
                                 unit="µs", scale=1e6, absolute=True))
        rows.append(benchlib.Row("a checkpoint's reading of the counters alone, %d interfaces" % links,
                                 times["reading"], None, QUERY_GOAL_US, unit="µs", scale=1e6))
    subprocess.run(["ip", "-n", session.namespace.name, "route", "flush", "table", "main"], check=True)
    return rows


def hop_rows(session, runs):
    """A default over 2 and 16 next hops, each its own veth: the query with the counters reads every one
    of them, and so does a checkpoint's reading; against the query without them, interleaved."""
    rows = []
    name = session.namespace.name
    made = 0
    for hops in (2, 16):
        batch = tempfile.NamedTemporaryFile("w", suffix=".hops", delete=False)
        with batch:
            for i in range(made, hops):
                batch.write("link add qh%d type veth peer name qh%dp\nlink set qh%dp up\nlink set qh%d up\n"
                            % (i, i, i, i))
                batch.write("addr add 10.60.%d.1/24 dev qh%d\n" % (i, i))
        subprocess.run(["ip", "-n", name, "-batch", batch.name], check=True)
        os.unlink(batch.name)
        made = hops
        subprocess.run(["ip", "-n", name, "route", "replace", "default"]
                       + sum((["nexthop", "via", "10.60.%d.2" % i, "dev", "qh%d" % i] for i in range(hops)), []),
                       check=True)
        times = benchlib.interleave(runs, {
            "counters": lambda: one_query(session, "counters"),
            "plain": lambda: one_query(session, "plain"),
            "reading": lambda: one_query(session, "reading"),
        })
        rows.append(benchlib.Row("one connection query with the counters, a default over %d next hops" % hops,
                                 times["counters"], times["plain"], QUERY_GOAL_US, "the query without them",
                                 unit="µs", scale=1e6, absolute=True))
        rows.append(benchlib.Row("a checkpoint's reading of the counters alone, %d next hops" % hops,
                                 times["reading"], None, QUERY_GOAL_US, unit="µs", scale=1e6))
    subprocess.run(["ip", "-n", name, "route", "flush", "table", "main"], check=True)
    for i in range(made):
        subprocess.run(["ip", "-n", name, "link", "del", "qh%d" % i], check=True)
    return rows


def started(session, path, env=None):
    program = session.program()
    program.path = path
    program.put_state_file(CARD)
    program.start(wait_window=False, extra_env=env or {})
    # Past the start, the web engine's loading and the page's first (failed) load.
    time.sleep(8)
    return program


def idle_cpu(session, path, seconds, env=None):
    """CPU seconds per second of the main process while idle; of its whole tree on the side."""
    program = started(session, path, env)
    pid = program.process.pid
    main_start = benchlib.thread_times([pid])
    tree_start = benchlib.thread_times(benchlib.process_tree(pid))
    time.sleep(seconds)
    main = benchlib.spent(main_start, benchlib.thread_times([pid]))
    tree = benchlib.spent(tree_start, benchlib.thread_times(benchlib.process_tree(pid)))
    program.kill()
    idle_cpu.trees.setdefault(path, []).append(tree / seconds)
    return main / seconds


idle_cpu.trees = {}


def system_calls(session, path, seconds, env=None):
    """The system calls of the main process's threads in seconds, by name."""
    program = started(session, path, env)
    out = os.path.join(session.base, "strace.txt")
    subprocess.run(["timeout", "-s", "INT", str(seconds), "strace", "-f", "-c", "-o", out,
                    "-p", str(program.process.pid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program.kill()
    counts = {}
    with open(out) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5, help="rounds of each measurement, interleaved")
    parser.add_argument("--seconds", type=float, default=30, help="how long each idle measurement lasts")
    parser.add_argument("--program", default=os.path.join(benchlib.HERE, "..", "build", "src", "quellora"))
    parser.add_argument("--only", choices=["counters"], help="only the rows of the byte counters")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    load = benchlib.machine_load()
    with benchlib.Session(program) as session:
        if args.only == "counters":
            return 0 if benchlib.report_rows("bench/connection, the byte counters, %d runs of each, interleaved"
                                             % args.runs, counter_rows(session, args.runs)
                                             + hop_rows(session, args.runs), load) else 1
        rows = query_rows(session, args.runs)
        rows += counter_rows(session, args.runs)
        rows += hop_rows(session, args.runs)
        idle = benchlib.interleave(args.runs, {
            "ours": lambda: idle_cpu(session, program, args.seconds),
            "bare": lambda: idle_cpu(session, BARE, args.seconds, env={"BARE_TICK": "1"}),
        })
        rows.append(benchlib.Row("idle CPU offline, main process", idle["ours"], idle["bare"], IDLE_GOAL,
                                 "bare window, 1 Hz timer", unit="s/h", scale=3600))
        calls = {}
        if shutil.which("strace"):
            calls["ours"] = system_calls(session, program, 30)
            calls["bare"] = system_calls(session, BARE, 30, env={"BARE_TICK": "1"})
    ok = benchlib.report_rows("bench/connection, %d runs of each, interleaved" % args.runs, rows, load)
    print()
    print("idle CPU offline with the web engine's processes: %s" % benchlib.spread(
        idle_cpu.trees.get(program, []), "s/h", 3600))
    for name, counts in calls.items():
        top = sorted(counts.items(), key=lambda item: -item[1])[:6]
        print("system calls in 30 s, %s: %d (%s)" % ("the program" if name == "ours" else "bare window, 1 Hz",
                                                     sum(counts.values()),
                                                     ", ".join("%s %d" % item for item in top)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

"""The journal benchmark: bench_journal measures each figure and its yardstick in one run, interleaved;
this makes the rows, with ten and a hundred years of stretches (36,500 and 365,000)."""

import argparse
import json
import os
import subprocess
import sys
import time

import benchlib
import startup

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "build")


PAGE_ADDRESS = "http://www.example.org/ulvane/kod/quellora.php"
# How long the GUI thread's time is read over, once the window is open and the start-up is over.
SETTLE_SECONDS = 4
MEASURE_SECONDS = 10


def real_program(programs, runs, years):
    """The real program over a journal of years and over an empty one, online, interleaved (programs:
    name -> path, each measured in turn in every round): from `quellora --statistics` to the statistics
    window's map, as the first start (the window comes while the journal is still being checked) and as a
    second start (the running copy, its journal open, reads it and draws); and the seconds each second the
    GUI thread spends with that window open, and without it."""
    tool = os.path.join(BUILD, "bench", "tools", "bench_journal")
    samples = {}
    with benchlib.Session(next(iter(programs.values()))) as session:
        data = {}
        for name, size in (("full", years), ("empty", 0)):
            data[name] = os.path.join(session.base, "data-" + name)
            os.makedirs(os.path.join(data[name], "quellora"))
            subprocess.run([tool, "--fill", os.path.join(data[name], "quellora", "journal.sqlite"), str(size)],
                           check=True)
        session.serve("plain")
        session.namespace.connect()
        watcher = startup.MapWatcher(session)
        card = b" 900  0  0 \r\n\r\n"

        def first_start(path, name):
            program = session.program()
            program.path = path
            program.put_state_file(card)
            watcher.drain()
            began = time.monotonic()
            program.start(wait_window=False, extra_env={"XDG_DATA_HOME": data[name]}, args=("--statistics",))
            watcher.next_map()
            opened = watcher.next_map() - began
            program.kill()
            startup.settle()
            return opened

        def run(path, name, statistics):
            program = session.program()
            program.path = path
            program.put_state_file(card)
            env = {"XDG_DATA_HOME": data[name]}
            watcher.drain()
            program.start(wait_window=False, extra_env=env)
            watcher.next_map()
            # The journal is checked and open by then, and the web engine's start is over.
            time.sleep(SETTLE_SECONDS)
            opened = None
            if statistics:
                asking = session.program()
                asking.path = path
                watcher.drain()
                began = time.monotonic()
                asking.start(wait_window=False, extra_env=env, args=("--statistics",))
                opened = watcher.next_map() - began
                asking.wait_exit(10)
                time.sleep(1)
            before = benchlib.thread_times([program.process.pid]).get(str(program.process.pid), 0)
            time.sleep(MEASURE_SECONDS)
            after = benchlib.thread_times([program.process.pid]).get(str(program.process.pid), 0)
            program.kill()
            startup.settle()
            return opened, (after - before) / 1e9 / MEASURE_SECONDS

        def add(key, value):
            samples.setdefault(key, []).append(value)

        try:
            for _ in range(runs):
                for program, path in programs.items():
                    add((program, "first"), first_start(path, "full"))
                    add((program, "first empty"), first_start(path, "empty"))
                    opened, spent = run(path, "full", True)
                    add((program, "open"), opened)
                    add((program, "thread open"), spent)
                    add((program, "thread closed"), run(path, "full", False)[1])
                    opened, spent = run(path, "empty", True)
                    add((program, "open empty"), opened)
                    add((program, "thread open empty"), spent)
        finally:
            watcher.stop()
            session.namespace.disconnect()
    return samples


def real_rows(samples, program, years, suffix=""):
    label = "%d years (%d days), the real program%s" % (years, years * 365, suffix)
    f = lambda what: samples[(program, what)]
    paired = lambda a, b: [x - y for x, y in zip(f(a), f(b))]
    return [
        benchlib.Row("`quellora --statistics` starting the program, to the statistics window's map, " + label,
                     f("first"), f("first empty"), 200.0, "over an empty journal", absolute=True),
        benchlib.Row("`quellora --statistics` to the running program's statistics window's map, " + label,
                     f("open"), f("open empty"), 200.0, "over an empty journal", absolute=True),
        benchlib.Row("GUI thread each second, online, the statistics window open, " + label, f("thread open"),
                     f("thread open empty"), None, "the window open over an empty journal"),
        benchlib.Row("what the years add to the GUI thread each second, the window open, " + label,
                     paired("thread open", "thread open empty"), None, 1.0),
        benchlib.Row("what the open window adds to the GUI thread each second, " + label,
                     paired("thread open", "thread closed"), f("thread closed"), None, "the window not opened"),
    ]


def in_process_rows(args):
    """The figures bench_journal measures in one process."""
    out = subprocess.run([os.path.join(BUILD, "bench", "tools", "bench_journal"), "--program",
                          os.path.abspath(args.program), "--runs", str(args.runs)],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    figures = json.loads(out)
    rows = []
    for years in ("10", "100"):
        f = figures[years]
        stretches = int(years) * 3650
        label = lambda what: "%s, %s years (%d stretches)" % (what, years, stretches)
        rows.append(benchlib.Row(label("first journal write on the poll's thread"),
                                 f["first write, checked off the poll's thread"],
                                 f["first write, checked on the poll's thread"], 2.0,
                                 "checked on that thread", absolute=True))
        rows.append(benchlib.Row(label("checkpoint write"), f["checkpoint write"], f["bare one-row transaction"],
                                 2.0, "bare one-row transaction", absolute=True))
        rows.append(benchlib.Row(label("one-second poll"), f["poll with the journal and the warnings"],
                                 f["poll of the card alone"], 1.0, "the card alone", absolute=True))
        rows.append(benchlib.Row(label("statistics window opened and drawn"),
                                 f["statistics window opened and drawn"], f["bare chart window opened and drawn"],
                                 100.0 if years == "10" else 200.0, "bare chart window", absolute=True))
        rows.append(benchlib.Row(label("statistics refresh each second"), f["statistics refresh"],
                                 f["statistics refresh over an empty journal"], 5.0, "over an empty journal",
                                 absolute=True))
        rows.append(benchlib.Row(label("--export-csv"), f["export"], f["sqlite3 -csv"], 2.0,
                                 "sqlite3 -csv of the same rows"))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=7, help="rounds of the slower figures")
    parser.add_argument("--program", default=os.path.join(BUILD, "src", "quellora"),
                        help="the program whose export and real start are measured")
    parser.add_argument("--baseline", help="another build of the program, measured interleaved in the real "
                        "program's rounds (the one before a change)")
    parser.add_argument("--real-runs", type=int, default=5, help="rounds of the real program's figures")
    parser.add_argument("--real-only", action="store_true", help="only the real program's figures")
    parser.add_argument("--in-process-only", action="store_true",
                        help="only the figures measured inside bench_journal, none of the real program's")
    args = parser.parse_args()
    load = benchlib.machine_load()
    rows = []
    if not args.real_only:
        rows = in_process_rows(args)
    if not args.in_process_only:
        years = 100
        programs = {"ours": os.path.abspath(args.program)}
        if args.baseline:
            programs["baseline"] = os.path.abspath(args.baseline)
        real = real_program(programs, args.real_runs, years)
        rows += real_rows(real, "ours", years)
        if args.baseline:
            rows += real_rows(real, "baseline", years, ", the baseline build")
    ok = benchlib.report_rows("bench/journal, %d rounds of the slower figures, interleaved" % args.runs, rows,
                              load)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

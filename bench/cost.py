"""What the program costs: the time from start to the main window with ten years of history, and the CPU
time per hour and the peak memory of the whole process tree (web engine included), offline and online.

    bench/cost [--seconds 120] [--program build/src/quellora]"""

import argparse
import datetime
import os
import statistics
import sys
import time

import benchlib


def ten_years_of_history():
    today = datetime.date.today()
    rows = []
    for back in range(3650, 0, -1):
        day = today - datetime.timedelta(days=back)
        rows.append(b"%s- %d:%02d:%02d|" % (day.strftime("%d.%m.%y").encode(), back % 5, back % 60, back % 37))
    return b" 900  0  0 \r\n" + b"".join(rows) + b"\r\n"


def start_up_seconds(session, state, runs):
    times = []
    for _ in range(runs):
        program = session.program()
        program.put_state_file(state)
        began = time.monotonic()
        program.start(wait_window=False)
        # Asked every few milliseconds: xdotool's own --sync looks only twice a second.
        while not program.find_window(visible=True):
            if time.monotonic() - began > 30:
                raise RuntimeError("the main window did not appear")
            time.sleep(0.005)
        times.append(time.monotonic() - began)
        program.kill()
    return times


def running_cost(session, seconds, online):
    program = session.program()
    program.put_state_file(b" 900  0  0 \r\n\r\n")
    if online:
        session.namespace.connect()
    program.start()
    # Let the web engine settle before measuring.
    time.sleep(5)
    pid = program.process.pid
    cpu_start = benchlib.cpu_seconds(benchlib.process_tree(pid))
    began = time.monotonic()
    peak = peak_rss = 0
    while time.monotonic() - began < seconds:
        tree = benchlib.process_tree(pid)
        peak = max(peak, benchlib.pss_bytes(tree))
        peak_rss = max(peak_rss, benchlib.rss_bytes(tree))
        time.sleep(0.5)
    tree = benchlib.process_tree(pid)
    cpu = benchlib.cpu_seconds(tree) - cpu_start
    duration = time.monotonic() - began
    program.kill()
    if online:
        session.namespace.disconnect()
    return cpu / duration * 3600, peak, peak_rss, len(tree)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=120, help="how long each running measurement lasts")
    parser.add_argument("--runs", type=int, default=5, help="start-ups measured")
    parser.add_argument("--program", default=os.path.join(benchlib.HERE, "..", "build", "src", "quellora"))
    args = parser.parse_args()

    with benchlib.Session(args.program) as session:
        session.serve("plain")
        empty = start_up_seconds(session, b" 900  0  0 \r\n\r\n", args.runs)
        history = start_up_seconds(session, ten_years_of_history(), args.runs)
        offline = running_cost(session, args.seconds, online=False)
        online = running_cost(session, args.seconds, online=True)

    def describe(times):
        return "median %.3f s (min %.3f, max %.3f, %d runs)" % (statistics.median(times), min(times), max(times),
                                                               len(times))

    print("start-up to the main window, empty history:        " + describe(empty))
    print("start-up to the main window, 3650 rows of history: " + describe(history))
    for name, (cpu, peak, peak_rss, processes) in (("offline", offline), ("online, page every second", online)):
        print("%-26s CPU %.1f s per hour, peak memory %.0f MiB proportional (%.0f MiB resident) over %d processes"
              % (name + ":", cpu, peak / 2**20, peak_rss / 2**20, processes))
    return 0


if __name__ == "__main__":
    sys.exit(main())

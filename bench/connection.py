"""What watching the connection costs: the query's time with 10, 1,000 and 200,000 routes in the table,
and the CPU of the idle program while offline against a bare Qt window with a 1 Hz timer.

    bench/connection [--seconds 60] [--program build/src/quellora]"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import benchlib
import startup

QUERY = os.path.join(startup.TOOLS, "bench_query_time")
GOAL = 2.0


def query_times(session):
    results = []
    for routes in (10, 1000, 200000):
        name = session.namespace.name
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
        out = subprocess.run(session.namespace.exec_prefix() + [QUERY, "2000"], check=True,
                             stdout=subprocess.PIPE, text=True).stdout.strip()
        results.append((routes, out))
    subprocess.run(["ip", "-n", session.namespace.name, "route", "flush", "table", "main"], check=True)
    return results


def idle_cpu(session, path, seconds, env=None, state=None):
    program = session.program()
    program.path = path
    if state is not None:
        program.put_state_file(state)
    program.start(wait_window=False, extra_env=env or {})
    time.sleep(5)
    pid = program.process.pid
    # Threads that end between the two readings take their time with them; at idle none do.
    main_start = benchlib.cpu_seconds_precise([pid])
    tree_start = benchlib.cpu_seconds_precise(benchlib.process_tree(pid))
    time.sleep(seconds)
    main = benchlib.cpu_seconds_precise([pid]) - main_start
    tree = benchlib.cpu_seconds_precise(benchlib.process_tree(pid)) - tree_start
    program.kill()
    return main / seconds * 3600, tree / seconds * 3600


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60, help="how long each idle measurement lasts")
    parser.add_argument("--program", default=os.path.join(benchlib.HERE, "..", "build", "src", "quellora"))
    args = parser.parse_args()
    with benchlib.Session(args.program) as session:
        for routes, out in query_times(session):
            print("query with %6d routes: %s" % (routes, out))
        ours = idle_cpu(session, os.path.abspath(args.program), args.seconds, state=b" 900  0  0 \r\n\r\n")
        bare = idle_cpu(session, os.path.join(startup.TOOLS, "bench_bare_window"), args.seconds,
                        env={"BARE_TICK": "1"})
    print("idle offline, the program:     %.2f s CPU per hour (main process), %.2f s (with the web engine)" % ours)
    print("idle, bare window, 1 Hz timer: %.2f s CPU per hour" % bare[0])
    ratio = ours[0] / bare[0] if bare[0] else float("inf")
    print("ratio of the main processes: %.2f (goal <= %.1f)" % (ratio, GOAL))
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())

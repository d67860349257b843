"""Accuracy of the count under load: the real program online for a while with every core kept busy, the
seconds it counted against the time that passed between its counted seconds.

    bench/accuracy [--minutes 10] [--program build/src/quellora]

The count is read from the caption at the moments it changes, found by sampling it every few hundredths of
a second at the start and at the end of the stretch, and from the state file once the route is gone."""

import argparse
import os
import re
import subprocess
import sys
import time

import benchlib

CAPTION = re.compile(r"^ (\d+):(\d\d):(\d\d) Остаток:")


def used(program):
    match = CAPTION.match(program.caption())
    if not match:
        return None
    h, m, s = match.groups()
    return int(h) * 3600 + int(m) * 60 + int(s)


def next_change(program, timeout=5.0):
    """The moment the count changes next, and the count it changes to."""
    before = used(program)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        now = used(program)
        stamp = time.monotonic()
        if now is not None and now != before:
            return stamp, now
        time.sleep(0.01)
    raise RuntimeError("the count did not change")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--program", default=os.path.join(benchlib.HERE, "..", "build", "src", "quellora"))
    parser.add_argument("--load", type=int, default=os.cpu_count(), help="busy processes (default: one a core)")
    args = parser.parse_args()

    load = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.load)]
    try:
        with benchlib.Session(args.program) as session:
            program = session.program()
            program.put_state_file(b" 100  0  0 \r\n\r\n")
            program.start()
            session.namespace.connect()
            first_time, first_count = next_change(program)
            time.sleep(max(0.0, args.minutes * 60 - 3))
            last_time, last_count = first_time, first_count
            # The last changes before the route goes: sample a few of them.
            for _ in range(3):
                last_time, last_count = next_change(program)
            session.namespace.disconnect()
            time.sleep(2)
            data = program.state_file() or b""
    finally:
        for process in load:
            process.kill()
            process.wait()

    elapsed = last_time - first_time
    counted = last_count - first_count
    ratio = counted / elapsed if elapsed > 0 else 0.0
    row = re.search(rb"- (\d+):(\d\d):(\d\d)\|\r\n$", data)
    filed = int(row.group(1)) * 3600 + int(row.group(2)) * 60 + int(row.group(3)) if row else -1
    print("load: %d busy processes on %d cores" % (args.load, os.cpu_count()))
    print("elapsed between counted seconds: %.2f s" % elapsed)
    print("seconds counted in that time:    %d" % counted)
    print("seconds in the state file:       %d" % filed)
    print("ratio: %.5f (goal: at least 0.999)" % ratio)
    return 0 if ratio >= 0.999 else 1


if __name__ == "__main__":
    sys.exit(main())

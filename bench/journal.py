"""The journal benchmark: bench_journal measures each figure and its yardstick in one run, interleaved;
this makes the rows, with ten and a hundred years of stretches (36,500 and 365,000)."""

import argparse
import json
import os
import subprocess
import sys

import benchlib

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "build")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=7, help="rounds of the slower figures")
    args = parser.parse_args()
    load = benchlib.machine_load()
    out = subprocess.run([os.path.join(BUILD, "bench", "tools", "bench_journal"), "--program",
                          os.path.join(BUILD, "src", "quellora"), "--runs", str(args.runs)],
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
    ok = benchlib.report_rows("bench/journal, %d rounds of the slower figures, interleaved" % args.runs, rows,
                              load)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

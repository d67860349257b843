"""What the benchmarks share: the tests' desktop, namespace and program, outside a test runner."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import desktop  # noqa: E402


class Session:
    """A desktop, a namespace and a folder of their own, torn down on exit."""

    def __init__(self, program):
        desktop.PROGRAM = os.path.abspath(program)
        self.base = tempfile.mkdtemp(prefix="quellora-bench-")
        self.folder = os.path.join(self.base, "work")
        self.runtime = os.path.join(self.base, "runtime")
        os.makedirs(self.folder)
        os.makedirs(self.runtime, mode=0o700)
        self.namespace = desktop.Namespace()
        self.desktop = desktop.Desktop(self.base)
        self.programs = []
        self.servers = []

    def __enter__(self):
        self.namespace.start()
        self.desktop.start()
        return self

    def program(self):
        program = desktop.Program(self.desktop, self.namespace, self.folder, self.runtime)
        self.programs.append(program)
        return program

    def apart(self, name, path):
        """Another build of the program with a folder, a runtime folder and a home of its own, so that its
        card, settings, journal and second start's socket never meet those of the program beside it."""
        program = Apart(self, name, path)
        self.programs.append(program)
        return program

    def serve(self, page):
        count_file = os.path.join(self.base, "requests")
        self.servers.append(self.namespace.serve(page, count_file))

    def __exit__(self, *exc):
        for program in self.programs:
            program.kill()
        for server in self.servers:
            server.terminate()
            server.wait()
        self.desktop.stop()
        self.namespace.stop()
        shutil.rmtree(self.base, ignore_errors=True)


class Apart(desktop.Program):
    """A program started with a home of its own (see Session.apart)."""

    def __init__(self, session, name, path):
        base = os.path.join(session.base, name)
        self.home = os.path.join(base, "home")
        folder, runtime = os.path.join(base, "work"), os.path.join(base, "runtime")
        for made in (self.home, folder):
            os.makedirs(made)
        os.makedirs(runtime, mode=0o700)
        super().__init__(session.desktop, session.namespace, folder, runtime, path=path)

    def start(self, wait_window=True, extra_env=None, **kwargs):
        env = dict(extra_env or {})
        env.setdefault("HOME", self.home)
        return super().start(wait_window, env, **kwargs)


def process_tree(pid):
    """pid and all its descendants, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def cpu_seconds(pids):
    """User and system time of the processes, with that of their waited-for children."""
    total = 0
    tick = os.sysconf("SC_CLK_TCK")
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += sum(int(v) for v in fields[11:15])
        except OSError:
            continue
    return total / tick


def thread_times(pids):
    """Each thread's on-CPU nanoseconds, from the scheduler's counters, by thread id."""
    times = {}
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                    times[task] = int(stat.read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
    return times


def spent(before, after):
    """The seconds the threads spent between two readings of thread_times. A thread that ended between
    them took its counter with it and is left out; one that began is counted whole."""
    return sum(after[task] - before.get(task, 0) for task in after) / 1e9


def cpu_seconds_precise(pids):
    """On-CPU time of every thread of the processes, from the scheduler's nanosecond counters."""
    return sum(thread_times(pids).values()) / 1e9


def memory_bytes(pids, source, key):
    """A memory figure summed over the processes: key ("VmRSS:", "Pss:") from /proc/PID/source."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/%s" % (pid, source)) as lines:
                for line in lines:
                    if line.startswith(key):
                        total += int(line.split()[1]) * 1024
        except OSError:
            continue
    return total


def rss_bytes(pids):
    return memory_bytes(pids, "status", "VmRSS:")


def pss_bytes(pids):
    """Proportional set size: shared pages counted once across the processes."""
    return memory_bytes(pids, "smaps_rollup", "Pss:")


# The figures' common form. Every benchmark measures the program and its yardstick in the same run,
# interleaved and repeated, and reports each row as the ratio of the medians against a goal, with the
# spread of both sides. report_rows() prints the rows for a terminal and, as a Markdown table, for
# bench/README.md; a benchmark adds its rows to one list and prints them once at the end.


def interleave(runs, measures):
    """Runs each of measures (name -> callable returning a number, or None for a run that did not count)
    once per round, in turn, for runs rounds; returns name -> the list of numbers."""
    results = {name: [] for name in measures}
    for _ in range(runs):
        for name, measure in measures.items():
            value = measure()
            if value is not None:
                results[name].append(value)
    return results


def spread(values, unit="ms", scale=1000.0):
    """"median M (min A, max B, n runs)" in the unit: ms with scale 1000 for seconds."""
    if not values:
        return "no runs"
    return "median %s %s (%s–%s, %d runs)" % (_number(statistics.median(values) * scale), unit,
                                     _number(min(values) * scale), _number(max(values) * scale), len(values))


def _number(value):
    return "%.0f" % value if abs(value) >= 100 else "%.1f" % value if abs(value) >= 10 else "%.2f" % value


class Row:
    """One row of the issue's table: the program's figures against its yardstick's, and a goal for the
    ratio of their medians (ratio <= goal); with absolute, or when baseline is None, the goal is for the
    program's median alone, in the unit, and the yardstick is there to compare. A row without a goal
    (None) stands beside one that has it, for comparison."""

    def __init__(self, what, ours, baseline, goal, baseline_name="", unit="ms", scale=1000.0, absolute=False):
        self.what = what
        self.ours = list(ours)
        self.baseline = None if baseline is None else list(baseline)
        self.goal = goal
        self.baseline_name = baseline_name
        self.unit = unit
        self.scale = scale
        self.absolute = absolute or baseline is None

    def ratio(self):
        if self.baseline is None or not self.ours or not self.baseline:
            return None
        base = statistics.median(self.baseline)
        return statistics.median(self.ours) / base if base else float("inf")

    def met(self):
        if self.goal is None:
            return True
        if not self.ours:
            return False
        if self.absolute:
            return statistics.median(self.ours) * self.scale <= self.goal
        ratio = self.ratio()
        return ratio is not None and ratio <= self.goal

    def goal_text(self):
        if self.goal is None:
            return "—"
        if self.absolute:
            return "≤ %s %s" % (_number(self.goal), self.unit)
        return "≤ %.2f×" % self.goal

    def ratio_text(self):
        ratio = self.ratio()
        return "—" if ratio is None else "%.2f×" % ratio

    def line(self):
        text = "%s: %s" % (self.what, spread(self.ours, self.unit, self.scale))
        if self.baseline is not None:
            text += "; %s: %s; ratio %s" % (self.baseline_name, spread(self.baseline, self.unit, self.scale),
                                            self.ratio_text())
        if self.goal is None:
            return text
        return text + " (goal %s) %s" % (self.goal_text(), "met" if self.met() else "MISSED")

    def markdown(self):
        base = "—" if self.baseline is None else "%s: %s" % (self.baseline_name,
                                                           spread(self.baseline, self.unit, self.scale))
        return "| %s | %s | %s | %s | %s |" % (self.what, spread(self.ours, self.unit, self.scale), base,
                                               self.ratio_text(), self.goal_text())


def machine_load():
    """The load the figures were taken under: the load averages against the machine's cores."""
    one, five, _ = os.getloadavg()
    return "load average %.1f (1 min), %.1f (5 min) on %d cores" % (one, five, os.cpu_count() or 0)


def report_rows(title, rows, load_before):
    """Prints the rows, then the same as a Markdown table; returns whether every goal was met."""
    print("%s; %s before, %s after" % (title, load_before, machine_load()))
    for row in rows:
        print("  " + row.line())
    print()
    print("| what | the program | yardstick | ratio | goal |")
    print("| --- | --- | --- | --- | --- |")
    for row in rows:
        print(row.markdown())
    return all(row.met() for row in rows)


TOOLS = os.path.join(HERE, "..", "build", "bench", "tools")


def distinct_bytes(pids):
    """The memory the processes hold between them, each resident page counted once (bench_tree_memory)."""
    out = subprocess.run([os.path.join(TOOLS, "bench_tree_memory")] + [str(pid) for pid in pids], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return int(out.split()[1])

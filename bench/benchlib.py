"""What the benchmarks share: the tests' desktop, namespace and program, outside a test runner."""

import os
import shutil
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


def cpu_seconds_precise(pids):
    """On-CPU time of every thread of the processes, from the scheduler's nanosecond counters."""
    total = 0
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                    total += int(stat.read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
    return total / 1e9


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

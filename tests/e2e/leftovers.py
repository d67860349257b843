"""What a desktop test leaves on the machine, noted as it is made, and what a dead test left, removed.

Each test process notes in a file of its own (named after its pid, beside those of every other test run
on the machine, of any worktree) the network namespaces, folders and processes it makes. A test that
ends, also by SIGINT or SIGTERM, removes them itself; one that is killed outright (SIGKILL, a crash, a timeout of
CTest's) leaves them, and the sweep of the next run removes them. The sweep takes only what a dead test
noted: where the noted process still runs (the same pid, started at the same time), they are in use.

Run as a program, it sweeps: python3 leftovers.py
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

RECORDS = os.environ.get("QUELLORA_E2E_RECORDS") or (
    "/run/quellora-e2e" if os.geteuid() == 0
    else os.path.join(tempfile.gettempdir(), "quellora-test-records-%d" % os.getuid()))


def start_time(pid):
    """When a process started, in clock ticks since boot; None where there is no such process. A pid that
    is used again by another process has another start time."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            # The command's name, in brackets, may hold blanks and brackets of its own.
            return int(stat.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


class Record:
    """The file in which this test process notes what it made."""

    def __init__(self):
        self.pid = os.getpid()
        self.path = os.path.join(RECORDS, "%d" % self.pid)
        os.makedirs(RECORDS, mode=0o700, exist_ok=True)
        with open(self.path, "w") as record:
            record.write("pid %d %d\n" % (self.pid, start_time(self.pid)))

    def note(self, kind, value):
        # Noted before it is made: a kill between the two leaves a note of nothing, which the sweep passes.
        with open(self.path, "a") as record:
            record.write("%s %s\n" % (kind, value))

    def close(self):
        """At the test's end, however it ends: what its cleanups did not remove (a signal that came before
        they were set up, a process nobody stopped) is removed now."""
        remove_recorded(self.path)


_record = None


def note(kind, value):
    global _record
    if _record is None:
        _record = Record()
    _record.note(kind, value)


def close():
    if _record is not None:
        _record.close()


def remove_recorded(path):
    """Removes what a record names, then the record; returns what it found to remove."""
    try:
        with open(path) as record:
            lines = [line.split(" ", 1) for line in record.read().splitlines()]
    except OSError:
        return []
    noted = [line for line in lines[1:] if len(line) == 2]
    killed = []
    for kind, value in noted:
        try:
            if kind == "process" and kill_process(*(int(v) for v in value.split())):
                killed.append("process %s" % value.split()[0])
        except ValueError:
            pass
    for kind, value in noted:
        if kind == "netns":
            remove_namespace(value)
        elif kind == "folder":
            remove_folder(value)
    try:
        os.unlink(path)
    except OSError:
        pass
    return killed + [value for kind, value in noted if kind != "process"]


def kill_process(pid, started):
    if start_time(pid) != started:
        return False
    try:
        os.kill(pid, signal.SIGKILL)
        return True
    except OSError:
        return False


def remove_namespace(name):
    if not name.startswith("qlr") or "/" in name:
        return
    # What still runs inside it: a program started there outlives the test that started it.
    pids = subprocess.run(["ip", "netns", "pids", name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (OSError, ValueError):
            pass
    subprocess.run(["ip", "netns", "del", name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(os.path.join("/etc/netns", name), ignore_errors=True)


def remove_folder(path):
    # Only a folder the tests make, where they make them.
    if os.path.dirname(path) == tempfile.gettempdir() and os.path.basename(path).startswith("quellora-"):
        shutil.rmtree(path, ignore_errors=True)


def sweep(out=sys.stdout):
    """Removes what dead tests left; returns how many records of them it found."""
    try:
        names = os.listdir(RECORDS)
    except OSError:
        return 0
    swept = 0
    for name in names:
        path = os.path.join(RECORDS, name)
        try:
            with open(path) as record:
                lines = [line.split(" ", 1) for line in record.read().splitlines()]
        except OSError:
            continue
        if not lines or lines[0][0] != "pid":
            continue
        try:
            pid, started = (int(v) for v in lines[0][1].split())
        except ValueError:
            continue
        # The same pid with the same start time is the process that made the record, still at work (a test,
        # or a script of someone's that uses the tests' desktop).
        if start_time(pid) == started:
            continue
        noted = remove_recorded(path)
        swept += 1
        print("removed what the dead test %d left: %s" % (pid, ", ".join(noted) or "nothing"), file=out)
    return swept


if __name__ == "__main__":
    sweep()

"""Runs one desktop test; exits 77 when it was skipped, so that CTest reports a skip. Under CI=true a skip
fails: a CI that cannot run the desktop tests (not root, no namespaces) must not pass on the unit tests
alone. SIGINT, SIGTERM and SIGHUP fail the test and let it remove what it made."""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import leftovers  # noqa: E402


class Interrupted(BaseException):
    """Raised where the test is when a signal comes: the test fails and its cleanups run."""


def interrupted(number, frame):
    # Once: a second signal must not break off the cleanups the first one started.
    for each in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(each, signal.SIG_IGN)
    raise Interrupted("ended by signal %d" % number)


class NotedProcess(subprocess.Popen):
    """Every process the test starts (its X server, buses, panels, the program) is noted, so that none
    outlives a test that was killed."""

    def _execute_child(self, *args, **kwargs):
        super()._execute_child(*args, **kwargs)
        started = leftovers.start_time(self.pid)
        if started is not None:
            leftovers.note("process", "%d %d" % (self.pid, started))


subprocess.Popen = NotedProcess
for each in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(each, interrupted)

try:
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
finally:
    leftovers.close()
if result.skipped and result.testsRun == len(result.skipped):
    for _, reason in result.skipped:
        print("SKIPPED:", reason)
    if os.environ.get("CI") == "true":
        print("a skipped desktop test fails under CI=true")
        sys.exit(1)
    sys.exit(77)
sys.exit(0 if result.wasSuccessful() else 1)

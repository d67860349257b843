"""Runs one desktop test; exits 77 when it was skipped, so that CTest reports a skip."""

import sys
import unittest

sys.path.insert(0, __import__("os").path.dirname(__file__))

suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
result = unittest.TextTestRunner(verbosity=2).run(suite)
if result.skipped and result.testsRun == len(result.skipped):
    for _, reason in result.skipped:
        print("SKIPPED:", reason)
    sys.exit(77)
sys.exit(0 if result.wasSuccessful() else 1)

"""Runs the named test modules of tools/ and fails when any of them holds no
test: Python 3.11's unittest exits 0 having found no test, so a pattern that
matches no file, or a module that lost its tests, would pass unseen. The
tests get a temporary folder of their own (TMPDIR), which must be empty
when they end: a test that leaves files behind fills the shared one.

    /usr/bin/python3 tools/run_tests.py test_results_compare test_install_deps ...

Exit status: 0 when every test passed, 1 on a failure, when a module named
holds no test or when the tests left something in their temporary folder,
77 (CTest's skip, with the reasons printed) when every test was skipped.
"""

import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

SKIPPED = 77


def main(names):
    sys.dont_write_bytecode = True
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    if not names:
        print("run_tests.py: name the test modules to run", file=sys.stderr)
        return 1
    suites = {name: unittest.defaultTestLoader.loadTestsFromName(name) for name in names}
    empty = [name for name, suite in suites.items() if suite.countTestCases() == 0]
    if empty:
        # Each module named must hold tests: one that lost them would pass
        # unseen beside the others.
        print(f"run_tests.py: no test in {' '.join(empty)}", file=sys.stderr)
        return 1
    own = tempfile.mkdtemp(prefix="palbench-tests-")
    os.environ["TMPDIR"], tempfile.tempdir = own, own  # the tests' children's and their own
    try:
        result = unittest.TextTestRunner(verbosity=2).run(unittest.TestSuite(suites.values()))
        left = sorted(os.listdir(own))
    finally:
        shutil.rmtree(own, ignore_errors=True)
    if left:
        print(f"run_tests.py: the tests left {len(left)} files or folders in their temporary folder: "
              f"{' '.join(left[:5])}{' ...' if len(left) > 5 else ''}", file=sys.stderr)
        return 1
    if not result.wasSuccessful():
        return 1
    if len(result.skipped) == result.testsRun:
        reasons = sorted({reason for _, reason in result.skipped})
        print(f"run_tests.py: every test skipped: {'; '.join(reasons)}")
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

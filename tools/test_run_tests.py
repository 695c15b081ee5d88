"""tools/run_tests.py, the runner every tools test goes through: it must
fail whenever a test fails or errs, when a module named holds no test or
cannot be imported, and report a skip only when every test skipped.
"""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

RUNNER = Path(__file__).parent / "run_tests.py"

MODULES = {
    "passes": "import unittest\nclass T(unittest.TestCase):\n    def test_a(self):\n        self.assertTrue(True)\n",
    "fails": "import unittest\nclass T(unittest.TestCase):\n    def test_a(self):\n        self.assertEqual(1, 2)\n",
    "errs": "import unittest\nclass T(unittest.TestCase):\n    def test_a(self):\n        raise KeyError('x')\n",
    "empty": "import unittest\nclass T(unittest.TestCase):\n    def helper(self):\n        pass\n",
    "skips": "import unittest\nclass T(unittest.TestCase):\n    @unittest.skip('no tool here')\n"
             "    def test_a(self):\n        pass\n",
    "broken": "import no_such_module_anywhere\n",
    "leaves": "import tempfile, unittest\nclass T(unittest.TestCase):\n    def test_a(self):\n"
              "        tempfile.mkdtemp()\n",
    "cleans": "import tempfile, unittest\nclass T(unittest.TestCase):\n    def test_a(self):\n"
              "        with tempfile.TemporaryDirectory() as tmp:\n            open(tmp + '/x', 'w').close()\n",
}


class Runner(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        for name, text in MODULES.items():
            Path(cls.tmp.name, f"fake_{name}.py").write_text(text)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_tests(self, *names):
        return subprocess.run([sys.executable, str(RUNNER), *names], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, PYTHONPATH=self.tmp.name, PYTHONDONTWRITEBYTECODE="1"))

    def test_the_status_tells_pass_failure_and_skip_apart(self):
        cases = [
            (["fake_passes"], 0),
            (["fake_fails"], 1),
            (["fake_errs"], 1),
            (["fake_passes", "fake_fails"], 1),
            (["fake_fails", "fake_passes"], 1),
            (["fake_passes.T.test_a"], 0),
            (["fake_empty"], 1),
            (["fake_passes", "fake_empty"], 1),
            (["fake_broken"], 1),
            (["fake_missing"], 1),
            (["fake_passes.T.test_missing"], 1),
            ([], 1),
            (["fake_skips"], 77),
            (["fake_skips", "fake_passes"], 0),
            (["fake_skips", "fake_fails"], 1),
            (["fake_leaves"], 1),
            (["fake_passes", "fake_leaves"], 1),
            (["fake_cleans"], 0),
        ]
        for names, status in cases:
            with self.subTest(names=names):
                done = self.run_tests(*names)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)

    def test_what_held_no_test_and_why_all_skipped_are_named(self):
        done = self.run_tests("fake_passes", "fake_empty")
        self.assertIn("no test in fake_empty", done.stderr)
        self.assertNotIn("fake_passes", done.stderr.splitlines()[0])
        self.assertIn("every test skipped: no tool here", self.run_tests("fake_skips").stdout)
        self.assertIn("the tests left 1 files or folders in their temporary folder: tmp",
                      self.run_tests("fake_leaves").stderr)


if __name__ == "__main__":
    # Run on its own, not through the runner it tests: a runner broken so as
    # to pass every failure would pass its own test too.
    result = unittest.main(exit=False).result
    sys.exit(0 if result.wasSuccessful() and result.testsRun and not result.skipped else 1)

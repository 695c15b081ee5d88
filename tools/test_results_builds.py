"""tools/results builds on source trees of a few lines whose "palbench_micro"
is a script naming the seed it was configured with: one configure from the
release preset, a link (here: a configure) per seed, the manifest that ab
and run read, and one line with status 2 for a tree that fails or that
ignores the seed. The real tree's option is checked in CI (.ci/micro.sh).
"""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

from palbench_results import builds

RESULTS = Path(__file__).parent / "results"
PRESETS = {"version": 6, "configurePresets": [{"name": "release", "binaryDir": "${sourceDir}/build/release",
                                               "cacheVariables": {"CMAKE_BUILD_TYPE": "Release"}}]}
# The stand-in's palbench_micro: a script made at configure time, saying
# which seed the tree was configured with (or, with IGNORE, none), and its
# target; FAIL stops configure as a broken tree does.
TREE = textwrap.dedent('''\
    cmake_minimum_required(VERSION 3.25)
    project(stand_in NONE)
    set(PALBENCH_LAYOUT_SEED "" CACHE STRING "")
    {fail}
    set(said "${{PALBENCH_LAYOUT_SEED}}")
    if({ignore})
      set(said "")
    endif()
    file(WRITE ${{CMAKE_BINARY_DIR}}/palbench_micro "#!/bin/sh\\necho layout ${{said}} ${{CMAKE_BUILD_TYPE}}\\n")
    file(CHMOD ${{CMAKE_BINARY_DIR}}/palbench_micro PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    add_custom_target(palbench_micro)
    ''')


class Builds(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def tree(self, name, ignore=False, fail=False):
        src = self.folder / name
        src.mkdir()
        (src / "CMakePresets.json").write_text(json.dumps(PRESETS))
        (src / "CMakeLists.txt").write_text(TREE.format(ignore="TRUE" if ignore else "FALSE",
                                                        fail='message(FATAL_ERROR "no compiler here")' if fail else ""))
        return src

    def results(self, *args):
        return subprocess.run([sys.executable, str(RESULTS), *map(str, args)], capture_output=True, text=True,
                              env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"), timeout=120)

    def test_each_seed_its_executable_named_in_the_manifest(self):
        out = self.folder / "layouts"
        done = self.results("builds", self.tree("src"), "--layouts", 3, "--first-seed", 4, "--out", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("3 layouts of", done.stderr.splitlines()[-1])
        made = builds.read(out)
        self.assertEqual([b.seed for b in made], [4, 5, 6])
        for build in made:
            self.assertEqual(build.exe, out / f"layout-{build.seed}" / "palbench_micro")
            ran = subprocess.run([str(build.exe)], capture_output=True, text=True).stdout.strip()
            self.assertEqual(ran, f"layout {build.seed} Release")  # the release preset's, with the seed
        manifest = json.loads((out / builds.MANIFEST).read_text())
        self.assertEqual([e["sha256"] for e in manifest["layouts"]], [builds.sha256(b.exe) for b in made])
        # Configured once from the preset; each later seed only again.
        log = (out / "build.log").read_text()
        self.assertEqual(log.count("--preset release"), 1)
        self.assertEqual(log.count("-DPALBENCH_LAYOUT_SEED="), 3)
        # A folder of several layouts is one build by its digests, in any order.
        self.assertEqual(builds.digest([b.exe for b in made]), builds.digest([b.exe for b in reversed(made)]))
        self.assertTrue(builds.digest([b.exe for b in made]).startswith("layouts:"))
        self.assertEqual(builds.digest([made[0].exe]), builds.sha256(made[0].exe))

    def test_what_cannot_be_built_or_read_is_one_line_and_status_2(self):
        src = self.tree("src")
        (self.folder / "file").write_text("")
        (self.folder / "empty").mkdir()
        (self.folder / "bad").mkdir()
        (self.folder / "bad" / builds.MANIFEST).write_text("{}")
        for args, said in [
            ((self.tree("ignoring", ignore=True), "--layouts", 2, "--out", self.folder / "i"),
             "two seeds gave the same executable"),
            ((self.tree("failing", fail=True), "--out", self.folder / "f"), "no compiler here"),
            ((self.folder / "empty", "--out", self.folder / "e"), "no CMakePresets.json"),
            ((src, "--out", self.folder / "file"), "not a folder"),
            ((src, "--layouts", 0, "--out", self.folder / "z"), "--layouts 0: must be at least 1"),
            ((src, "--first-seed", 0, "--out", self.folder / "z"), "a layout seed is a number from 1"),
        ]:
            with self.subTest(said):
                done = self.results("builds", *args)
                self.assertEqual(done.returncode, 2, done.stderr)
                line, = done.stderr.strip().splitlines()[-1:]
                self.assertIn(said, line)
                self.assertNotIn("Traceback", done.stderr)
        # No manifest for builds that did not all finish.
        self.assertFalse((self.folder / "i" / builds.MANIFEST).exists())
        for folder, said in [(self.folder / "empty", "no builds.json in it"),
                             (self.folder / "bad", "not a list of builds")]:
            with self.subTest(said), self.assertRaises(builds.BuildError) as raised:
                builds.read(folder)
            self.assertIn(said, str(raised.exception))


if __name__ == "__main__":
    unittest.main()

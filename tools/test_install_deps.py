"""tools/install-deps against stand-ins for dpkg-query, apt-get, dpkg,
dpkg-deb and sudo: it asks apt-get for exactly the missing packages of the
groups named, adds the architecture of a package:arch, never lets apt-get
remove one, stops on the conflict Debian 12 cannot resolve, and the install lines of
the README and docs/install.md name groups that install together.

    /usr/bin/python3 tools/run_tests.py test_install_deps
"""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).parent
SCRIPT = TOOLS / "install-deps"
# The pages whose install lines a reader copies.
INSTALL_PAGES = (TOOLS.parent / "README.md", TOOLS.parent / "docs" / "install.md")

# dpkg-query -W -f='${Status}' PKG: installed when PKG is in FAKE_INSTALLED.
DPKG_QUERY = """#!/bin/sh
pkg=$(eval echo \\${$#})
for p in $FAKE_INSTALLED; do
  [ "$p" = "$pkg" ] && { printf 'install ok installed'; exit 0; }
done
exit 1
"""
# apt-get: records each call; "download" leaves one .deb per package.
APT_GET = """#!/bin/sh
echo "$*" >>"$FAKE_LOG"
if [ "$1" = download ]; then
  shift
  for a in "$@"; do case $a in -*) ;; *) : >"${a}_1_all.deb" ;; esac; done
fi
"""
# dpkg and sudo: record the call (sudo then runs it).
DPKG = """#!/bin/sh
echo "dpkg $*" >>"$FAKE_LOG"
"""
SUDO = """#!/bin/sh
exec "$@"
"""
# dpkg-deb -x DEB DIR: one file per package under DIR/usr/share/.
DPKG_DEB = """#!/bin/sh
mkdir -p "$3/usr/share" && : >"$3/usr/share/$(basename "$2" _1_all.deb)"
"""


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = Path(self.tmp.name)
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        for name, text in [("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("dpkg", DPKG),
                           ("dpkg-deb", DPKG_DEB), ("sudo", SUDO)]:
            (bin_dir / name).write_text(text)
            (bin_dir / name).chmod(0o755)
        self.log = self.dir / "apt.log"
        self.env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", FAKE_LOG=str(self.log))

    def tearDown(self):
        self.tmp.cleanup()

    def run_script(self, *args, installed=()):
        env = dict(self.env, FAKE_INSTALLED=" ".join(installed))
        return subprocess.run(["bash", str(SCRIPT), *args], env=env, cwd=self.dir,
                              capture_output=True, text=True, timeout=60)

    def apt_calls(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def packages(self, *groups):
        done = self.run_script("--list", *groups)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.split()

    def test_installs_only_the_missing_packages_and_never_removes_one(self):
        cases = [
            # groups, installed before, what apt-get is asked to install
            (("build",), (), ["cmake", "g++", "make"]),
            (("build", "test"), ("cmake", "make"), ["g++", "libgtest-dev"]),
            # clang is in both groups and asked for once.
            (("clang", "fuzz"), (), ["clang", "libclang-rt-14-dev"]),
            (("micro", "boost", "charts"), ("python3",), ["libbenchmark-dev", "libboost1.81-dev", "python3-matplotlib"]),
            (("report",), ("python3-numpy",), ["libjs-chart.js", "chromium", "fonts-dejavu-core"]),
        ]
        for groups, installed, wanted in cases:
            with self.subTest(groups=groups, installed=installed):
                self.log.unlink(missing_ok=True)
                done = self.run_script(*groups, installed=installed)
                self.assertEqual(done.returncode, 0, done.stderr)
                update, install = self.apt_calls()
                self.assertEqual(update, "update -q")
                words = install.split()
                self.assertEqual(words[:5], ["install", "-y", "-q", "--no-install-recommends", "--no-remove"])
                self.assertEqual(words[5:], wanted)

    def test_a_package_of_another_architecture_adds_that_architecture_first(self):
        cases = [
            # installed before; dpkg's call, then what apt-get is asked for
            ((), ["dpkg --add-architecture i386", "update -q"], "wine32:i386"),
            (("wine32:i386",), ["update -q"], None),
        ]
        for installed, calls, arch_package in cases:
            with self.subTest(installed=installed):
                self.log.unlink(missing_ok=True)
                done = self.run_script("windows", installed=installed)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.apt_calls()[:-1], calls)
                asked = self.apt_calls()[-1].split()
                self.assertEqual(asked[0], "install")
                self.assertEqual(arch_package in asked, arch_package is not None)
                self.assertEqual(len(asked[5:]), 7 - len(installed))

    def test_does_nothing_when_everything_is_there(self):
        done = self.run_script("build", "test", installed=self.packages("build", "test"))
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        self.assertEqual(self.apt_calls(), [])

    def test_check_names_what_is_missing(self):
        everything = self.packages("micro", "charts")
        cases = [
            ((), 1, "libbenchmark-dev python3 python3-matplotlib"),
            (("python3",), 1, "libbenchmark-dev python3-matplotlib"),
            (tuple(everything), 0, None),
        ]
        for installed, status, missing in cases:
            with self.subTest(installed=installed):
                done = self.run_script("--check", "micro", "charts", installed=installed)
                self.assertEqual(done.returncode, status)
                if missing:
                    self.assertIn(f"missing for micro charts: {missing};", done.stderr)
        self.assertEqual(self.apt_calls(), [])

    def test_stops_where_two_packages_would_have_to_replace_each_other(self):
        remove = "first apt-get remove libboost1.74-dev"
        cases = [
            # groups asked for, installed before, what the message offers
            (("boost", "boost174"), (), remove),
            (("boost",), ("libboost1.74-dev",), remove),
            (("boost174",), ("libboost1.81-dev",), remove),
        ]
        for groups, installed, offer in cases:
            with self.subTest(groups=groups, installed=installed):
                done = self.run_script(*groups, installed=installed)
                self.assertEqual(done.returncode, 1)
                self.assertIn("cannot be installed together on Debian 12", done.stderr)
                self.assertIn(offer, done.stderr)
                self.assertEqual(self.apt_calls(), [])

    def test_unpacks_without_installing_and_only_once(self):
        dest = self.dir / "deps"
        for _ in range(2):
            done = self.run_script("--unpack", str(dest), "build")
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(p.name for p in (dest / "usr/share").iterdir()), ["cmake", "g++", "make"])
        self.assertEqual(self.apt_calls(), ["download -q cmake g++ make"])

    def test_names_the_first_group_that_lists_a_package(self):
        cases = [
            # package, the group configure's hint names
            ("libgtest-dev", "test"),
            ("googletest", "windows"),
            # In two groups: the first in the list's order.
            ("clang", "clang"),
            ("python3", "micro"),
            ("wine32:i386", "windows"),
            # The linux-x86 build's: its compiler and its :i386 libraries.
            ("g++-multilib", "linux-x86"),
            ("libgtest-dev:i386", "linux-x86"),
            ("libbenchmark-dev:i386", "linux-x86"),
        ]
        for package, group in cases:
            with self.subTest(package=package):
                done = self.run_script("--group-of", package)
                self.assertEqual((done.returncode, done.stdout), (0, group + "\n"), done.stderr)
        # A word inside a package's name is no package.
        for package in ["nothing", "wine3", "clang-format-14"]:
            with self.subTest(package=package):
                done = self.run_script("--group-of", package)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(self.apt_calls(), [])

    def test_refuses_unknown_groups_and_options(self):
        for args in [("nothing",), ("--frobnicate", "build"), ()]:
            with self.subTest(args=args):
                done = self.run_script(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertEqual(self.apt_calls(), [])

    def test_the_readme_install_lines_install_without_a_conflict(self):
        # Every line of the README and the install page that starts
        # tools/install-deps with groups names groups of the list that Debian
        # can install together.
        text = "\n".join(page.read_text() for page in INSTALL_PAGES)
        lines = re.findall(r"^tools/install-deps ([a-z0-9 -]+?)(?: &&.*)?$", text, re.MULTILINE)
        self.assertGreaterEqual(len(lines), 3, "the Quick start's two lines and the all-in-one line")
        for line in lines:
            with self.subTest(line=line):
                self.packages(*line.split())
                if os.geteuid() == 0:
                    self.log.unlink(missing_ok=True)
                    done = self.run_script(*line.split())
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(len(self.apt_calls()), 2, "update, then install")


if __name__ == "__main__":
    unittest.main()

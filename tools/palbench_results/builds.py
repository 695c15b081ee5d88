"""Builds of one source tree's palbench_micro that differ only in code
layout: each links the same objects with its functions in an order of its
own seed (PALBENCH_LAYOUT_SEED), for ab and run to draw processes across.

    tools/results builds SRC --out FOLDER [--layouts K] [--first-seed S]

A change's effect is the same in every layout of it, while what a layout
does (which branches share a predictor entry, which hot functions share a
cache set) moves cases whose code did not change: a verdict on one layout
of each build is a verdict on the layouts (docs/results.md).

The tree is configured once, from SRC's release preset in FOLDER/tree, and
compiled once; each seed then only links again, so K builds cost one
compile and K links. Each executable goes to FOLDER/layout-SEED/, and
FOLDER/builds.json names them with their seeds and digests; ab and run take
FOLDER wherever they take an executable. What cmake prints goes to
FOLDER/build.log.

Exit status: 0 when every build is made, 2 when one cannot be, with one line
saying which and why.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

from . import output, reader

HELP = """example:
  tools/results builds . --layouts 8 --out build/layouts/before
  tools/results builds ../other --layouts 8 --out build/layouts/after
  tools/results ab build/layouts/before build/layouts/after --filter '^(insert|delete)/(start|rand)/'

exit status: 0 every build made; 2 a build that failed or a folder it cannot use, in one line."""

MANIFEST = "builds.json"
FORMAT = 1
# Eight builds a side: the layouts then spread over the 16 slots of ab's
# first stage two slots each, so that what a layout moves can be told from
# what a process moves, and the interval over the eight build pairs has a
# trimmed mean of six and Student's t of 5 degrees (see docs/results.md for
# what layout accounts for here).
DEFAULT_LAYOUTS = 8
EXECUTABLE = "palbench_micro"


class BuildError(reader.ReadError):
    """A build that failed, or a folder of builds that cannot be read."""


@dataclass(frozen=True)
class Build:
    """One executable to run, and the layout seed it was linked with (None
    for an executable made otherwise)."""

    exe: Path
    seed: int = None


def sha256(path):
    try:
        return hashlib.sha256(Path(path).read_bytes()).hexdigest()
    except OSError as e:
        raise BuildError(f"{path}: cannot read it: {e.strerror or e}") from None


def read(path):
    """The Builds a path stands for: a folder that builds made, each of its
    layouts, or one executable."""
    path = Path(path)
    manifest = path / MANIFEST
    if path.is_dir():
        if not manifest.is_file():
            raise BuildError(f"{path}: a folder, but no {MANIFEST} in it: give an executable, or a folder that "
                             "tools/results builds made")
        try:
            data = json.loads(manifest.read_text())
            found = [Build(path / entry["executable"], int(entry["seed"])) for entry in data["layouts"]]
        except (OSError, ValueError, KeyError, TypeError) as e:
            raise BuildError(f"{manifest}: not a list of builds that tools/results builds writes: {e}") from None
        if not found:
            raise BuildError(f"{manifest}: names no build")
        for build in found:
            if not build.exe.is_file() or not os.access(build.exe, os.X_OK):
                raise BuildError(f"{manifest}: {build.exe} is gone or not executable: make the builds again")
        return found
    if not path.is_file() or not os.access(path, os.X_OK):
        raise BuildError(f"{path}: no such executable (build it with cmake --build --preset release, or make layout "
                         "builds with tools/results builds)")
    return [Build(path)]


def digest(exes):
    """What names a set of executables as one build: the executable's digest
    for one, else the digest of their sorted digests, in whatever order the
    executables are given."""
    digests = sorted({sha256(exe) for exe in exes})
    if len(digests) == 1:
        return digests[0]
    return "layouts:" + hashlib.sha256(" ".join(digests).encode()).hexdigest()


def _cmake(arguments, log):
    """Runs cmake with its output appended to log; BuildError with the
    error it printed (its first line that says error, and the line after one
    that ends in a colon, as CMake's own do), else its last line."""
    with open(log, "a") as out:
        out.write("$ cmake " + " ".join(arguments) + "\n")
        out.flush()
        begun = out.tell()
        try:
            done = subprocess.run(["cmake", *arguments], stdout=out, stderr=subprocess.STDOUT)
        except OSError as e:
            raise BuildError(f"cannot run cmake: {e.strerror or e}") from None
    if done.returncode != 0:
        with open(log) as printed:
            printed.seek(begun)
            lines = [line.strip() for line in printed.read().splitlines() if line.strip()]
        said = next((line + (" " + lines[i + 1] if line.endswith(":") and i + 1 < len(lines) else "")
                     for i, line in enumerate(lines) if re.search(r"\berror\b", line, re.I)),
                    lines[-1] if lines else "no message")
        raise BuildError(f"cmake {arguments[0]} {arguments[1]} failed (status {done.returncode}): {said}; "
                         f"the whole of it is in {log}")


def make(src, seeds, folder, err=sys.stderr):
    """Builds palbench_micro of the tree src once for each seed into folder;
    writes the manifest last, so that a folder whose builds did not all
    finish names none. Returns the Builds."""
    src, folder = Path(src).resolve(), Path(folder)
    if not (src / "CMakePresets.json").is_file():
        raise BuildError(f"{src}: no CMakePresets.json: not a palbench source tree")
    if folder.exists() and not folder.is_dir():
        raise BuildError(f"{folder}: not a folder")
    folder.mkdir(parents=True, exist_ok=True)
    manifest = output.target(folder / MANIFEST)
    tree, log = folder / "tree", folder / "build.log"
    log.write_text("")
    made = []
    for i, seed in enumerate(seeds):
        configure = ["-S", str(src), "-B", str(tree), f"-DPALBENCH_LAYOUT_SEED={seed}"]
        if i == 0:
            configure[4:4] = ["--preset", "release"]
            configure += ["-DPALBENCH_BUILD_TESTS=OFF", "-DPALBENCH_MICRO=ON"]
        print(f"builds: layout {seed} ({i + 1} of {len(seeds)})" + (": configuring and compiling" if i == 0 else ""),
              file=err, flush=True)
        _cmake(configure, log)
        _cmake(["--build", str(tree), "--target", EXECUTABLE], log)
        target = folder / f"layout-{seed}" / EXECUTABLE
        target.parent.mkdir(exist_ok=True)
        part = target.with_name(target.name + output.PART)
        shutil.copy2(tree / EXECUTABLE, part)
        os.replace(part, target)
        made.append(Build(target, seed))
    entries = [{"seed": b.seed, "executable": str(b.exe.relative_to(folder)), "sha256": sha256(b.exe)} for b in made]
    if len({e["sha256"] for e in entries}) < len(entries):
        raise BuildError(f"{folder}: two seeds gave the same executable: the tree does not order its code by "
                         "PALBENCH_LAYOUT_SEED")
    output.write_text(manifest, json.dumps({"format": FORMAT, "source": str(src), "layouts": entries}, indent=1) + "\n")
    return made


def add_arguments(parser):
    parser.add_argument("src", metavar="SRC", help="the source tree to build")
    parser.add_argument("--layouts", type=int, default=DEFAULT_LAYOUTS, metavar="K",
                        help=f"how many layouts (default {DEFAULT_LAYOUTS})")
    parser.add_argument("--first-seed", type=int, default=1, metavar="S",
                        help="the first layout's seed; the others follow it (default 1): give the two sides of a "
                             "comparison of one source different seeds")
    parser.add_argument("--out", required=True, metavar="FOLDER", help="where the builds go")


def run(args, err=sys.stderr):
    if args.layouts < 1:
        raise BuildError(f"--layouts {args.layouts}: must be at least 1")
    if args.first_seed < 1:
        raise BuildError(f"--first-seed {args.first_seed}: a layout seed is a number from 1")
    made = make(args.src, range(args.first_seed, args.first_seed + args.layouts), args.out, err)
    print(f"builds: wrote {Path(args.out) / MANIFEST}: {len(made)} layouts of {Path(args.src).resolve()}", file=err)
    return 0

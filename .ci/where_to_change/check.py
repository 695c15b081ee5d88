#!/usr/bin/env python3
"""Keeps the README's "Where to change what" table true. For each row that
has a scripted edit beside this file (record_size.py, peer_container.py,
order.py), the edit is applied to a copy of the tree; it must write exactly
the files its row names. Then the copy, with every edit applied together,
is built and its test suite run (`cmake --workflow --preset test`), and the
fuzz targets' sources compiled: it passes only if nothing but the named
files needed to change.

    .ci/where_to_change/check.py [--copy FOLDER] [--leave-out PATH]

--copy keeps the copy in FOLDER (empty or new; default: a temporary folder,
removed after); --leave-out PATH leaves that named file unedited, to show
that the check then fails. Exit status: 0 the table holds, 1 it does not (a
line per reason), 2 an edit that cannot be applied or a row that is gone.
"""

import argparse
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
TREE = HERE.parents[1]
sys.path.insert(0, str(HERE))
from edit import Edit, EditError  # noqa: E402

EDITS = ("record_size", "peer_container", "order")
# Written into the edited copy: its own tests then know that the edits are
# in it already, and cannot be applied to it again.
EDITED = "where_to_change.edited"
HEADING = "## Where to change what"
# A path the table names: a backticked word with a folder and an extension.
PATH = re.compile(r"`([A-Za-z0-9_./-]+/[A-Za-z0-9_.-]+\.[a-z]+)`")


def table_rows(readme):
    """{the row's first cell: the set of paths it names} of the README's
    table under HEADING."""
    text = Path(readme).read_text()
    at = text.find(HEADING)
    if at < 0:
        raise EditError(f"{readme}: no {HEADING!r}")
    rows = {}
    for line in text[at:].splitlines()[1:]:
        if line.startswith("#"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or set(cells[0]) <= set("-: ") or cells[0] == "to change":
            continue
        rows[cells[0]] = set(PATH.findall(" ".join(cells[1:])))
    return rows


def load(name):
    spec = importlib.util.spec_from_file_location(name, HERE / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def apply_edits(copy, rows, leave_out=None, edits=None):
    """Applies every edit (modules with ROW and apply(Edit); default, those
    of EDITS) to the tree at copy; returns the lines saying where an edit
    and its row disagree (none when each writes exactly the files its row
    names, the one left out aside)."""
    problems = []
    for module in edits if edits is not None else [load(name) for name in EDITS]:
        if module.ROW not in rows:
            raise EditError(f"README: no row {module.ROW!r} for the edit {module.__name__}")
        edit = Edit(copy, skipped=leave_out)
        module.apply(edit)
        named, written = rows[module.ROW] - {leave_out}, edit.files - {leave_out}
        for path in sorted(written - named):
            problems.append(f"row {module.ROW!r}: the change also needs {path}, which the row does not name")
        for path in sorted(named - written):
            problems.append(f"row {module.ROW!r}: names {path}, which the change does not touch")
    return problems


def copy_tree(dest):
    """The working tree as it is, without its builds or .git."""
    shutil.copytree(TREE, dest, dirs_exist_ok=True, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if Path(folder) == TREE and n in ("build", ".git")])


def step(what, command, cwd, log):
    """Runs command in cwd, its output into log; a line saying what failed, or None."""
    print(f"== {what}", flush=True)
    with open(log, "w") as out:
        done = subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT)
    if done.returncode == 0:
        return None
    lines = Path(log).read_text().splitlines()
    said = [line for line in lines if " error: " in line or "***Failed" in line or "(Failed)" in line]
    print("\n".join(dict.fromkeys(said[:12]) or lines[-25:]), file=sys.stderr)
    return f"{what} failed (exit {done.returncode}); its output: {log}"


def build_and_test(copy):
    failed = step("the copy: build and test suite (cmake --workflow --preset test)",
                  ["cmake", "--workflow", "--preset", "test"], copy, copy / "where_to_change.test.log")
    if failed:
        return [failed]
    compiler = os.environ.get("CXX", "g++")
    fuzz = sorted(str(p.relative_to(copy)) for p in (copy / "fuzz").glob("*_fuzzer.cpp"))
    failed = step(f"the copy: the fuzz targets' sources compile ({compiler})",
                  [compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-I.", *fuzz],
                  copy, copy / "where_to_change.fuzz.log")
    return [failed] if failed else []


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--copy", type=Path, help="keep the copy in this folder")
    parser.add_argument("--leave-out", metavar="PATH", help="leave this named file unedited")
    args = parser.parse_args(argv)
    keep = args.copy is not None
    if keep and args.copy.exists() and any(args.copy.iterdir()):
        print(f"where_to_change: {args.copy} is not empty", file=sys.stderr)
        return 2
    copy = args.copy.resolve() if keep else Path(tempfile.mkdtemp(prefix="where_to_change."))
    copy.mkdir(parents=True, exist_ok=True)
    copy_tree(copy)
    try:
        problems = apply_edits(copy, table_rows(TREE / "README.md"), args.leave_out)
    except (EditError, OSError) as e:
        print(f"where_to_change: {e}", file=sys.stderr)
        return 2
    (copy / EDITED).write_text("the scripted edits of .ci/where_to_change are applied to this copy\n")
    if args.leave_out:
        print(f"== left out of its edit: {args.leave_out}")
    problems += build_and_test(copy)
    for line in problems:
        print(f"where_to_change: {line}", file=sys.stderr)
    if problems:
        print(f"where_to_change: the edited copy is kept in {copy}", file=sys.stderr)
        return 1
    if not keep:
        shutil.rmtree(copy, ignore_errors=True)
    print("== where to change what: every scripted row holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Runs saved under a name, to compare later runs against.

    tools/results baseline save NAME RUN.json    keep a copy of RUN.json as NAME
    tools/results baseline list                  the names saved
    tools/results compare NAME AFTER.json        compare AFTER.json with it

Baselines live in build/baselines/ of the source tree (ignored by git, gone
with the build folder), or in the folder PALBENCH_BASELINES names.
"""

import os
import re
import shutil
from pathlib import Path

from . import reader

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results baseline save before batches.json
  tools/results baseline list
  tools/results compare before after.json

exit status: 0 saved or listed; 2 a report it cannot read or a name it cannot take."""

NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*")


def folder():
    named = os.environ.get("PALBENCH_BASELINES")
    return Path(named) if named else Path(__file__).resolve().parents[2] / "build" / "baselines"


def path_of(name):
    if not NAME.fullmatch(name):
        raise reader.ReadError(f"baseline name {name!r}: use letters, digits, '.', '_' and '-'")
    return folder() / f"{name}.json"


def find(name):
    """The saved file of a baseline name, or None."""
    try:
        path = path_of(name)
    except reader.ReadError:
        return None
    return path if path.is_file() else None


def save(name, run_path):
    target = path_of(name)
    if reader.is_counts(run_path):
        reader.read_counts(run_path)
    else:
        reader.read_report(run_path)  # only what compare can read is saved
    target.parent.mkdir(parents=True, exist_ok=True)
    partial = target.with_suffix(".json.part")
    shutil.copyfile(run_path, partial)
    partial.replace(target)
    return target


def add_arguments(parser):
    sub = parser.add_subparsers(dest="action", required=True, metavar="ACTION")
    keep = sub.add_parser("save", help="save RUN.json as the baseline NAME (replacing one of that name)")
    keep.add_argument("name")
    keep.add_argument("report", metavar="RUN.json")
    sub.add_parser("list", help="the baselines saved")


def run(args):
    if args.action == "save":
        print(save(args.name, args.report))
    else:
        for path in sorted(folder().glob("*.json")):
            print(path.stem)
    return 0

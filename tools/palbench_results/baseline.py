"""Runs saved under a name, to compare later runs against.

    tools/results baseline save NAME RUN.json    keep a copy of RUN.json as NAME
                                   [--force]    replacing a baseline of that name
    tools/results baseline list                  the names saved
    tools/results baseline path NAME             the file of a saved name
    tools/results compare NAME AFTER.json        compare AFTER.json with it

Baselines live in build/baselines/ of the source tree (ignored by git, gone
with the build folder), or in the folder PALBENCH_BASELINES names.
"""

import os
import re
from pathlib import Path

from . import inputs, output, reader

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results baseline save before batches.json
  tools/results baseline list
  tools/results compare before after.json

exit status: 0 saved, listed or found; 2 a report it cannot read, a name it cannot take, or a name
already saved (--force replaces it)."""

# A name is a file's name once ".json" is added, within the 255 bytes a
# file system allows.
MAX_NAME = 200
NAME = re.compile(rf"[A-Za-z0-9][A-Za-z0-9._-]{{0,{MAX_NAME - 1}}}")


def folder():
    """The folder of the baselines; ReadError where PALBENCH_BASELINES names
    something else than a folder (a file), where no baseline could be."""
    named = os.environ.get("PALBENCH_BASELINES")
    found = Path(named) if named else Path(__file__).resolve().parents[2] / "build" / "baselines"
    if found.exists() and not found.is_dir():
        raise reader.ReadError(f"{found}: not a folder, so it holds no baseline (PALBENCH_BASELINES names the "
                               "folder of the baselines)")
    return found


def path_of(name):
    if not NAME.fullmatch(name):
        shown = name if len(name) <= 40 else f"{name[:40]}... ({len(name)} characters)"
        raise reader.ReadError(f"baseline name {shown!r}: use up to {MAX_NAME} letters, digits, '.', '_' and '-', "
                               "starting with a letter or digit")
    return folder() / f"{name}.json"


def find(name):
    """The saved file of a baseline name, or None."""
    try:
        path = path_of(name)
    except reader.ReadError:
        return None
    return path if path.is_file() else None


def save(name, run_path, force=False):
    """Copies run_path, a palbench_micro or counts report with cases, to the
    baseline name. An existing name is replaced only with force; of two
    saves of a new name at once, one is refused."""
    target = path_of(name)
    inputs.load(run_path)  # only what compare can read is saved
    output.copy(run_path, target, exclusive=not force, exists_hint=f": baseline {name} is saved; --force replaces it")
    return target


def add_arguments(parser):
    sub = parser.add_subparsers(dest="action", required=True, metavar="ACTION")
    keep = sub.add_parser("save", help="save RUN.json as the baseline NAME")
    keep.add_argument("name")
    keep.add_argument("report", metavar="RUN.json")
    keep.add_argument("--force", action="store_true", help="replace a baseline of that name")
    where = sub.add_parser("path", help="the file of the baseline NAME")
    where.add_argument("name")
    sub.add_parser("list", help="the baselines saved")


def run(args):
    if args.action == "save":
        print(save(args.name, args.report, args.force))
    elif args.action == "path":
        found = find(args.name)
        if found is None:
            path_of(args.name)  # a name that cannot be one says so
            raise reader.ReadError(f"no baseline {args.name} in {folder()}")
        print(found)
    else:
        # Only names a save makes: not the temporary file of a save cut short.
        for path in sorted(folder().glob("*.json")):
            if NAME.fullmatch(path.stem):
                print(path.stem)
    return 0

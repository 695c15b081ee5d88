"""tools/results: palbench_micro's results read, drawn, tabled, reported
and compared.

    tools/results report RUN.json... --out PAGE.html [--counts COUNTS.json] [--embed] [--screenshot PNG]
    tools/results compare BEFORE AFTER [--threshold PCT] [--html PAGE.html] [--all] [--allow-missing]
    tools/results baseline save NAME RUN.json [--force] | list | path NAME
    tools/results charts RUN.json... [--out FOLDER] [--summary]
    tools/results tables RESULTS_FOLDER --into DOC.md
    tools/results floors RUN.json...
    tools/results run --out FILE [--decision] [--processes K] [--filter RE] [--seed S]
    tools/results ab OLD NEW [--filter RE] [--processes K]
    tools/results builds SRC --out FOLDER [--layouts K]
    tools/results counts --out COUNTS.json ...   (see tools/results counts --help)

tools/results SUBCOMMAND --help shows a subcommand's options, an example and
its exit statuses: 0 fine, 1 a slowdown (compare, ab, floors, counts' gate), 2
anything that went wrong, in one line on stderr.

Each subcommand's module is imported only when it runs, so a package one of
them needs (matplotlib for charts, Debian's Chart.js for report) missing
breaks that one alone. Input that cannot be read, a file that cannot be
written and a standard output that takes nothing each end with one line on
stderr and exit status 2; Ctrl-C, SIGTERM and a hang-up end the children it
started and remove what it was writing, with one line and the status 128 +
the signal's number (130 for Ctrl-C).
"""

import argparse
import importlib
import os
import signal
import subprocess
import sys
import traceback
from pathlib import Path

from . import stop

# subcommand: (module, one line of help)
SUBCOMMANDS = {
    "report": ("report", "one HTML page of one or more runs: which container is fastest, then the charts"),
    "compare": ("compare", "the change of every case between two runs, with a verdict"),
    "baseline": ("baseline", "save a run under a name, for compare"),
    "charts": ("charts", "the PNG charts of the README and docs"),
    "tables": ("tables", "the generated tables of docs/micro_results.md"),
    "floors": ("floors", "whether any container reads below a floor that bounds it"),
    "run": ("run", "the cases in several fresh processes, each of its own layout, in one report"),
    "ab": ("ab", "two builds run in turn, process by process, and each case's change with a verdict"),
    "builds": ("builds", "builds of one source tree in several code layouts, for ab and run"),
    "counts": ("counts", "instruction and cache-miss counts per operation under callgrind"),
}


def install_hint(module):
    """How to install Debian's python3-MODULE, from the group of
    tools/packages.txt that lists it (install-deps reads the list)."""
    found = subprocess.run(["bash", str(Path(__file__).resolve().parents[1] / "install-deps"), "--group-of",
                            f"python3-{module}"], capture_output=True, text=True)
    group = found.stdout.strip()
    return f": tools/install-deps {group} installs it for /usr/bin/python3" if found.returncode == 0 and group else ""


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    who = " ".join(["tools/results"] + argv[:1])
    with stop.signals_raise():
        try:
            return _main(argv)
        except stop.Stopped as e:
            print(f"{who}: {e}", file=sys.stderr)
            return e.status
        except KeyboardInterrupt:  # before the handler was in place
            print(f"{who}: {stop.Stopped(signal.SIGINT)}", file=sys.stderr)
            return 128 + signal.SIGINT


def _main(argv):
    parser = argparse.ArgumentParser(prog="tools/results", description="\n\n".join(__doc__.split("\n\n")[:3]),
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", metavar="SUBCOMMAND", required=True)
    for name, (_, about) in SUBCOMMANDS.items():
        sub.add_parser(name, help=about, add_help=False)
    if not argv or argv[0] not in SUBCOMMANDS:
        parser.parse_args(argv)  # prints the usage, or the error, and exits
    name = argv[0]
    try:
        module = importlib.import_module(f"palbench_results.{SUBCOMMANDS[name][0]}")
    except ModuleNotFoundError as missing:
        hint = install_hint((missing.name or "").split(".")[0])
        print(f"tools/results {name}: no module named {missing.name!r} for {sys.executable}{hint}", file=sys.stderr)
        return 2
    own = argparse.ArgumentParser(prog=f"tools/results {name}", description=(module.__doc__ or "").split("\n\n")[0],
                                  epilog=getattr(module, "HELP", None),
                                  formatter_class=argparse.RawDescriptionHelpFormatter)
    module.add_arguments(own)
    args = own.parse_args(argv[1:])
    from . import reader
    if sys.stdout is None:  # started with standard output closed
        print(f"tools/results {name}: standard output is closed, so nothing it prints would be seen",
              file=sys.stderr)
        return 2
    try:
        code = module.run(args)
        sys.stdout.flush()
        return code
    except reader.ReadError as e:
        print(f"tools/results {name}: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        if e.filename is not None:
            print(f"tools/results {name}: {e.filename}: {e.strerror or e}", file=sys.stderr)
            return 2
        # Every file the tools open fails as a ReadError naming it, so what
        # is left is standard output, which refused what was printed (a full
        # disk, a closed pipe): a result that was not seen is no result.
        print(f"tools/results {name}: cannot write to standard output: {e.strerror}", file=sys.stderr)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())  # the interpreter's last flush would fail again
        return 2
    except Exception as e:
        # A fault of the tools' own, not of the input: one line saying
        # where, and the whole trace where asked for.
        if os.environ.get(TRACEBACK_VARIABLE):
            raise
        where = traceback.extract_tb(e.__traceback__)[-1]
        print(f"tools/results {name}: internal error, {type(e).__name__}: {' '.join(str(e).split())} ({Path(where.filename).name} line "
              f"{where.lineno}; {TRACEBACK_VARIABLE}=1 shows the trace)", file=sys.stderr)
        return 2


TRACEBACK_VARIABLE = "PALBENCH_TRACEBACK"

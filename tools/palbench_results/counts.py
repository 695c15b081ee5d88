"""Deterministic counts per operation, made: each palbench_micro case run
under valgrind's callgrind with a fixed cache geometry, its instructions,
cache misses and an estimate of cycles per container operation, into a
counts report (counts_report.py), and the command that makes one and gates
it against a committed baseline (counts_gate.py).

    tools/results counts --out counts.json [--filter REGEX | --baseline-set]
        [--geometry reference|machine] [--batches N] [--jobs J] [--exe PATH]
        [--gate BASELINE [--threshold PCT]]

The harness brackets exactly the body each timed batch times with callgrind's
client requests and leaves the first batch of a repetition out (it pays for
lazy binding and first touches), so a case run with --palbench_batches=N
counts N - 1 batches of ops_per_batch operations each.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from . import counts_callgrind as callgrind
from . import output, reader, stop
from . import run as runner
from .counts_callgrind import CallgrindError
from .counts_gate import PAL_ROLE, THRESHOLD_PCT, check_threshold, compare_counts, role_of
from .counts_report import (CYCLE_FORMULA, METRIC_EVENTS, METRIC_LABELS, METRICS, CountsError, case_key, count_text,
                            read_counts, write_report)

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results counts --out build/counts.json --baseline-set --gate docs/results/micro_counts.json

exit status: 0 counted (and the gate passed); 1 the gate failed; 2 counts that cannot be made or a
report that cannot be read."""

REPO = Path(__file__).resolve().parents[2]
DEFAULT_EXE = REPO / "build" / "release" / "palbench_micro"
# The committed baseline. Its cases are the set --baseline-set counts: every
# container and floor the harness has, inserting and deleting at the start
# and at random positions, and every container's traversals, reads by
# position and mixes, at the smallest, a middle and the largest payload.
BASELINE = REPO / "docs" / "results" / "micro_counts.json"
# Batches per case, the first never counted. Every batch starts warm, so the
# PAL's and the floors' counts are the same in each; the peers whose nodes
# come from the heap vary in misses from batch to batch, which more batches
# average out.
DEFAULT_BATCHES = 2


# --- making the counts -------------------------------------------------------

def per_op(totals, operations):
    """The metrics per operation from callgrind's event totals over that
    many operations."""
    if operations <= 0:
        raise CountsError(f"{operations} operations counted: give --batches of at least 2")
    t = totals
    l1_misses = t["I1mr"] + t["D1mr"] + t["D1mw"]
    ram = t["ILmr"] + t["DLmr"] + t["DLmw"]
    l1_hits = t["Ir"] + t["Dr"] + t["Dw"] - l1_misses
    cycles = l1_hits + 5 * (l1_misses - ram) + 35 * ram
    values = (t["Ir"], t["D1mr"] + t["D1mw"], ram, cycles)
    return {name: round(value / operations, 4) for name, value in zip(METRICS, values)}



def list_cases(exe, pattern="", keys=None):
    """(key, harness name) of the single cases the harness lists
    whose key pattern finds, or (keys given) whose key is one of keys, in
    the harness's order."""
    try:
        listed = subprocess.run([str(exe), "--benchmark_list_tests"], capture_output=True, text=True, check=True,
                                env=callgrind.clean_environment()).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise CountsError(f"cannot list the cases of {exe}: {e}") from None
    cases = []
    for name in listed.split():
        key = case_key(name)
        if key.startswith("ratio/") or not (key in keys if keys is not None else re.search(pattern, key)):
            continue
        if not re.fullmatch(r"[a-z0-9_/:]+", name):
            raise CountsError(f"case name {name!r} does not fit in a filter as it is")
        cases.append((key, name))
    if not cases:
        raise CountsError(f"no single case of {exe} is "
                          + (f"among the {len(keys)} asked for" if keys is not None else f"matched by {pattern!r}"))
    return cases


def _harness_case(run, name, batches):
    """The operations per batch of case `name` in the harness's report (a
    reader.Run), which must hold that case alone, measured once over the
    batches asked for."""
    case = run.cases.get(case_key(name))
    if case is None or len(run.cases) != 1:
        raise CountsError(f"{name}: the harness reported {sorted(run.cases)}, not this case alone")
    ops = case.ops_metric()
    if ops is None or len(ops.samples) != 1:
        raise CountsError(f"{name}: the harness reported {ops.repetitions if ops else 0} runs with an "
                          "ops_per_batch counter, not 1")
    if case.iterations != [batches]:
        raise CountsError(f"{name}: the harness ran {case.iterations} batches, not the {batches} asked for")
    value = ops.samples[0]
    if value <= 0 or value != int(value):
        raise CountsError(f"{name}: ops_per_batch is {value:g}, not a whole number above 0")
    return int(value)


def run_case(valgrind, exe, name, geometry, batches, folder, children):
    """Runs one case under callgrind in folder, one of children
    (stop.Children); returns its event totals, its operations per batch and
    the harness's context."""
    os.makedirs(folder)
    program = callgrind.link_executable(exe, folder)
    args = [f"--benchmark_filter=^{name}$", f"--palbench_batches={batches}", "--benchmark_repetitions=1",
            "--benchmark_out=case.json", "--benchmark_out_format=json"]
    done = children.run(callgrind.command(valgrind, program, geometry, "case.callgrind", args), cwd=folder,
                        env=callgrind.clean_environment())
    if done.returncode != 0:
        last = [line for line in done.stderr.splitlines() if line.strip()][-1:] or ["no message"]
        raise CountsError(f"{name}: valgrind exited {done.returncode}: {last[0]}")
    try:
        run = reader.read_report(Path(folder, "case.json"))
    except reader.ReadError as e:
        raise CountsError(f"{name}: the harness's report: {e}") from None
    ops, context = _harness_case(run, name, batches), run.context
    try:
        totals = callgrind.read(Path(folder, "case.callgrind"), geometry)
    except CallgrindError as e:
        raise CountsError(f"{name}: {e}") from None
    if totals["Ir"] == 0:
        raise CountsError(f"{name}: callgrind collected nothing: {exe} was built without callgrind's client "
                          "requests (valgrind/callgrind.h; see the configure status lines)")
    return totals, ops, context


def valgrind_version(valgrind):
    try:
        return subprocess.run([valgrind, "--version"], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as e:
        raise CountsError(f"cannot run {valgrind} --version: {e}") from None


# What the counts report carries over from the harness's own context.
HARNESS_CONTEXT = ("palbench_micro_build", reader.CONTAINERS_KEY, reader.FLOORS_KEY, reader.FLOOR_BOUNDS_KEY,
                   reader.ROLES_KEY, "boost", "cpu_model")


def make_counts(exe, cases, geometry, geometry_source, batches, jobs, geometry_named=None, progress=None):
    """The counts report (see the module's doc) of the cases given as
    (key, harness name), run `jobs` at a time."""
    valgrind = shutil.which("valgrind")
    if valgrind is None:
        raise CountsError("valgrind not found: tools/install-deps memcheck")
    if batches < 2:
        raise CountsError(f"--batches {batches} counts no batch: the first batch of a repetition is never counted")
    version = valgrind_version(valgrind)
    exe = os.path.abspath(exe)
    # Each case runs in a folder whose path has the same length on every
    # machine: valgrind places the program's path on its stack, and a longer
    # one moves the stack's addresses and so its simulated misses.
    children = stop.Children()
    with tempfile.TemporaryDirectory(prefix="palbench_counts.", dir="/tmp") as tmp:
        def one(indexed):
            i, (key, name) = indexed
            result = run_case(valgrind, exe, name, geometry, batches, Path(tmp, f"{i:05d}"), children)
            if progress:
                progress(key)
            return result
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(one, item) for item in enumerate(cases)]
            try:
                results = [f.result() for f in futures]
            except BaseException:
                # A case failed, or a signal stopped the command: the cases
                # running end now, and none starts.
                for f in futures:
                    f.cancel()
                children.end()
                raise
    contexts = [context for _, _, context in results]
    first = contexts[0]
    for context, (key, _) in zip(contexts, cases):
        if any(context.get(k) != first.get(k) for k in ("compiler_version", *HARNESS_CONTEXT)):
            raise CountsError(f"{key}: the harness's context changed during the run")
    for needed in ("compiler_version", reader.CONTAINERS_KEY, reader.FLOORS_KEY):
        if needed not in first:
            raise CountsError(f"{exe} reports no {needed} in its context: rebuild it")
    context = {
        "toolchain": first["compiler_version"],
        "valgrind": version,
        "geometry": {name: geometry[name].option() for name in callgrind.CACHES},
        "geometry_source": geometry_source,
        "geometry_described": "; ".join(f"{name} {geometry[name].describe()}" for name in callgrind.CACHES),
    }
    if geometry_named:
        context["geometry_machine"] = geometry_named
    context.update({
        "cycle_formula": CYCLE_FORMULA,
        "metric_events": METRIC_EVENTS,
        "glibc_tunables": callgrind.GLIBC_TUNABLES,
        "batches": batches,
        "batches_counted": batches - 1,
    })
    context.update({k: first[k] for k in HARNESS_CONTEXT if k in first})
    cases_out = {key: per_op(totals, (batches - 1) * ops) for (key, _), (totals, ops, _) in zip(cases, results)}
    return {"context": context, "cases": cases_out}


# --- the command -------------------------------------------------------------

# Cases the command prints one line each for; past that, the PAL's alone.
SHOWN_CASES = 12


def summary_lines(report):
    """What the command prints of the counts it made: a line per case, or
    for a larger set the PAL's cases alone (the report holds the rest)."""
    cases = report["cases"]
    keys = list(cases)
    if len(keys) > SHOWN_CASES:
        keys = [k for k in keys if role_of(k, report["context"]) == PAL_ROLE]
    width = max((len(k) for k in keys), default=0)
    lines = ["counts per operation:"] + [f"  {k:<{width}}  " + ", ".join(f"{count_text(cases[k][m])} {label}" for m, label in METRIC_LABELS)
             for k in keys]
    if len(keys) < len(cases):
        lines.append(f"(the PAL's {len(keys)} of {len(cases)} cases; every case is in the report)")
    return lines

def _positive(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is less than 1")
    return value


def _pattern(text):
    try:
        re.compile(text)
    except re.error as e:
        raise argparse.ArgumentTypeError(f"{text!r} is not a regular expression: {e}") from None
    return text


def _threshold(text):
    try:
        return check_threshold(float(text))
    except (ValueError, CountsError) as e:
        raise argparse.ArgumentTypeError(str(e) if isinstance(e, CountsError) else f"{text!r} is not a number") \
            from None


def add_arguments(parser):
    parser.description = ("Counts per operation of palbench_micro's cases under callgrind, and the gate "
                          "against a baseline.")
    select = parser.add_mutually_exclusive_group()
    select.add_argument("--filter", type=_pattern, default="", metavar="REGEX",
                        help="cases whose name (without /manual_time) REGEX finds; default: every single case")
    select.add_argument("--baseline-set", action="store_true",
                        help="the baseline's cases: --gate's BASELINE, else the committed "
                             "docs/results/micro_counts.json (--filter makes a baseline of another set)")
    parser.add_argument("--geometry", choices=("reference", "machine"), default="reference",
                        help="caches simulated: the fixed reference (default) or this machine's")
    parser.add_argument("--batches", type=_positive, metavar="N",
                        help=f"batches per case, the first not counted (default {DEFAULT_BATCHES}, or the "
                             "baseline's with --gate)")
    parser.add_argument("--jobs", type=_positive, default=len(os.sched_getaffinity(0)), metavar="J",
                        help="cases run at once (default: the CPUs this process may use)")
    parser.add_argument("--exe", default=str(DEFAULT_EXE), metavar="PATH",
                        help="palbench_micro (default: build/release/palbench_micro)")
    parser.add_argument("--out", required=True, metavar="FILE", help="the counts report written")
    parser.add_argument("--gate", metavar="BASELINE",
                        help="then compare with BASELINE: exit 1 when a count of the PAL or a floor rose")
    parser.add_argument("--threshold", type=_threshold, default=THRESHOLD_PCT, metavar="PCT",
                        help=f"the gate's limit in per cent, finite and above 0 (default {THRESHOLD_PCT:g})")


def run(args):
    """The counts command: 0 on success (and a passed gate), 1 when the gate
    fails, 2 when counts cannot be made or a report cannot be read."""
    try:
        baseline = read_counts(args.gate) if args.gate else None
        batches = args.batches or (baseline["context"].get("batches") if baseline else None) or DEFAULT_BATCHES
        if args.geometry == "machine":
            geometry, named = callgrind.machine_geometry()
        else:
            geometry, named = callgrind.REFERENCE, None
        # Refused before the counting, and never one of what it reads: a
        # report written over its own baseline would pass the next gate.
        output.target(args.out, [args.exe] + [args.gate or BASELINE] * (bool(args.gate) or args.baseline_set))
        exe = runner.check_exe(args.exe)  # as the shell finds it, then absolute
        if args.baseline_set:
            cases = list_cases(exe, keys=(baseline or read_counts(BASELINE))["cases"].keys())
        else:
            cases = list_cases(exe, args.filter)
        started = time.monotonic()
        done = []
        tty = sys.stderr.isatty()

        def progress(key):
            done.append(key)
            if tty:
                print(f"\rcounts: {len(done)}/{len(cases)} {key:<50}", end="", file=sys.stderr, flush=True)

        report = make_counts(exe, cases, geometry, args.geometry, batches, args.jobs, named, progress)
        if tty:
            print(file=sys.stderr)
        write_report(report, args.out)
        print(f"counts: {len(cases)} cases, {batches} batches each, {args.jobs} jobs, "
              f"{time.monotonic() - started:.0f} s: {args.out}")
        for line in summary_lines(report):
            print(line)
        if baseline is None:
            return 0
    except (reader.ReadError, CallgrindError) as e:
        print(f"counts: {e}", file=sys.stderr)
        return 2
    if not args.baseline_set:
        # A filtered run gates the baseline's cases it selects; a case the
        # filter leaves out is not missing.
        counted = {key for key, _ in cases}
        baseline = {**baseline, "cases": {k: v for k, v in baseline["cases"].items() if k in counted}}
    print(f"counts: against {args.gate} (toolchain {baseline['context']['toolchain']}, "
          f"{baseline['context'].get('geometry_source', '?')} geometry)")
    return compare_counts(baseline, report, args.threshold)[1]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="tools/results counts")
    add_arguments(parser)
    return run(parser.parse_args(argv))


if __name__ == "__main__":
    sys.exit(main())

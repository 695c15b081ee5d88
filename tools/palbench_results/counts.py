"""Deterministic counts per operation: each palbench_micro case run under
valgrind's callgrind with a fixed cache geometry, its instructions, cache
misses and an estimate of cycles per container operation; and the gate that
compares them with a committed baseline.

    tools/results counts --out counts.json [--filter REGEX | --baseline-set]
        [--geometry reference|machine] [--batches N] [--jobs J] [--exe PATH]
        [--gate BASELINE [--threshold PCT]]

The harness brackets exactly the body each timed batch times with callgrind's
client requests and leaves the first batch of a repetition out (it pays for
lazy binding and first touches), so a case run with --palbench_batches=N
counts N - 1 batches of ops_per_batch operations each.
"""

import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

from . import counts_callgrind as callgrind
from . import output, reader
from .counts_callgrind import CallgrindError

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
# The counts report's layout, written into each report as SCHEMA_KEY. A
# report without it is of the first layout, which this one reads unchanged.
SCHEMA_KEY = "schema_version"
SCHEMA_VERSION = 1
# Batches per case, the first never counted. Every batch starts warm, so the
# PAL's and the floors' counts are the same in each; the peers whose nodes
# come from the heap vary in misses from batch to batch, which more batches
# average out.
DEFAULT_BATCHES = 2

# Each count per operation a report holds, with the words a table gives it.
METRIC_LABELS = (("instructions_per_op", "instructions"), ("d1_misses_per_op", "D1 misses"),
                 ("ll_misses_per_op", "LL misses"), ("estimated_cycles_per_op", "est. cycles"))
METRICS = tuple(metric for metric, _ in METRIC_LABELS)
# The gate's metrics: what callgrind counts. The estimate is made from them.
GATED = METRICS[:3]
METRIC_EVENTS = {
    "instructions_per_op": "Ir",
    "d1_misses_per_op": "D1mr + D1mw (data reads and writes that miss D1)",
    "ll_misses_per_op": "ILmr + DLmr + DLmw (accesses that miss LL: RAM accesses)",
}
CYCLE_FORMULA = ("L1 hits + 5 x LL hits + 35 x RAM accesses, where L1 hits = Ir + Dr + Dw - I1mr - D1mr - D1mw, "
                 "LL hits = I1mr + D1mr + D1mw - ILmr - DLmr - DLmw, RAM accesses = ILmr + DLmr + DLmw")
# The rise of a count per operation, in per cent, that the gate calls: counts
# do not vary from run to run, so this is the smallest change worth a look.
THRESHOLD_PCT = 1.0
# The least change per operation the gate calls, whatever its percentage.
# Instructions are the code's alone, so a change of one in 20 operations is
# called. A simulated miss also follows where the stack and heap land, which
# the code does not decide, so a miss count is called only from half a miss
# per operation: an access that newly misses on every other operation, as a
# change to a loop's memory traffic makes (docs/counts.md, "The gate").
MIN_CHANGE = {"instructions_per_op": 0.05, "d1_misses_per_op": 0.5, "ll_misses_per_op": 0.5}
# Context entries that must agree for two counts reports to be gated
# against each other: counts from another compiler, another valgrind, other
# simulated caches or an unoptimised build differ for reasons no change to
# the code explains.
COMPARABLE = ("toolchain", "valgrind", "geometry", "glibc_tunables", "palbench_micro_build")


class CountsError(reader.ReadError):
    """Counts that cannot be made or read; the message is one line."""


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


# The case's key in a counts report: its harness name without the
# time-unit part Google Benchmark adds.
case_key = reader.case_name


def container_of(key):
    """The container or floor a single or sweep case measures (None for a
    name the harness does not give a single or sweep case)."""
    parsed = reader.parse_case_name(key)
    return parsed[1].get("container") if parsed else None


def list_cases(exe, pattern="", keys=None):
    """(key, harness name) of the single and sweep cases the harness lists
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
        raise CountsError(f"no single or sweep case of {exe} is "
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


def run_case(valgrind, exe, name, geometry, batches, folder):
    """Runs one case under callgrind in folder; returns its event totals,
    its operations per batch and the harness's context."""
    os.makedirs(folder)
    program = callgrind.link_executable(exe, folder)
    args = [f"--benchmark_filter=^{name}$", f"--palbench_batches={batches}", "--benchmark_repetitions=1",
            "--benchmark_out=case.json", "--benchmark_out_format=json"]
    done = subprocess.run(callgrind.command(valgrind, program, geometry, "case.callgrind", args), cwd=folder,
                          env=callgrind.clean_environment(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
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
    with tempfile.TemporaryDirectory(prefix="palbench_counts.", dir="/tmp") as tmp:
        def one(indexed):
            i, (key, name) = indexed
            result = run_case(valgrind, exe, name, geometry, batches, Path(tmp, f"{i:05d}"))
            if progress:
                progress(key)
            return result
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(one, item) for item in enumerate(cases)]
            try:
                results = [f.result() for f in futures]
            except BaseException:
                for f in futures:
                    f.cancel()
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


def write_report(report, path):
    """Writes the report whole or not at all, through the tools' one writer,
    in this layout (SCHEMA_VERSION): a failed or interrupted write leaves
    the file that was there (the baseline may be rewritten in place)."""
    output.write_text(path, json.dumps({SCHEMA_KEY: SCHEMA_VERSION, **report}, indent=1) + "\n")


# --- reading and comparing ---------------------------------------------------

def is_counts_report(data):
    """Whether a parsed JSON document is a counts report (not a harness
    report, which has "benchmarks")."""
    return isinstance(data, dict) and "cases" in data and "benchmarks" not in data


def check_counts(data, where="counts report"):
    """data, when it is a well-formed counts report; CountsError otherwise."""
    if not is_counts_report(data) or not isinstance(data.get("context"), dict):
        raise CountsError(f"{where}: not a counts report (no context and cases)")
    version = data.get(SCHEMA_KEY, 1)
    if isinstance(version, bool) or not isinstance(version, int) or not 1 <= version <= SCHEMA_VERSION:
        raise CountsError(f"{where}: {SCHEMA_KEY} {version!r}: this tool reads counts reports of versions 1 to "
                          f"{SCHEMA_VERSION}")
    cases = data["cases"]
    if not isinstance(cases, dict) or not cases:
        raise CountsError(f"{where}: no cases")
    for key, values in cases.items():
        if not isinstance(values, dict):
            raise CountsError(f"{where}: case {key} is not a set of counts")
        for metric in METRICS:
            v = values.get(metric)
            if isinstance(v, bool) or not isinstance(v, (int, float)) or not math.isfinite(v) or v < 0:
                raise CountsError(f"{where}: case {key} has no valid {metric}")
    for needed in ("toolchain", reader.CONTAINERS_KEY, reader.FLOORS_KEY):
        if not isinstance(data["context"].get(needed), str) or not data["context"][needed]:
            raise CountsError(f"{where}: its context names no {needed}")
    return data


def read_counts(path):
    """A counts report from a file, checked; CountsError with one line when
    it cannot be read or is not one."""
    try:
        data = reader.load_json(path)
    except reader.ReadError as e:
        raise CountsError(str(e)) from None
    return check_counts(data, str(path))


# What a case's container is to the gate: the PAL's and the floors' counts
# are gated, a peer's reported only.
PAL_ROLE, FLOOR_ROLE, PEER_ROLE = "the PAL", "floor", "peer"


def role_of(key, context):
    """PAL_ROLE, FLOOR_ROLE or PEER_ROLE, from the harness's lists in the context."""
    container = container_of(key)
    if container == reader.context_list(context, reader.CONTAINERS_KEY)[0]:
        return PAL_ROLE
    if container in reader.context_list(context, reader.FLOORS_KEY):
        return FLOOR_ROLE
    return PEER_ROLE


@dataclass
class Change:
    case: str
    role: str
    metric: str
    before: float
    after: float

    @property
    def pct(self):
        if self.before == 0:
            return 0.0 if self.after == 0 else math.inf
        return (self.after - self.before) / self.before * 100

    def called(self, threshold_pct):
        """Whether the change passes both limits, up or down: the
        threshold in per cent and the metric's MIN_CHANGE per operation."""
        return abs(self.after - self.before) > MIN_CHANGE[self.metric] and abs(self.pct) > threshold_pct

    def text(self):
        pct = "new" if math.isinf(self.pct) else f"{self.pct:+.2f} %"
        return f"{self.metric} {pct} ({self.before:,.2f} -> {self.after:,.2f})"


@dataclass
class CountsComparison:
    """The gate's reading of two counts reports. `failures` holds one line
    per gated case that rose (or vanished); `notes` the rest worth saying;
    `changes` every metric of every case both reports have."""
    threshold_pct: float
    mismatches: list = field(default_factory=list)
    changes: list = field(default_factory=list)
    failures: list = field(default_factory=list)
    notes: list = field(default_factory=list)
    compared: int = 0

    @property
    def gated(self):
        return not self.mismatches

    @property
    def exit_status(self):
        """0 passed, 1 failed, 2 nothing gated."""
        if not self.gated:
            return 2
        return 1 if self.failures else 0

    def lines(self):
        limit = f"{self.threshold_pct:g} %"
        if not self.gated:
            head = [f"counts: {m}; changes are reported, not gated" for m in self.mismatches]
            tail = f"counts gate: not applied ({self.compared} cases compared, {len(self.failures)} would fail)"
        elif self.failures:
            head = []
            tail = (f"counts gate: FAILED: {len(self.failures)} case(s) of the PAL or a floor rose more than "
                    f"{limit} ({self.compared} cases compared)")
        else:
            head = []
            tail = (f"counts gate: passed: no count per operation of the PAL or a floor rose more than {limit} "
                    f"({self.compared} cases compared)")
        return head + self.failures + self.notes + [tail]


# How a baseline is made again, on the toolchain and valgrind it is to gate.
REFRESH = "tools/results counts --baseline-set --out docs/results/micro_counts.json"


def compare_counts(before, after, threshold_pct=THRESHOLD_PCT, out=None, err=None):
    """The gate of two counts reports (see gate), its lines printed to out
    (standard output); returns (the comparison, the exit status: 0, or 1
    when it fails). A report that is not a counts report, or a gate that
    cannot be applied, gives one line on err (standard error) and exit
    status 2: a gate that quietly stopped gating would pass every change
    from then on."""
    err = err or sys.stderr
    try:
        result = gate(before, after, threshold_pct)
    except CountsError as e:
        print(f"counts: {e}", file=err)
        return None, 2
    for line in result.lines():
        print(line, file=out or sys.stdout)
    if not result.gated:
        print(f"counts gate: cannot be applied: {'; '.join(result.mismatches)}; make the baseline again with "
              f"this toolchain and valgrind ({REFRESH}) and commit it", file=err)
    return result, result.exit_status


def check_threshold(threshold_pct):
    """threshold_pct when it is a finite percentage above 0; CountsError
    otherwise (NaN would pass every rise, infinity every change)."""
    if isinstance(threshold_pct, bool) or not isinstance(threshold_pct, (int, float)) \
            or not math.isfinite(threshold_pct) or threshold_pct <= 0:
        raise CountsError(f"threshold {threshold_pct!r} %: the limit must be a finite percentage above 0")
    return threshold_pct


def gate(before, after, threshold_pct=THRESHOLD_PCT):
    """Compares two counts reports (dicts as read_counts returns).

    The PAL and the floors are gated: a case fails when any of its
    instruction or miss counts per operation rises more than threshold_pct
    (and more than MIN_CHANGE per operation), or when it is missing from
    `after`. The other containers are reported only, every change beyond
    the threshold either way: their code is the standard library's and
    Boost's, and a rise there flatters the PAL rather than hiding a fault
    of it; the report still shows when the comparison itself moved. On
    another toolchain, valgrind, geometry or build nothing is gated and the
    comparison says why."""
    check_threshold(threshold_pct)
    before = check_counts(before, "baseline")
    after = check_counts(after, "new counts")
    bc, ac = before["context"], after["context"]
    result = CountsComparison(threshold_pct)
    for key in COMPARABLE:
        if bc.get(key) != ac.get(key):
            result.mismatches.append(f"{key} differs from the baseline's (baseline {bc.get(key)!r}, "
                                     f"these counts {ac.get(key)!r})")
    if bc.get("cpu_model") and ac.get("cpu_model") and bc["cpu_model"] != ac["cpu_model"]:
        # valgrind shows the program much of the host's CPU, and glibc picks
        # its string functions by what it sees: the records' copies may
        # count otherwise.
        result.notes.append(f"counts: made on another CPU than the baseline ({bc['cpu_model']!r}, these "
                            f"{ac['cpu_model']!r}): glibc's copy routines follow the CPU's features")
    limit = f"{threshold_pct:g} %"
    for key, old in before["cases"].items():
        role = role_of(key, ac)
        new = after["cases"].get(key)
        if new is None:
            line = f"{key}: in the baseline, missing from the new counts"
            (result.failures if role != PEER_ROLE else result.notes).append(line)
            continue
        result.compared += 1
        changes = [Change(key, role, m, old[m], new[m]) for m in METRICS]
        result.changes += changes
        called = [c for c in changes if c.metric in GATED and c.called(threshold_pct)]
        rose = [c for c in called if c.after > c.before]
        if role != PEER_ROLE and rose:
            result.failures.append(f"{key}: {'; '.join(c.text() for c in rose)}: over the {limit} limit")
        elif role != PEER_ROLE and called:
            result.notes.append(f"{key}: {'; '.join(c.text() for c in called)}: lower; refresh the baseline "
                                "if the change is meant")
        elif called:
            result.notes.append(f"{key}: {'; '.join(c.text() for c in called)} (peer, reported only)")
    new_cases = [key for key in after["cases"] if key not in before["cases"]]
    if new_cases:
        shown = ", ".join(new_cases[:4]) + (f" and {len(new_cases) - 4} more" if len(new_cases) > 4 else "")
        result.notes.append(f"counts: {len(new_cases)} case(s) have no baseline: {shown}")
    return result


# --- the docs' table ---------------------------------------------------------

TABLE_BYTES = ("77", "870")


def table_containers(roles):
    """The table's columns: the PAL, the floor that bounds it, the other
    containers the console program times and the reference layouts."""
    console = roles.console
    return [*console[:1], roles.floor_of(roles.pal), *console[1:], *roles.reference]

def _number(v):
    return f"{v:,.0f}" if v >= 100 else f"{v:.1f}" if v >= 1 else f"{v:.2f}"


def counts_table_markdown(counts):
    """The docs' table of counts per operation (PAL, floor_links, the
    vector, the list and the two index layouts at 77 and 870 B), with a line
    naming the geometry and toolchain they were made with. counts is a
    counts report as read_counts returns it."""
    counts = check_counts(counts)
    context, cases = counts["context"], counts["cases"]
    roles = reader.context_roles(context)
    pal, link_floor = roles.pal, roles.floor_of(roles.pal)
    wanted = table_containers(roles)
    shown = [c for c in wanted if any(container_of(k) == c for k in cases)]
    orders = [o for o in ("insert/start", "insert/rand", "delete/start", "delete/rand")
              if any(k.startswith(o + "/") for k in cases)]
    header = ["case", "per operation", *(f"`{c}`" for c in shown), f"`{pal}` / `{link_floor}`"]
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(["---", "---"] + ["---:"] * (len(shown) + 1)) + "|"]
    for order in orders:
        for size in TABLE_BYTES:
            for metric, label in METRIC_LABELS:
                cells = [f"{order} {size} B", label]
                for c in shown:
                    v = cases.get(f"{order}/{c}/{size}", {}).get(metric)
                    cells.append("–" if v is None else _number(v))
                mine, floor = (cases.get(f"{order}/{c}/{size}", {}).get(metric) for c in (pal, link_floor))
                cells.append(f"{mine / floor:.3f}" if mine is not None and floor else "–")
                lines.append("| " + " | ".join(cells) + " |")
    absent = [c for c in wanted if c not in shown]
    note = (f"Counted by callgrind ({context.get('valgrind', 'valgrind')}) over "
            f"{context.get('batches_counted', '?')} batch(es) per case after the first, toolchain "
            f"{context['toolchain']}, {context.get('geometry_source', '?')} geometry: "
            f"{context.get('geometry_described', context.get('geometry'))}. Estimated cycles: "
            f"{context.get('cycle_formula', CYCLE_FORMULA)}.")
    if absent:
        note += f" Not in these counts: {', '.join(absent)}."
    return note + "\n\n" + "\n".join(lines)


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
    lines = ["counts per operation:"] + [f"  {k:<{width}}  " + ", ".join(f"{_number(cases[k][m])} {label}" for m, label in METRIC_LABELS)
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
                        help="cases whose name (without /manual_time) REGEX finds; default: every single "
                             "and sweep case")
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
        if args.baseline_set:
            cases = list_cases(args.exe, keys=(baseline or read_counts(BASELINE))["cases"].keys())
        else:
            cases = list_cases(args.exe, args.filter)
        started = time.monotonic()
        done = []
        tty = sys.stderr.isatty()

        def progress(key):
            done.append(key)
            if tty:
                print(f"\rcounts: {len(done)}/{len(cases)} {key:<50}", end="", file=sys.stderr, flush=True)

        report = make_counts(args.exe, cases, geometry, args.geometry, batches, args.jobs, named, progress)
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

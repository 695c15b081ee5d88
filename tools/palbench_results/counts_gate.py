"""The gate on two counts reports: the limits a rise must pass, which cases
it gates (the PAL's and the floors') and which it only reports, the
comparison and its lines, and the exit status it gives.
"""

import math
import sys
from dataclasses import dataclass, field

from . import reader
from .counts_report import GATED, METRICS, CountsError, check_counts, container_of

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

"""The counts report of `tools/results counts`, owned here: its layout and
version, the counts per operation it holds and the words a table gives
them, and its checked reading and whole-or-nothing writing. counts.py makes
one, counts_gate.py gates two, tables.py renders the docs' table of one.

A report is {SCHEMA_KEY: version, "context": {...}, "cases": {key: {metric:
value per operation}}}, a case's key its harness name without the
time-unit part.
"""

import json

from . import output, reader

# The counts report's layout, written into each report as SCHEMA_KEY. A
# report without it is of the first layout, which this one reads unchanged.
SCHEMA_KEY = "schema_version"
SCHEMA_VERSION = 1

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


class CountsError(reader.ReadError):
    """Counts that cannot be made or read; the message is one line."""



# The case's key in a counts report: its harness name without the
# time-unit part Google Benchmark adds.
case_key = reader.case_name


def container_of(key):
    """The container or floor a single case measures (None for a name the
    harness does not give a single case)."""
    parsed = reader.parse_case_name(key)
    return parsed[1].get("container") if parsed else None


def count_text(v):
    """A count per operation as the tables and the command write it."""
    return f"{v:,.0f}" if v >= 100 else f"{v:.1f}" if v >= 1 else f"{v:.2f}"


def write_report(report, path):
    """Writes the report whole or not at all, through the tools' one writer,
    in this layout (SCHEMA_VERSION): a failed or interrupted write leaves
    the file that was there (the baseline may be rewritten in place)."""
    output.write_text(path, json.dumps({SCHEMA_KEY: SCHEMA_VERSION, **report}, indent=1) + "\n")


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
            if isinstance(v, bool) or not isinstance(v, (int, float)) or not 0 <= v < reader.LARGEST:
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

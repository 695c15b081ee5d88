"""Decision runs whose answers are known, for the tools' tests: ratio cases
at any element count, written as `tools/results run` writes a report of
several processes, on the vocabulary the harness publishes (the context of
testdata/micro_count_tiny.json, a real report of the ratio family at 3,000
elements), so that they are read as a real run is.

    decision_run({("insert", "start", 77, 20000): {"pal": 900, "vector": projects(5000), "deque": 20,
                                                     "list": 25, "static_vector": holds(2283)}})

Each cell gives, by entry, its ns per operation, or why it is out of the
running. Every process times an entry at its figure times a spread of its
own, the same for every entry of the process (a host's slowdown) and
another per entry, of SPREAD at most, so that a margin of a few per cent
is told apart and one of none is not. As the harness does, every entry it
times also has its batch's projection: its figure times the entry's factor
in `projection` (1 unless given).
"""

import json
from dataclasses import dataclass
from pathlib import Path

TESTDATA = Path(__file__).parent / "testdata"
SPREAD = 0.01


def context():
    """The context of a real report of the harness: its vocabulary, lists and layout."""
    return dict(json.loads((TESTDATA / "micro_count_tiny.json").read_text())["context"])


@dataclass(frozen=True)
class Out:
    """An entry out of the running: why ("capacity" or "budget") and the
    capacity it holds or the ns per operation its batch projects."""

    why: str
    value: float


def holds(capacity):
    return Out("capacity", capacity)


def projects(ns_per_op):
    return Out("budget", ns_per_op)


def _moved_counters(ctx):
    return json.loads(ctx["palbench_micro_counters"])["moved"]


def case_name(op, order, size, n, ctx):
    families = json.loads(ctx["palbench_micro_families"])["ratio"]
    pattern = families["name"] if n == families["count"] else families["count_name"]
    return pattern.format(op=op, order=order, bytes=size, n=n)


def rows_of(cell, key, ctx, processes, moved_per_op=None, projection=None):
    """One row per process of a ratio case."""
    op, order, size, n = key
    moved = _moved_counters(ctx)
    name = case_name(op, order, size, n, ctx) + "/manual_time"
    rows = []
    for p in range(processes):
        host = 1 + SPREAD * ((p * 3) % 5 - 2) / 2
        row = {"name": name, "run_name": name, "run_type": "iteration", "repetitions": 1, "repetition_index": 0,
               "threads": 1, "iterations": 13, "real_time": 1000.0, "cpu_time": 1000.0, "time_unit": "us",
               "ops_per_batch": float(n), "palbench_process": p}
        times = {}
        for k, (entry, figure) in enumerate(cell.items()):
            if isinstance(figure, Out) and figure.why == "capacity":
                row[f"{entry}_capacity"] = float(figure.value)
                continue
            if isinstance(figure, Out):
                row[f"{entry}_projected_ns_per_op"] = float(figure.value)
            else:
                times[entry] = figure * host * (1 + SPREAD * ((p + 2 * k) % 3 - 1) / 2)
                row[f"{entry}_ns_per_op"] = times[entry]
                row[f"{entry}_projected_ns_per_op"] = times[entry] * (projection or {}).get(entry, 1.0)
            per_op = (moved_per_op or {}).get(entry, 1.0)
            row[f"{entry}_{moved[entry]}"] = per_op * n
        if "pal" in times:
            for entry, t in times.items():
                row[f"{entry}_over_pal"] = t / times["pal"]
        rows.append(row)
    return rows


def decision_run(cells, processes=5, moved_per_op=None, ctx=None, projection=None):
    """A report of cells {(op, order, bytes, n): {entry: figure}} in that many processes."""
    ctx = dict(ctx or context())
    ctx["palbench_processes"] = [{"process": p} for p in range(processes)]
    rows = [row for key, cell in cells.items() for row in rows_of(cell, key, ctx, processes, moved_per_op,
                                                                    projection)]
    return {"context": ctx, "benchmarks": rows}

"""The compact result of `tools/results ab --result FILE`, owned here: its
layout and version, its writing whole or not at all, and its checked
reading back into the rows ab prints. tables.py renders the docs' tables of
layout runs from the results committed in docs/results/.

A result holds what a published verdict rests on and nothing a reader
cannot use: each figure's row (the two centres, the change with its 95 %
interval, the verdict, the modes and the variance split) and the run's
context (the machine, the host's load and busy CPUs at the start and the
end, the seed, both sides' executables with their layout seeds and
digests, the slots of both stages, the settings, the wall time and the exit
status). Each build's full report (`--save`) is some hundred times larger.

    {FORMAT_KEY: version, "context": {...}, "rows": [{...}, ...],
     "only": [cases of one build], "left": ["CASE FIGURE" left out]}
"""

import json
import math
from dataclasses import dataclass
from pathlib import Path

from . import builds, output, reader, stats, verdicts

FORMAT_KEY = "palbench_ab_result"
FORMAT_VERSION = 1
# Significant digits a figure is kept to: a change's interval is a few per
# cent wide, so five digits hold every figure shown and keep the file small.
DIGITS = 5
SIDES = ("old", "new")
# What ab's options a result keeps: the ones that choose what was run.
SETTINGS = ("filter", "processes", "chunk", "repetitions", "batches", "threshold", "budget", "huge_pages")


class ResultError(reader.ReadError):
    """A result that cannot be read; the message is one line."""


def _kept(value):
    return None if value is None else float(f"{value:.{DIGITS}g}")


def side_of(given, exes):
    """A side as the result names it: the path given, the digest that names
    the build (run.digest's), and each layout's executable, digest and
    layout seed (None for an executable made otherwise)."""
    path = Path(given)
    seeds = {Path(b.exe).resolve(): b.seed for b in builds.read(path)} if path.is_dir() else {}
    digests = [builds.sha256(e) for e in exes]
    return {"given": str(given), "digest": builds.digest(exes),
            "layouts": [{"executable": str(e), "sha256": d, "seed": seeds.get(Path(e).resolve())}
                        for e, d in zip(exes, digests)]}


def _row(r):
    levels = r["levels"]
    modes = r["modes"]
    change = r["change"]
    return {"case": r["case"], "figure": r["figure"], "old": _kept(r["old"].estimate), "new": _kept(r["new"].estimate),
            "change": [_kept(change.estimate), _kept(change.low), _kept(change.high)], "verdict": r["verdict"],
            "modes": None if modes is None else [_kept(modes.low), _kept(modes.high), modes.in_low, modes.in_high],
            "levels": None if levels is None else {k: _kept(getattr(levels, k)) for k in ("layout", "process", "round")}}


def _host(state):
    """The host at one of reader.HOST_TIMES as a result keeps it: the load
    averages and how busy the other CPUs were, not each CPU's share."""
    if not isinstance(state, dict):
        return None
    return {"load_avg": [round(v, 2) for v in state.get("load_avg", [])],
            "other_cpus_busy_mean": state.get("other_cpus_busy_mean")}


def result_of(old, new, compared, sides, args, seed, later, pairs, wall_seconds, code):
    """The result of one ab run: old and new its builds' Runs, compared what
    ab.compare_slots returned of them (rows, cases of one build, figures
    left out), sides {side: side_of(...)}, later (cases, slots) of the
    second stage, pairs the build pairs, the run's wall seconds and its
    exit status."""
    rows, only, left = compared
    again, more = later
    context = {
        "machine": dict(old.machine_key()[:len(reader.MACHINE_FIELDS)]) | {"text": old.machine()},
        "build": {"old": old.build(), "new": new.build()},
        "host": {when: _host(old.run_record.get(when)) for when in reader.HOST_TIMES},
        "date": old.context.get("date"), "seed": seed, "cpu": old.run_record.get("cpu"), "sides": sides,
        "settings": {k: getattr(args, k) for k in SETTINGS},
        "slots": {"first": args.processes, "later": more, "later_cases": len(again), "pairs": pairs},
        "wall_seconds": round(wall_seconds, 1), "exit": code,
    }
    return {FORMAT_KEY: FORMAT_VERSION, "context": context, "rows": [_row(r) for r in rows], "only": list(only),
            "left": list(left)}


def write(result, path):
    """Writes a result whole or not at all: one row a line, so that a
    change to a committed result reads as the rows it changed."""
    head = {k: v for k, v in result.items() if k != "rows"}
    rows = ",\n".join("  " + json.dumps(r, separators=(",", ":")) for r in result["rows"])
    text = json.dumps(head, indent=1)
    output.write_text(path, text[:-2] + ',\n "rows": [\n' + rows + "\n ]\n}\n")


@dataclass
class Result:
    """A result read back: its path, its context, and its rows as ab's own
    (Intervals, Modes and Levels), for the tallies and shares ab prints."""

    path: Path
    context: dict
    rows: list
    only: list
    left: list

    @property
    def pairs(self):
        return self.context["slots"]["pairs"]

    def load(self, when):
        """The load average over the last minute at the run's "start" or "end"."""
        state = self.context["host"].get(when) or {}
        load = state.get("load_avg")
        return load[0] if isinstance(load, list) and load else None

    def seeds(self, side):
        """The layout seeds of a side's builds, in its order (None for a build made otherwise)."""
        return [layout["seed"] for layout in self.context["sides"][side]["layouts"]]


def _interval(values, where):
    if not (isinstance(values, list) and len(values) == 3 and _figure(values[0])):
        raise ResultError(f"{where}: a change is [estimate, low, high]")
    estimate, low, high = values
    if (low is None) != (high is None) or low is not None and not (_figure(low) and _figure(high) and
                                                                    low <= estimate <= high):
        raise ResultError(f"{where}: a change's interval is no low <= estimate <= high")
    return stats.Interval(estimate, low, high, "as the result holds it")


def _figure(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool) and 0 < v < reader.LARGEST and math.isfinite(v)


def _levels(value, where):
    if value is None:
        return None
    if not isinstance(value, dict) or set(value) != {"layout", "process", "round"} or not all(
            v is None or isinstance(v, (int, float)) and not isinstance(v, bool) and 0 <= v < reader.LARGEST
            for v in value.values()):
        raise ResultError(f"{where}: levels are {{layout, process, round}}, each a variance or null")
    return stats.Levels(**value)


def _modes(value, where):
    if value is None:
        return None
    if not (isinstance(value, list) and len(value) == 4 and _figure(value[0]) and _figure(value[1]) and
            all(isinstance(n, int) and not isinstance(n, bool) and n > 0 for n in value[2:])):
        raise ResultError(f"{where}: modes are [low, high, processes at low, processes at high]")
    return stats.Modes(*value)


def read(path):
    """The Result of a file; ResultError in one line when it is none, or of
    a later version than these tools read."""
    path = Path(path)
    data = reader.load_json(path)
    if not isinstance(data, dict) or FORMAT_KEY not in data:
        raise ResultError(f"{path}: not a result of tools/results ab --result (no {FORMAT_KEY})")
    version = data[FORMAT_KEY]
    if isinstance(version, bool) or not isinstance(version, int) or not 1 <= version <= FORMAT_VERSION:
        raise ResultError(f"{path}: {FORMAT_KEY} {version!r}: these tools read versions 1 to {FORMAT_VERSION}")
    context, rows = data.get("context"), data.get("rows")
    if not isinstance(context, dict) or not isinstance(rows, list) or not rows:
        raise ResultError(f"{path}: no context and rows")
    for key in ("machine", "host", "sides", "settings", "slots"):
        if not isinstance(context.get(key), dict):
            raise ResultError(f"{path}: its context has no {key}")
    if set(context["sides"]) != set(SIDES):
        raise ResultError(f"{path}: its sides are not {' and '.join(SIDES)}")
    read_rows = []
    for i, r in enumerate(rows):
        where = f"{path}: row {i}"
        if not isinstance(r, dict) or not isinstance(r.get("case"), str) or r.get("verdict") not in verdicts.VERDICTS:
            raise ResultError(f"{where}: not a row of a case with a verdict")
        read_rows.append({"case": r["case"], "figure": r.get("figure"), "old": stats.Interval(r.get("old")),
                          "new": stats.Interval(r.get("new")), "change": _interval(r.get("change"), where),
                          "verdict": r["verdict"], "modes": _modes(r.get("modes"), where),
                          "levels": _levels(r.get("levels"), where)})
    return Result(path, context, read_rows, list(data.get("only") or []), list(data.get("left") or []))

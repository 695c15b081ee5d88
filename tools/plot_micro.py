#!/usr/bin/env python3
"""Charts from palbench_micro's JSON report (--benchmark_out=FILE
--benchmark_out_format=json, or --benchmark_format=json on stdout).

For every operation and order it writes micro_<op>_<order>.png: the time per
operation against the payload size, one line per container and dashed lines
for the floors, beside the same times as ratios to the PAL. For every order
of the sweep it writes micro_sweep_<order>.png: the time per operation
against the element count, one panel per payload size. For each operation of
the ratio family it writes micro_ratio_<op>.png: every container's ratio to
the PAL, measured interleaved, with its spread across repetitions.

A case repeated (--benchmark_repetitions) is drawn at its median.

    python3 tools/plot_micro.py RESULT.json... [--out FOLDER] [--summary]

The charts go to FOLDER, by default ./micro_charts (the committed ones in
docs/img are replaced only when that folder is named). Any python3 with
matplotlib runs it; Debian's python3-matplotlib is for /usr/bin/python3.
"""

import argparse
import json
import re
import statistics
import sys
from pathlib import Path

try:
    import matplotlib
except ModuleNotFoundError as missing:
    sys.exit(f"plot_micro.py: no module named {missing.name!r} for {sys.executable}: install Debian's "
             "python3-matplotlib (apt-get install python3-matplotlib) and run this with /usr/bin/python3, "
             "or install matplotlib for this python3")

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

CONTAINERS = ["pal", "vector", "list", "deque", "stable_vector", "devector", "static_vector", "pmr_list", "index_vector"]
FLOORS = ["floor_links", "floor_links_oneway", "floor_memmove"]
OPERATIONS = ["insert", "delete"]
ORDERS = ["start", "rand", "end"]
SWEEP_ORDERS = ["start", "rand"]
DEFAULT_OUT = "micro_charts"

BATCH = re.compile(r"^(?P<op>insert|delete)/(?P<order>start|rand|end)/(?P<container>[a-z_]+)/(?P<bytes>\d+)$")
SWEEP = re.compile(r"^sweep/insert_(?P<order>start|rand)/(?P<container>[a-z_]+)/(?P<bytes>\d+)/n:(?P<n>\d+)$")
RATIO = re.compile(r"^ratio/(?P<op>insert|delete)/(?P<order>start|rand|end)/(?P<bytes>\d+)$")


def case_name(run_name):
    return run_name.removesuffix("/manual_time")


def load(path):
    """Per case: ns_per_op, the batch time in microseconds and, where the case
    was repeated, the coefficient of variation of its batch time. A case of
    the ratio family holds {"ratios": its counters} instead (see ratio_cases)."""
    report = json.loads(Path(path).read_text())
    runs, medians, cvs = {}, {}, {}
    for row in report["benchmarks"]:
        name = case_name(row["run_name"])
        if RATIO.match(name):
            continue
        if row["run_type"] == "iteration":
            runs.setdefault(name, []).append(row)
        elif row.get("aggregate_name") == "median":
            medians[name] = row
        elif row.get("aggregate_name") == "cv":
            cvs[name] = row["real_time"]
    cases = {}
    for name in runs.keys() | medians.keys():
        if name in medians:
            ns, us = medians[name]["ns_per_op"], to_us(medians[name])
        else:
            ns = statistics.median(r["ns_per_op"] for r in runs[name])
            us = statistics.median(to_us(r) for r in runs[name])
        cases[name] = {"ns_per_op": ns, "batch_us": us, "cv": cvs.get(name)}
    return cases | {name: {"ratios": counters} for name, counters in ratio_cases(report).items()}


def ratio_cases(report):
    """Per ratio case of a loaded report: {counter: {statistic: value}} for
    every counter of the case (<container>_ns_per_op, <container>_over_pal),
    the statistics being Google Benchmark's aggregates (mean, median, stddev,
    cv), or the median of the repetitions where the report has none."""
    cases, runs = {}, {}
    for row in report["benchmarks"]:
        name = case_name(row["run_name"])
        if not RATIO.match(name):
            continue
        counters = {k: v for k, v in row.items() if k.endswith(("_ns_per_op", "_over_pal"))}
        if row["run_type"] == "iteration":
            runs.setdefault(name, []).append(counters)
        else:
            for counter, value in counters.items():
                cases.setdefault(name, {}).setdefault(counter, {})[row["aggregate_name"]] = value
    for name, rows in runs.items():
        if name not in cases:
            cases[name] = {c: {"median": statistics.median(r[c] for r in rows)} for c in rows[0]}
    return cases


def ratio_series(cases, op, order):
    """{container: ([payload bytes], [median ratio to the PAL], [its stddev
    across repetitions, or None])} from the ratio family, sizes rising."""
    series = {}
    for name, case in cases.items():
        m = RATIO.match(name)
        if not (m and m["op"] == op and m["order"] == order):
            continue
        for counter, stats in case["ratios"].items():
            if counter.endswith("_over_pal"):
                series.setdefault(counter.removesuffix("_over_pal"), []).append(
                    (int(m["bytes"]), stats["median"], stats.get("stddev")))
    return {c: tuple(map(list, zip(*sorted(points)))) for c, points in series.items()}


def to_us(row):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[row["time_unit"]]
    return row["real_time"] * scale


def by_payload(cases, op, order):
    """{container or floor: ([payload bytes], [ns per operation])}, sizes rising."""
    series = {}
    for name, case in cases.items():
        m = BATCH.match(name)
        if m and m["op"] == op and m["order"] == order:
            series.setdefault(m["container"], []).append((int(m["bytes"]), case["ns_per_op"]))
    return {c: tuple(map(list, zip(*sorted(points)))) for c, points in series.items()}


def relative_to_pal(series):
    """The same series divided, size by size, by the PAL's time."""
    if "pal" not in series:
        return {}
    pal = dict(zip(*series["pal"]))
    out = {}
    for container, (sizes, times) in series.items():
        kept = [(s, t / pal[s]) for s, t in zip(sizes, times) if s in pal]
        if kept:
            out[container] = tuple(map(list, zip(*kept)))
    return out


def by_count(cases, order):
    """{payload bytes: {container: ([element count], [ns per operation])}}."""
    panels = {}
    for name, case in cases.items():
        m = SWEEP.match(name)
        if m and m["order"] == order:
            panels.setdefault(int(m["bytes"]), {}).setdefault(m["container"], []).append(
                (int(m["n"]), case["ns_per_op"])
            )
    return {
        size: {c: tuple(map(list, zip(*sorted(points)))) for c, points in lines.items()}
        for size, lines in sorted(panels.items())
    }


def ordered(series):
    known = CONTAINERS + FLOORS
    return sorted(series, key=lambda c: (known.index(c) if c in known else len(known), c))


def style(container):
    colours = {"floor_links": "grey", "floor_links_oneway": "silver", "floor_memmove": "black"}
    return {"linestyle": "--", "marker": None, "color": colours[container]} if (
        container in FLOORS
    ) else {"marker": "o", "markersize": 3}


def draw_lines(ax, series):
    for container in ordered(series):
        sizes, values = series[container]
        ax.plot(sizes, values, label=container, **style(container))


def chart_operation(cases, op, order):
    """The figure for one operation and order: time, and ratio to the PAL."""
    series = by_payload(cases, op, order)
    fig, (time_ax, ratio_ax) = plt.subplots(1, 2, figsize=(12, 4.8), layout="constrained")
    draw_lines(time_ax, series)
    time_ax.set(yscale="log", xlabel="payload bytes", ylabel="ns per operation",
                title=f"{op} at {order}: time per operation")
    draw_lines(ratio_ax, relative_to_pal(series))
    ratio_ax.set(yscale="log", xlabel="payload bytes", ylabel="time / PAL time", title=f"{op} at {order}: ratio to the PAL")
    for ax in (time_ax, ratio_ax):
        ax.grid(True, which="both", alpha=0.3)
    time_ax.legend(fontsize="small")
    return fig


def chart_sweep(cases, order):
    """The sweep for one order: one panel per payload size."""
    panels = by_count(cases, order)
    columns = min(3, max(1, len(panels)))
    rows = max(1, -(-len(panels) // columns))
    fig, axes = plt.subplots(rows, columns, figsize=(4.2 * columns, 3.4 * rows), layout="constrained", squeeze=False)
    flat = [ax for row in axes for ax in row]
    for ax, (size, series) in zip(flat, panels.items()):
        draw_lines(ax, series)
        ax.set(xscale="log", yscale="log", title=f"{size}-byte payload", xlabel="elements", ylabel="ns per insertion")
        ax.grid(True, which="both", alpha=0.3)
    for ax in flat[len(panels):]:
        ax.set_visible(False)
    if panels:
        flat[0].legend(fontsize="x-small")
    fig.suptitle(f"insertion at {order}: time per operation against the element count")
    return fig


def chart_ratios(cases, op):
    """The ratio family for one operation: each container's median time over
    the PAL's in the same rounds, one panel per order, with the spread across
    repetitions as error bars."""
    fig, axes = plt.subplots(1, len(ORDERS), figsize=(15, 4.8), layout="constrained", sharey=True)
    for ax, order in zip(axes, ORDERS):
        series = ratio_series(cases, op, order)
        for container in ordered(series):
            sizes, ratios, spreads = series[container]
            errors = [e if e is not None else 0.0 for e in spreads]
            ax.errorbar(sizes, ratios, yerr=errors, label=container, capsize=2, **style(container))
        ax.set(yscale="log", xlabel="payload bytes", title=f"{op} at {order}")
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("time / PAL time, interleaved")
    max(axes, key=lambda ax: len(ax.containers)).legend(fontsize="x-small")
    fig.suptitle(f"{op}: ratio to the PAL, batches interleaved round by round (median, bars: stddev across repetitions)")
    return fig


def write_charts(cases, out_dir):
    """Writes every chart the report has data for; returns the files written."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    figures = [(f"micro_{op}_{order}.png", chart_operation, (op, order))
               for op in OPERATIONS for order in ORDERS if by_payload(cases, op, order)]
    figures += [(f"micro_sweep_{order}.png", chart_sweep, (order,)) for order in SWEEP_ORDERS if by_count(cases, order)]
    figures += [(f"micro_ratio_{op}.png", chart_ratios, (op,))
                for op in OPERATIONS if any(ratio_series(cases, op, order) for order in ORDERS)]
    written = []
    for file_name, draw, args in figures:
        fig = draw(cases, *args)
        fig.savefig(out_dir / file_name, dpi=110)
        plt.close(fig)
        written.append(out_dir / file_name)
    return written


def precision(cases, min_batch_us=100.0):
    """The median and the largest cv across repetitions, and how many cases,
    over the repeated cases whose batch lasts longer than min_batch_us."""
    cvs = [c["cv"] for c in cases.values() if c.get("cv") is not None and c["batch_us"] > min_batch_us]
    return (statistics.median(cvs), max(cvs), len(cvs)) if cvs else (None, None, 0)


def summary(cases, min_batch_us=100.0):
    """Text lines: each PAL case as a ratio to its link floor, and the median
    cv over the repeated cases whose batch lasts longer than min_batch_us."""
    lines = []
    pal = [(m["op"], m["order"], int(m["bytes"]), m.string) for m in map(BATCH.match, cases) if m and m["container"] == "pal"]
    for op, order, size, name in sorted(pal, key=lambda p: (OPERATIONS.index(p[0]), ORDERS.index(p[1]), p[2])):
        floor = f"{op}/{order}/floor_links/{size}"
        if floor in cases:
            lines.append(f"{name}: {cases[name]['ns_per_op'] / cases[floor]['ns_per_op']:.3f} x floor_links")
    median_cv, largest, n = precision(cases, min_batch_us)
    if n:
        lines.append(f"median cv over {n} cases longer than {min_batch_us:g} us: "
                     f"{100 * median_cv:.2f}% (largest {100 * largest:.2f}%)")
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("reports", nargs="+", metavar="report", help="palbench_micro's JSON output; several are merged")
    parser.add_argument("--out", default=DEFAULT_OUT, help=f"folder for the PNG files (default: ./{DEFAULT_OUT})")
    parser.add_argument("--summary", action="store_true", help="print the PAL-to-floor ratios and the median cv")
    args = parser.parse_args(argv)
    cases = {}
    for report in args.reports:
        cases |= load(report)
    for path in write_charts(cases, args.out):
        print(path)
    if args.summary:
        print("\n".join(summary(cases)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Charts from palbench_micro's JSON report (--benchmark_out=FILE
--benchmark_out_format=json, or --benchmark_format=json on stdout).

For every operation and order it writes micro_<op>_<order>.png: the time per
operation against the payload size, one line per container and dashed lines
for the floors, beside the same times as ratios to the PAL. For every order
of the sweep it writes micro_sweep_<order>.png: the time per operation
against the element count, one panel per payload size.

A case repeated (--benchmark_repetitions) is drawn at its median.

    /usr/bin/python3 tools/plot_micro.py RESULT.json... --out docs/img [--summary]
"""

import argparse
import json
import re
import statistics
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

CONTAINERS = ["pal", "vector", "list", "deque", "stable_vector", "devector"]
FLOORS = ["floor_links", "floor_memmove"]
OPERATIONS = ["insert", "delete"]
ORDERS = ["start", "rand", "end"]
SWEEP_ORDERS = ["start", "rand"]

BATCH = re.compile(r"^(?P<op>insert|delete)/(?P<order>start|rand|end)/(?P<container>[a-z_]+)/(?P<bytes>\d+)$")
SWEEP = re.compile(r"^sweep/insert_(?P<order>start|rand)/(?P<container>[a-z_]+)/(?P<bytes>\d+)/n:(?P<n>\d+)$")


def case_name(run_name):
    return run_name.removesuffix("/manual_time")


def load(path):
    """Per case: ns_per_op, the batch time in microseconds and, where the case
    was repeated, the coefficient of variation of its batch time."""
    report = json.loads(Path(path).read_text())
    runs, medians, cvs = {}, {}, {}
    for row in report["benchmarks"]:
        name = case_name(row["run_name"])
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
    return cases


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
    return {"linestyle": "--", "marker": None, "color": "grey" if container == "floor_links" else "black"} if (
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


def write_charts(cases, out_dir):
    """Writes every chart the report has data for; returns the files written."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    figures = [(f"micro_{op}_{order}.png", chart_operation, (op, order))
               for op in OPERATIONS for order in ORDERS if by_payload(cases, op, order)]
    figures += [(f"micro_sweep_{order}.png", chart_sweep, (order,)) for order in SWEEP_ORDERS if by_count(cases, order)]
    written = []
    for file_name, draw, args in figures:
        fig = draw(cases, *args)
        fig.savefig(out_dir / file_name, dpi=110)
        plt.close(fig)
        written.append(out_dir / file_name)
    return written


def summary(cases, min_batch_us=100.0):
    """Text lines: each PAL case as a ratio to its link floor, and the median
    cv over the repeated cases whose batch lasts longer than min_batch_us."""
    lines = []
    pal = [(m["op"], m["order"], int(m["bytes"]), m.string) for m in map(BATCH.match, cases) if m and m["container"] == "pal"]
    for op, order, size, name in sorted(pal, key=lambda p: (OPERATIONS.index(p[0]), ORDERS.index(p[1]), p[2])):
        floor = f"{op}/{order}/floor_links/{size}"
        if floor in cases:
            lines.append(f"{name}: {cases[name]['ns_per_op'] / cases[floor]['ns_per_op']:.3f} x floor_links")
    long_cvs = [c["cv"] for c in cases.values() if c["cv"] is not None and c["batch_us"] > min_batch_us]
    if long_cvs:
        lines.append(f"median cv over {len(long_cvs)} cases longer than {min_batch_us:g} us: "
                     f"{100 * statistics.median(long_cvs):.2f}% (largest {100 * max(long_cvs):.2f}%)")
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("reports", nargs="+", metavar="report", help="palbench_micro's JSON output; several are merged")
    parser.add_argument("--out", default="docs/img", help="folder for the PNG files (default: docs/img)")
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

"""The PNG charts of palbench_micro's reports, as the README and docs show
them.

For every operation and order, micro_<op>_<order>.png: the time per
operation against the payload size, one line per container and floor,
beside the same times as ratios to the PAL. For each operation of the
ratio family, micro_ratio_<op>.png: every container's ratio to the PAL,
measured interleaved at the single cases' element count, with its spread
across repetitions.

Every point is a case's median across its repetitions; a container's
point whose cv is above twice its panel's median cv (and 2 %) is circled. Each series has a marker, line style and
colour of its own (floors dashed, in greys), the legend sits outside the
data, and the caption names the machine and build of the runs.
"""

import sys
from pathlib import Path

from . import analysis, output, palette, reader, stats
from . import floors as floors_module

try:
    import matplotlib
except ModuleNotFoundError as missing:
    sys.exit(f"tools/results charts: no module named {missing.name!r} for {sys.executable}: install Debian's "
             "python3-matplotlib (tools/install-deps charts) and run it with /usr/bin/python3")

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib import ticker  # noqa: E402

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results charts docs/results/micro_batches.json docs/results/micro_ratio.json --out build/charts --summary

exit status: 0 the charts written; 2 an input it cannot read."""

DEFAULT_OUT = "micro_charts"
PANEL_RING = "cv above the panel's mark"
RING_NOTE = (f"Ringed: a container's point whose cv across repetitions is above twice its panel's median cv "
             f"(over {analysis.RING_MIN_POINTS} points or more), and at least {100 * stats.UNSTABLE_CV:g} %.")


def lists_of(cases, containers=None, floors=None):
    """The containers and floors to draw, in the harness's order."""
    if containers is None or floors is None:
        containers, floors = reader.derive_lists(cases)
    return list(containers), list(floors)


def _zip_sorted(points):
    return tuple(map(list, zip(*sorted(points))))


def by_payload(cases, op, order):
    """{container or floor: ([payload bytes], [median ns per operation])}."""
    series = {}
    for case in cases.values():
        if case.kind == "batch" and case.op == op and case.order == order and case.ns_per_op() is not None:
            series.setdefault(case.container, []).append((case.bytes, case.ns_per_op()))
    return {c: _zip_sorted(points) for c, points in series.items()}


def noisy(cases, floors=()):
    """The threshold analysis.ring_threshold sets over the cases' cvs, and
    the cases of a container (floors are bounds, never ringed) above it."""
    kept = [c for c in cases if c.time() is not None and c.container not in floors]
    threshold = analysis.ring_threshold([c.time().cv() for c in kept])
    return threshold, [c for c in kept if (c.time().cv() or 0) > threshold]


def unstable_points(cases, op, order, floors=()):
    """(threshold, [(container, bytes)]) of the batch cases whose cv passes
    the chart's ring threshold."""
    threshold, found = noisy([c for c in cases.values() if c.kind == "batch" and c.op == op and c.order == order],
                             floors)
    return threshold, [(c.container, c.bytes) for c in found]


def relative_to(series, pal):
    """The same series as ratios to the PAL's time, size by size
    (analysis.relative_to)."""
    ratios = analysis.relative_to({c: dict(zip(sizes, times)) for c, (sizes, times) in series.items()}, pal)
    return {c: _zip_sorted(points.items()) for c, points in ratios.items()}


def ratio_series(cases, op, order):
    """{container: ([payload bytes], [median ratio to the PAL], [the 95 %
    Interval of that median], [its cv, or None])} from the ratio family."""
    series = {}
    for case in cases.values():
        if case.kind != "ratio" or case.op != op or case.order != order or not case.at_batch_count():
            continue
        for container in case.ratio_containers():
            m = case.over_pal(container)
            series.setdefault(container, []).append((case.bytes, m.median(), analysis.median_interval(m), m.cv()))
    return {c: _zip_sorted(points) for c, points in series.items()}


def style(name, containers, floors):
    """Marker, line and colour of a series: its own among all drawn."""
    look = palette.look(name, containers, floors)
    marker, line = look["matplotlib"]
    if look["floor"]:
        return {"linestyle": line, "marker": marker, "color": look["colour"], "markersize": 6, "linewidth": 1.3}
    return {"linestyle": line, "marker": marker, "color": look["colour"], "markersize": 5,
            "markerfacecolor": look["colour"] if look["filled"] else "none", "linewidth": 1.2}


def draw_lines(ax, series, containers, floors, unstable=(), threshold=stats.UNSTABLE_CV, label=None):
    for name in reader.ordered(series, containers, floors):
        sizes, values = series[name][:2]
        ax.plot(sizes, values, label=name, **style(name, containers, floors))
    ring(ax, [(x, y) for name in series for x, y in zip(*series[name][:2]) if (name, x) in unstable], threshold,
         label)


def ring(ax, points, threshold, label=None):
    """Red rings around the noisy points [(x, y)]."""
    if points:
        xs, ys = zip(*points)
        ax.plot(xs, ys, linestyle="none", marker="o", markersize=11, markerfacecolor="none",
                markeredgecolor=palette.RING_COLOUR, markeredgewidth=1.2,
                label=label or f"cv > {100 * threshold:.2g} %")


def ring_note(threshold):
    return f"ringed: cv > {100 * threshold:.2g} %"


def outside_legend(fig, ax):
    """The legend of ax, right of every panel of the figure."""
    handles, labels = ax.get_legend_handles_labels()
    if handles:
        fig.legend(handles, labels, loc="center left", bbox_to_anchor=(1.0, 0.5), fontsize="small", frameon=False)


def caption(runs):
    """Who measured it: one line per distinct machine and build of the runs."""
    lines = []
    for run in runs:
        line = f"{run.machine()}; {run.build()}"
        if line not in lines:
            lines.append(line)
    return "\n".join(lines)


def _ops_per_batch(cases, op, order):
    n = reader.ops_per_batch(cases, lambda c: c.op == op and c.order == order)
    return "" if n is None else f", {n:,} operations per batch"


def whole_log_ticks(fig):
    """Every log axis of fig ticked at 1, 2 and 5 times the powers of ten,
    each labelled with its whole value."""
    for ax in fig.axes:
        for axis, scale in ((ax.xaxis, ax.get_xscale()), (ax.yaxis, ax.get_yscale())):
            if scale == "log":
                axis.set_major_locator(ticker.LogLocator(base=10, subs=(1, 2, 5)))
                axis.set_major_formatter(ticker.FuncFormatter(lambda v, _: palette.tick_label(v)))
                axis.set_minor_formatter(ticker.NullFormatter())


def finish(fig, runs, note):
    whole_log_ticks(fig)
    text = caption(runs)
    fig.text(0.0, -0.01, f"{note}\n{text}" if text else note, ha="left", va="top", fontsize="small")


def chart_operation(cases, op, order, runs=(), containers=None, floors=None):
    """The figure for one operation and order: time, and ratio to the PAL."""
    containers, floors = lists_of(cases, containers, floors)
    series = by_payload(cases, op, order)
    threshold, unstable = unstable_points(cases, op, order, floors)
    unstable = set(unstable)
    fig, (time_ax, ratio_ax) = plt.subplots(1, 2, figsize=(13, 4.8), layout="constrained")
    draw_lines(time_ax, series, containers, floors, unstable, threshold)
    time_ax.set(yscale="log", xlabel="payload bytes", ylabel="ns per operation (median)",
                title=f"{op} at {order}: time per operation{_ops_per_batch(cases, op, order)}")
    draw_lines(ratio_ax, relative_to(series, containers[0]) if containers else {}, containers, floors, unstable,
               threshold)
    ratio_ax.set(yscale="log", xlabel="payload bytes", ylabel="time / PAL time",
                 title=f"{op} at {order}: ratio to the PAL (above 1: slower than the PAL)")
    for ax in (time_ax, ratio_ax):
        ax.grid(True, which="both", alpha=0.3)
    outside_legend(fig, time_ax)
    if order == "end":
        note = "Medians across repetitions; no floors at the end, where no layout moves an element."
    elif any(name in floors for name in series):
        note = "Medians across repetitions; floors dashed."
    else:
        note = "Medians across repetitions."
    finish(fig, runs, f"{note} {RING_NOTE}")
    return fig


def chart_ratios(cases, op, runs=(), containers=None, floors=None):
    """The ratio family for one operation: each container's median time over
    the PAL's in the same rounds, one panel per order, with the 95 % interval
    of each median as error bars and unstable ratios circled."""
    containers, floors = lists_of(cases, containers, floors)
    orders = reader.words_in_order([c for c in cases.values() if c.kind == "ratio" and c.op == op], "order")
    fig, axes = plt.subplots(1, len(orders), figsize=(5 * len(orders) + 2, 4.8), layout="constrained", sharey=True,
                             squeeze=False)
    axes = list(axes[0])
    for ax, order in zip(axes, orders):
        series = ratio_series(cases, op, order)
        for name in reader.ordered(series, containers, floors):
            sizes, ratios, intervals, cvs = series[name]
            errors = [[r - i.low if i.known else 0.0 for r, i in zip(ratios, intervals)],
                      [i.high - r if i.known else 0.0 for r, i in zip(ratios, intervals)]]
            ax.errorbar(sizes, ratios, yerr=errors, label=name, capsize=3, **style(name, containers, floors))
        threshold = analysis.ring_threshold([cv for name, s in series.items() if name not in floors for cv in s[3]])
        ring(ax, [(x, y) for name, s in series.items() if name not in floors
                  for x, y, cv in zip(s[0], s[1], s[3]) if (cv or 0) > threshold], threshold, PANEL_RING)
        ax.set(yscale="log", xlabel="payload bytes", title=f"{op} at {order}; {ring_note(threshold)}")
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("time / PAL time, interleaved")
    outside_legend(fig, max(axes, key=lambda ax: len(ax.get_legend_handles_labels()[0])))
    fig.suptitle(f"{op}: ratio to the PAL, batches interleaved round by round")
    finish(fig, runs, f"Medians across repetitions; bars: the 95 % interval of each median. {RING_NOTE}")
    return fig


def write_charts(cases, out_dir, runs=(), containers=None, floors=None):
    """Writes every chart the cases have data for; returns the files written."""
    containers, floors = lists_of(cases, containers, floors)
    out_dir = Path(out_dir)
    batches = [c for c in cases.values() if c.kind == "batch"]
    figures = [(f"micro_{op}_{order}.png", chart_operation, (op, order))
               for op in reader.words_in_order(batches, "op")
               for order in reader.words_in_order(batches, "order") if by_payload(cases, op, order)]
    ratios = [c for c in cases.values() if c.kind == "ratio" and c.at_batch_count()]
    figures += [(f"micro_ratio_{op}.png", chart_ratios, (op,)) for op in reader.words_in_order(ratios, "op")]
    inputs = [run.path for run in runs]
    for file_name, _, _ in figures:
        output.target(out_dir / file_name, inputs)  # every target refused before any is written
    written = []
    for file_name, draw, args in figures:
        fig = draw(cases, *args, runs=runs, containers=containers, floors=floors)
        try:
            with output.replacing(out_dir / file_name, inputs) as temporary:
                fig.savefig(temporary, dpi=110, bbox_inches="tight", format="png")
        finally:
            plt.close(fig)
        written.append(out_dir / file_name)
    return written


def summary(runs, cases, min_batch_us=stats.MIN_BATCH_US):
    """Text lines: which reports the charts rest on; the floors judged as
    `tools/results floors` judges them (the ratio family's interleaved
    rounds, with intervals: single cases are timed minutes apart and say
    nothing of a floor), with the PAL over its link floor in each ratio
    case; and the median cv over the repeated cases longer than min_batch_us."""
    owner = {}
    for run in runs:
        for name in run.cases:
            owner[name] = run.path.name  # as reader.merge takes a case: from the last run that has it
    kinds = {}
    for name, case in cases.items():
        kinds.setdefault(case.kind, set()).add(owner[name])
    lines = ["rests on: " + "; ".join(f"{kind} cases from {', '.join(sorted(kinds[kind]))}"
                                      for kind in ("batch", "ratio") if kind in kinds)]
    ratio_runs = [r for r in runs if any(c.kind == "ratio" for c in r.cases.values())]
    if not ratio_runs:
        lines.append("floors: not judged, no ratio family among the reports (single cases are timed apart)")
    else:
        try:
            judged = floors_module.judge(ratio_runs)
        except reader.ReadError as e:
            lines.append(f"floors: not judged: {e}")
        else:
            for run, found in judged:
                for r in found:
                    if r.container == run.pal and r.judged:  # the PAL over the floor that bounds it
                        lines.append(f"{r.case.name}: {r.container} / {r.floor} = {r.ratio.estimate:.3f}, "
                                     f"95 % interval [{r.ratio.low:.3f}, {r.ratio.high:.3f}]")
            lines += [floors_module.line(run, r) for run, found in judged for r in found if r.below]
            lines.append(floors_module.summary(judged))
    median_cv, largest, n = stats.precision(cases, min_batch_us)
    if n:
        lines.append(f"median cv over {n} cases longer than {min_batch_us:g} us: "
                     f"{100 * median_cv:.2f}% (largest {100 * largest:.2f}%)")
    return lines


def add_arguments(parser):
    parser.add_argument("reports", nargs="+", metavar="RUN.json", help="palbench_micro's JSON reports; merged, "
                        "a case in several taken from the last")
    parser.add_argument("--out", default=DEFAULT_OUT, help=f"folder for the PNG files (default: ./{DEFAULT_OUT})")
    parser.add_argument("--summary", action="store_true",
                        help="print the reports the charts rest on, the floors judged as `floors` judges them and "
                             "the median cv")


def run(args):
    runs = reader.read_reports(args.reports)
    cases, _ = reader.merge(runs)
    containers, floors = reader.merged_lists(runs)
    written = write_charts(cases, args.out, runs, containers, floors)
    if not written:
        raise reader.ReadError(f"{', '.join(map(str, args.reports))}: no case to draw a chart of")
    for path in written:
        print(path)
    if args.summary:
        print("\n".join(summary(runs, cases)))
    return 0

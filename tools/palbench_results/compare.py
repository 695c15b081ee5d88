"""The change of every case between two palbench_micro runs, with a 95 %
interval and a verdict: faster, slower, unchanged or unstable.

    tools/results compare BEFORE AFTER [--threshold PCT] [--html FILE] [--all] [--allow-missing]

BEFORE and AFTER are JSON reports, or names of baselines saved with
`tools/results baseline save`. Every single case's ns per operation is
compared, and in the ratio family every container's ns per operation and
its ratio to the PAL. A change is called only when its whole interval lies
beyond the threshold (default 2 %); one whose interval lies within it is
unchanged; any other cannot be told from the noise and is unstable.

Where the runs hold several processes (tools/results run) every interval
is two-level, over the processes and then their rounds. Two runs made apart
cannot tell a drift of the host from a change of the code, however many
processes each holds: tools/results ab runs two builds in turn for that.

Exit status: 1 when any time per operation is slower beyond the threshold,
0 otherwise, 2 on input it cannot read, and 2 when a case or figure is in
one run only (each is listed), unless --allow-missing is given. A ratio to
the PAL that rises (the PAL got faster, or the container slower) is shown,
not counted: its own times tell which. Two counts reports (tools/results counts) are compared by
their counts instead.
"""

import math
import sys
from pathlib import Path

from . import analysis, baseline, counts_gate, inputs, output, pagekit, reader, stats, verdicts
from .verdicts import percent

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results baseline save before batches.json
  tools/results compare before after.json --html build/compare.html

exit status: 0 no time per operation slower beyond the threshold; 1 one or more slower (for two counts
reports: the counts gate fails); 2 an input it cannot read, runs that share no case, or a case or
figure in one run only (unless --allow-missing)."""

DEFAULT_THRESHOLD_PCT = 2.0


def resolve(argument):
    """The file a BEFORE or AFTER argument names: a file, else a baseline."""
    path = Path(argument)
    try:
        if path.exists():
            return path
    except OSError as e:
        raise reader.ReadError(f"{argument}: cannot read it: {e.strerror}") from None
    saved = baseline.find(argument)
    if saved:
        return saved
    raise reader.ReadError(f"{argument}: no such file, and no baseline of that name in {baseline.folder()}")


def _figures(case, pal):
    """(counter, label, whether it is a time) of every figure of a case."""
    if case.kind != "ratio":
        return [(case.time_key(), "ns/op", True)]
    containers = case.ratio_containers()
    return ([(case.time_key(c), f"{c} ns/op", True) for c in containers]
            + [(case.over_pal_key(c), f"{c} / PAL", False) for c in containers if c != pal])


def compare_runs(before, after, threshold_pct=DEFAULT_THRESHOLD_PCT):
    """One row per compared figure: dicts with case, figure, before, after,
    change (an Interval of after / before), verdict and whether the figure
    is a time (which alone sets the exit status); then a line for each case
    or figure that one run has and the other lacks."""
    rows, missing = [], []
    for name in after.cases.keys() - before.cases.keys():
        missing.append(f"{name}: only in AFTER")
    for name, old in before.cases.items():
        new = after.cases.get(name)
        if new is None:
            missing.append(f"{name}: only in BEFORE")
            continue
        figures = _figures(old, before.pal)
        labels = {label for _, label, _ in figures}
        missing += [f"{name} {label}: only in AFTER" for _, label, _ in _figures(new, after.pal) if label not in labels]
        for key, label, is_time in figures:
            a, b = old.metrics.get(key), new.metrics.get(key)
            if a is None or b is None or a.median() is None or b.median() is None:
                missing.append(f"{name} {label}: only in {'AFTER' if a is None or a.median() is None else 'BEFORE'}")
                continue
            change = stats.ratio_of_medians(b, a)
            # Runs of several processes: one whose processes fall into modes is not called (see ab).
            found = stats.modes_of(stats.process_groups(a), stats.process_groups(b))
            rows.append({"case": name, "figure": label, "before": a.median(), "after": b.median(), "change": change,
                         "verdict": verdicts.UNSTABLE.word if found else verdicts.verdict(change, threshold_pct),
                         "time": is_time, "cv_before": a.cv(), "cv_after": b.cv(), "modes": found})
    return rows, sorted(missing)


def geometric_mean(rows):
    """The geometric mean of after / before over the times per operation, or None."""
    changes = [r["change"].estimate for r in rows if r["time"] and r["change"].estimate > 0]
    return math.exp(sum(map(math.log, changes)) / len(changes)) if changes else None


def headline(rows, threshold_pct):
    """The verdict in one line, with the exit status it gives."""
    code = verdicts.status(rows)
    failed = len(verdicts.failed(rows))
    if code:
        return code, (f"{failed} time{'' if failed == 1 else 's'} per operation slower beyond {threshold_pct:g} %: "
                      f"exit status {code}")
    return code, f"no time per operation slower beyond {threshold_pct:g} %: exit status {code}"


def run_compare(before_path, after_path, threshold_pct, show_all=False, html=None, allow_missing=False, out=None,
                err=None):
    out, err = out or sys.stdout, err or sys.stderr
    before_path, after_path = resolve(before_path), resolve(after_path)
    before, after = inputs.load(before_path), inputs.load(after_path)
    counts_before, counts_after = inputs.is_counts(before), inputs.is_counts(after)
    if counts_before != counts_after:
        raise reader.ReadError(f"cannot compare a counts report with a timing report: "
                               f"{(before_path if counts_before else after_path)} holds counts")
    if counts_before:
        limit = counts_gate.THRESHOLD_PCT if threshold_pct is None else threshold_pct  # the gate's own, by default
        return counts_gate.compare_counts(before, after, limit)[1]
    if threshold_pct is None:
        threshold_pct = DEFAULT_THRESHOLD_PCT
    for warning in analysis.differences([before, after]):
        print(f"warning: {warning}", file=err)
    if html is not None:
        output.target(html, [before_path, after_path])
    rows, missing = compare_runs(before, after, threshold_pct)
    if not rows:
        raise reader.ReadError(f"{before_path} and {after_path} share no case to compare")
    print(f"before: {before_path} ({before.machine()}; {before.build()})", file=out)
    print(f"after:  {after_path} ({after.machine()}; {after.build()})", file=out)
    print(f"note: {APART}", file=out)
    for r in rows:
        if show_all or r["verdict"] != verdicts.UNCHANGED.word:
            print(verdicts.row_text(r), file=out)
    for line in missing:
        print(f"missing   {line}", file=out)
    print(f"{len(rows)} figures compared (threshold {threshold_pct:g} %, 95 % intervals): "
          + verdicts.tally_text(rows) + (f"; {len(missing)} in one run only" if missing else ""), file=out)
    mean = geometric_mean(rows)
    if mean is not None:
        print(f"geometric mean of after / before over {sum(r['time'] for r in rows)} times per operation: "
              f"{percent(mean - 1)}", file=out)
    code, line = headline(rows, threshold_pct)
    print(line, file=out)
    if html is not None:
        write_html(html, before, after, rows, threshold_pct)
    if missing and not allow_missing:
        print(f"tools/results compare: {len(missing)} cases or figures in one run only, so the runs cannot be "
              "told alike (--allow-missing compares what both hold)", file=err)
        return 2
    return code


# The chart's first choice shows the figures that changed or cannot be told
# from noise, at most this many, the most concerning first; its other
# choices show every one of a verdict, and every one not unchanged.
CHART_ROWS = 40
# A bar's height in the chart, in px, and the tallest a chart is drawn
# (a canvas is limited in size): past it the bars get thinner.
BAR_PX = 20
MOST_CHART_PX = 24000


def _label(r):
    return f"{r['case']} {r['figure']}"


def _bars(rows, threshold_pct, title, label):
    series = []
    for verdict, look in verdicts.VERDICTS.items():
        mine = [r for r in rows if r["verdict"] == verdict]
        if not mine:
            continue
        series.append({"name": verdict, "colour": look.colour, "x": [_label(r) for r in mine],
                       "y": [100 * (r["change"].estimate - 1) for r in mine],
                       "low": [100 * (r["change"].low - 1) if r["change"].known else None for r in mine],
                       "high": [100 * (r["change"].high - 1) if r["change"].known else None for r in mine],
                       "tips": [f"{_label(r)}\n{verdict}: {percent(r['change'].estimate - 1)}"
                                + (f" [{percent(r['change'].low - 1)}, {percent(r['change'].high - 1)}]"
                                   if r["change"].known else "") for r in mine]})
    values = [v for s in series for v in s["y"] + s["low"] + s["high"] if v is not None] + [-threshold_pct,
                                                                                            threshold_pct]
    value_axis = {**pagekit.axis("change after / before, % (bars: 95 % interval)", values)}
    return {"title": title, "label": label, "bars": True, "series": series, "marks": [-threshold_pct, threshold_pct],
            "height": min(120 + BAR_PX * len(rows), MOST_CHART_PX), "x": value_axis,
            "y": {"title": "", "categories": [_label(r) for r in rows]}}


def change_chart(rows, threshold_pct):
    """A bar per figure that is not unchanged, with its 95 % interval,
    between the threshold's marks: (the figures of the first choice, the
    choices), the first the most concerning CHART_ROWS, slower first and by
    size, then every figure of each verdict, then every changed figure."""
    changed = [r for r in verdicts.by_concern(rows) if r["verdict"] != verdicts.UNCHANGED.word]
    shown = changed[:CHART_ROWS]
    marks = f"; dotted: the threshold of ±{threshold_pct:g} %"
    first = ((f"The first {len(shown)} of the {len(changed)}" if len(changed) > len(shown) else f"The {len(shown)}")
             + " figures not unchanged, slower first, each verdict's largest change first" + marks)
    choices = [_bars(shown, threshold_pct, first, f"the {len(shown)} of most concern")]
    if len(changed) > len(shown):
        for verdict in verdicts.VERDICTS:
            mine = [r for r in changed if r["verdict"] == verdict]
            if mine:
                choices.append(_bars(mine, threshold_pct, f"Every {verdict} figure, {len(mine)}, the largest change "
                                                          "first" + marks, f"every {verdict} figure ({len(mine)})"))
        choices.append(_bars(changed, threshold_pct, f"Every figure not unchanged, {len(changed)}" + marks,
                             f"every figure not unchanged ({len(changed)})"))
    return shown, choices


# What two runs made apart cannot tell, on the console and atop the page.
APART = ("Runs made apart cannot tell a drift of the host from a change of the code; tools/results ab runs the two "
         "builds in turn")


def write_html(out, before, after, rows, threshold_pct, made_by="tools/results compare", paired=None):
    """The page of a comparison: rows as compare_runs makes them (ab's, put
    in the same words, too). paired, for builds run in turn: {"old": exe,
    "new": exe, "seed": seed}, so that the page names both executables and
    the seed and drops the warning about runs made apart. Every warning
    that changes how the page reads comes before its tables."""
    code, line = headline(rows, threshold_pct)
    mean = geometric_mean(rows)
    summary = (f'<p class="headline{" bad" if code else ""}">{pagekit.esc(line)}</p>'
               f'<p>{pagekit.esc(verdicts.tally_text(rows))} of {len(rows)} figures '
               f"(threshold {threshold_pct:g} %, 95 % intervals)"
               + (f"; geometric mean of after / before over {sum(r['time'] for r in rows)} times per operation: "
                  f"<b>{pagekit.esc(percent(mean - 1))}</b>" if mean is not None else "") + ".</p>")
    shown, chart = change_chart(rows, threshold_pct)
    figures = [("change", chart)] if shown else []
    ordered = verdicts.by_concern(rows)
    ranked = sorted(verdicts.VERDICTS, key=lambda v: verdicts.VERDICTS[v].rank)
    table = pagekit.html_table(
        "comparison", ["case", "figure", "verdict", "change %", "95 % low %", "95 % high %", "before", "after",
                       "cv before %", "cv after %", "interval"],
        [[r["case"], r["figure"], r["verdict"], round(100 * (r["change"].estimate - 1), 3),
          round(100 * (r["change"].low - 1), 3) if r["change"].known else None,
          round(100 * (r["change"].high - 1), 3) if r["change"].known else None, r["before"], r["after"],
          pagekit.percent(r["cv_before"]), pagekit.percent(r["cv_after"]), r["change"].method] for r in ordered],
        [r["verdict"] for r in ordered],
        f'<p class="note">{pagekit.esc(", then ".join(ranked).capitalize())}; within each the largest change '
        "first. Click a heading to sort.</p>")
    warned = pagekit.warnings_of([before, after]) + ([] if paired else [APART + "."])
    sections = [(None, summary + pagekit.warning_lines(warned)),
                ("What changed", pagekit.chart("change", chart) if shown else "<p>Every figure is unchanged.</p>"),
                ("Every figure", table), ("Runs", pagekit.runs_section([before, after], warned=False))]
    if paired:
        title = f"palbench_micro: {paired['old']} against {paired['new']}"
        intro = (f'<p class="note">Made by {pagekit.esc(made_by)}, the two builds run in turn: OLD '
                 f"{pagekit.esc(executable(paired['old'], before))}; NEW {pagekit.esc(executable(paired['new'], after))}"
                 f"; seed {pagekit.esc(paired['seed'])} (--seed {pagekit.esc(paired['seed'])} draws the same "
                 "schedule and layouts again).</p>")
    else:
        title = f"palbench_micro: {before.short_name()} against {after.short_name()}"
        intro = (f'<p class="note">Made by {pagekit.esc(made_by)}; BEFORE {pagekit.esc(before.path)}, AFTER '
                 f"{pagekit.esc(after.path)}.</p>")
    text = pagekit.page(title, intro, sections, figures, pagekit.chart_script(out, False, figures))
    output.write_text(out, text, [before.path, after.path])


def executable(path, run):
    """An executable as a page names it: its path and its digest."""
    digest = run.context.get(reader.EXECUTABLE_DIGEST_KEY)
    return f"{path}, " + (f"sha256 {digest}" if digest else "no digest of the executable")


def add_arguments(parser):
    parser.add_argument("before", metavar="BEFORE", help="a JSON report, or a baseline's name")
    parser.add_argument("after", metavar="AFTER", help="a JSON report, or a baseline's name")
    parser.add_argument("--threshold", type=float, metavar="PCT",
                        help=f"the noise threshold in percent (default {DEFAULT_THRESHOLD_PCT:g} for times, "
                             "the counts gate's own for counts)")
    parser.add_argument("--html", metavar="FILE", help="also write the comparison as a page")
    parser.add_argument("--all", action="store_true", help="print unchanged figures too")
    parser.add_argument("--allow-missing", action="store_true",
                        help="compare what both runs hold, when one lacks cases or figures the other has")


def check_threshold(threshold_pct):
    """ReadError unless a time's threshold is a finite percentage from 0 to
    below 100: NaN would call nothing, infinity everything unchanged, and
    from 100 on nothing could be faster."""
    if not 0 <= threshold_pct < 100:  # NaN fails it too
        raise reader.ReadError(f"--threshold {threshold_pct:g}: a threshold is a percentage from 0 to below 100")


def run(args):
    if args.threshold is not None:
        check_threshold(args.threshold)
    return run_compare(args.before, args.after, args.threshold, args.all, args.html, args.allow_missing)

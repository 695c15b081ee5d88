"""The report page's data, analysed, for report.py to render: the runs
pooled and grouped into views (a machine's runs of one word size), and for
each view its cases, roles, decision rows, the answer for a mix, the
charts' points and the rows of the table of every case. Nothing here is
HTML; nothing in report.py is arithmetic on the runs.
"""

from dataclasses import dataclass, field

from . import analysis, mixes, reader, stats, verdicts
from .counts_report import METRIC_LABELS
from .pagekit import percent

# The counts per operation the table of every case and the charts' tips
# show beside the times: (counter, column).
COUNT_COLUMNS = [(metric, f"{label}/op") for metric, label in METRIC_LABELS]


@dataclass(frozen=True)
class Point:
    """A chart's point: a median at x with its 95 % interval (unknown for a
    point made of medians alone), the spread and repetitions behind it,
    every repetition's value, and the counts shown beside it."""

    x: float
    median: float
    interval: stats.Interval
    cv: float = None
    repetitions: int = None
    samples: tuple = ()
    extra: tuple = ()


def point(x, metric, extra=()):
    return Point(x, metric.median(), analysis.median_interval(metric), metric.cv(), metric.repetitions,
                 tuple(metric.samples), tuple(extra))


@dataclass
class Chart:
    """One chart's series, analysed. kind: "time" (the single cases by
    payload), "ratio" (the interleaved ratios to the PAL by payload),
    "single-ratio" (the single cases' medians over the PAL's, no
    intervals) or "counts" (the ratio family's times by element count, at
    one payload, `bytes`). series: {name: [Point]} in the harness's order,
    each by x; threshold: the cv above which a point is ringed (None where
    nothing is), ringed: {name: [index of each ringed point]}."""

    kind: str
    op: str
    order: str
    series: dict
    bytes: int = None
    threshold: float = None
    ringed: dict = field(default_factory=dict)


def _chart(kind, op, order, by_name, roles, size=None):
    """A Chart of {name: [Point]}: its series in order, its rings."""
    series = {name: sorted(by_name[name], key=lambda p: p.x)
              for name in reader.ordered(by_name, roles.containers, roles.floors)}
    drawn = {name: points for name, points in series.items() if name not in roles.floors}
    threshold = analysis.ring_threshold([p.cv for points in drawn.values() for p in points])
    ringed = {name: [k for k, p in enumerate(points) if p.cv is not None and p.cv > threshold]
              for name, points in drawn.items()}
    return Chart(kind, op, order, series, size, threshold, {name: ks for name, ks in ringed.items() if ks})


def _counts_extra(counts, case):
    return tuple(counts.get(case.name, {}).get(k) for k, _ in COUNT_COLUMNS) if counts else ()


def charts(cases, roles, counts=None):
    """Every chart of a view: [(section, op, order, [Chart])], a section
    holding one chart, or ("counts") one per payload."""
    batch = [c for c in cases.values() if c.kind == "batch" and c.time() is not None]
    every_ratio = [c for c in cases.values() if c.kind == "ratio"]
    ratio = [c for c in every_ratio if c.at_batch_count()]
    out = []
    ops = reader.words_in_order(batch + ratio, "op")
    orders = reader.words_in_order(batch + ratio, "order")
    for op in ops:
        for order in orders:
            here = [c for c in batch if c.op == op and c.order == order]
            if here:
                by_name = {}
                for c in here:
                    by_name.setdefault(c.container, []).append(point(c.bytes, c.time(), _counts_extra(counts, c)))
                out.append(("time", op, order, [_chart("time", op, order, by_name, roles)]))
            interleaved = [c for c in ratio if c.op == op and c.order == order]
            if interleaved:
                by_name = {}
                for c in interleaved:
                    for name in c.ratio_containers():
                        by_name.setdefault(name, []).append(point(c.bytes, c.over_pal(name)))
                out.append(("ratio", op, order, [_chart("ratio", op, order, by_name, roles)]))
            elif here and roles.pal:
                out.append(("ratio", op, order, [_ratio_from_single(op, order, here, roles)]))
    return out + _by_count(every_ratio, roles)


def _by_count(ratio, roles):
    """Each entry's time by element count, for every operation and order
    whose ratio cases were run at two counts or more: a chart per payload."""
    out = []
    for op in reader.words_in_order(ratio, "op"):
        for order in reader.words_in_order(ratio, "order"):
            here = [c for c in ratio if c.op == op and c.order == order]
            mine_charts = []
            for size in reader.words_in_order(here, "bytes"):
                mine = [c for c in here if c.bytes == size]
                if len({c.n for c in mine}) < 2:
                    continue
                by_name = {}
                for c in mine:
                    for entry in c.time_entries():
                        by_name.setdefault(entry, []).append(point(c.n, c.time(entry)))
                mine_charts.append(_chart("counts", op, order, by_name, roles, size))
            if mine_charts:
                out.append(("counts", op, order, mine_charts))
    return out


def _ratio_from_single(op, order, here, roles):
    """The single cases' medians over the PAL's at each payload: no
    interval, the cases were not timed together."""
    times = {}
    for c in here:
        times.setdefault(c.container, {})[c.bytes] = c.ns_per_op()
    by_name = {name: [Point(x, y, stats.Interval(y)) for x, y in points.items()]
               for name, points in analysis.relative_to(times, roles.pal).items()}
    series = {name: sorted(by_name[name], key=lambda p: p.x)
              for name in reader.ordered(by_name, roles.containers, roles.floors)}
    return Chart("single-ratio", op, order, series)


def family(case):
    """A case's family as the table of every case filters by it: its
    operation and order, after its kind where that is not a batch's."""
    return f"{case.op}/{case.order}" if case.kind == "batch" else f"{case.kind}/{case.op}/{case.order}"


def case_rows(cases, counts=None):
    """Every case, a row per container of the ratio family: dicts of cells."""
    rows = []
    for case in cases.values():
        entries = ([(case.container, case.time(), None)] if case.kind != "ratio" else
                   [(c, case.time(c), case.over_pal(c))
                    for c in case.ratio_containers()])
        for container, time, ratio in entries:
            if time is None:
                continue
            spread = (ratio or time).cv()
            groups = stats.process_groups(time) if time.samples else []
            split = stats.variance_split(groups)
            row = {"case": case.name, "family": family(case), "container": container,
                   "bytes": case.bytes, "n": case.n, "ns/op": time.median(),
                   "/ PAL": ratio.median() if ratio else None, "cv %": percent(spread),
                   "repetitions": time.repetitions, "processes": len(groups) or None,
                   "between processes %": percent(split.between) if split else None,
                   "within a process %": percent(split.within) if split else None,
                   # A column named by the verdict, which also styles the case's row.
                   verdicts.UNSTABLE.word: verdicts.UNSTABLE.word if stats.unstable(spread) else ""}
            if counts is not None:
                found = counts.get(case.name, {}) if case.kind != "ratio" else {}
                row.update({label: found.get(key) for key, label in COUNT_COLUMNS})
            rows.append(row)
    return rows


def owners(runs):
    """{case name: the paths of the reports that measured it}: of several
    runs pooled into one, each report that holds the case."""
    found = {}
    for run in runs:
        for name in run.cases:
            found.setdefault(name, []).append(run.path)
    return found


# Where a decision row's figures come from, in the order the page says it.
SOURCES = ("interleaved rounds", "single cases")


def resting(rows, owner):
    """What the decision rows (but the exact ones) rest on: [(source, how
    many cells, the names of the reports)], for each source that has one."""
    rows = [r for r in rows if not r.get("exact")]
    found = []
    for source in SOURCES:
        mine = [r for r in rows if r["source"] == source]
        if mine:
            files = sorted({path.name for r in mine for name in r["cases"] for path in owner[name]})
            found.append((source, len(mine), files))
    return found


@dataclass
class View:
    """One decision view of the page: a machine's runs of one word size,
    and what the page shows of them."""

    runs: list  # pooled
    machine: int  # its machine's number, from 1
    machines: int  # how many machines the page holds
    bits: int
    word_sizes: int  # how many word sizes its machine's runs hold
    cases: dict
    replaced: dict
    roles: reader.Roles
    decided: list
    tallies: dict  # analysis.word_size_marks of its machine's word sizes
    mixed: dict  # mixes.decide's row, or None
    resting: list
    charts: list
    rows: list


@dataclass
class Page:
    runs: list  # as given
    pooled: list
    views: list
    replaced: dict  # over every view
    counts: dict = None  # the counts report shown beside the times


def page(runs, counts=None, mix=None):
    """Reports of one machine and build pooled, their processes one
    measurement's; of one machine and several builds, a case taken from the
    run named after, and counted; every machine, and every word size of a
    machine, a view of its own, a word size's rows marked where another's
    winner differs. mix, as (terms, bytes) of mixes.parse, is answered in
    each view (MixError where a term cannot be)."""
    pooled = reader.pool(runs)
    machines = reader.by_machine(pooled)
    count_cases = counts["cases"] if counts else None
    views = []
    for number, group in enumerate(machines, 1):
        words = reader.by_word_size(group)
        made = [analysis.decide_runs(w) for w in words] if len(words) > 1 else [None] * len(words)
        tallies = analysis.word_size_marks([(w[0].word_bits, d) for w, d in zip(words, made)]) if made[0] else {}
        for mine, decided in zip(words, made):
            given = {p for r in mine for p in (r.sources or [r.path])}
            cases, replaced = reader.merge(mine)
            roles = reader.roles(mine)
            if decided is None:
                decided = analysis.decisions(cases, roles)
            views.append(View(
                runs=mine, machine=number, machines=len(machines), bits=mine[0].word_bits, word_sizes=len(words),
                cases=cases, replaced=replaced, roles=roles, decided=decided, tallies=tallies,
                mixed=mixes.decide(cases, roles, *mix) if mix else None,
                resting=resting(decided, owners([r for r in runs if r.path in given])),
                charts=charts(cases, roles, count_cases), rows=case_rows(cases, count_cases)))
    replaced = {}
    for view in views:
        replaced.update(view.replaced)
    return Page(runs, pooled, views, replaced, counts)

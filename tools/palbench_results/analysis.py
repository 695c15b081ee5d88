"""What the report page shows, apart from how it is drawn: the decision for
each operation, order and payload among the containers a user can adopt,
how far the PAL, the vector and the list are behind the winner, what the
reference layouts and the floors allow, and the 95 % interval of a median;
and what the pages say of the runs: the machines and builds they do not
share, and how busy their host was.
"""

from dataclasses import dataclass, field

from . import reader, stats

def _unit_like(metric):
    """A Metric of 1.0 in each repetition of metric (or its aggregates),
    tagged with the same processes and layouts, so that a ratio to it keeps
    the levels the repetitions came from."""
    if metric.samples:
        return reader.Metric(samples=[1.0] * len(metric.samples), processes=list(metric.processes),
                             layouts=list(metric.layouts))
    return reader.Metric(aggregates={"median": 1.0, "cv": 0.0, "repetitions": metric.repetitions})


def median_interval(metric):
    """The Interval of a metric's median: its ratio to 1 in every repetition."""
    return stats.ratio_of_medians(metric, _unit_like(metric), paired=True)


def ratio(value, by):
    """value / by, or None where either is missing or by is 0."""
    return value / by if value is not None and by else None


def relative_to(series, pal):
    """Every series divided, point by point, by the PAL's value at the same
    x: {name: {x: value}} to {name: {x: value / the PAL's}}, so that a
    container slower than the PAL reads above 1. Points where the PAL has no
    value are left out, and a series left with none."""
    base = series.get(pal, {})
    out = {}
    for name, points in series.items():
        kept = {x: ratio(value, base.get(x)) for x, value in points.items()}
        kept = {x: r for x, r in kept.items() if r is not None}
        if kept:
            out[name] = kept
    return out


@dataclass
class Source:
    """What a cell of the decision rests on: by container and floor, the
    Metric it is ranked by (its ratio to the PAL, or its time where the PAL
    did not run) and its time per operation; whether the two were measured
    in the same rounds (paired); the cases; the entries out of the running
    ({entry: (why, value)}, reader.Case.out_of_running) and what each
    entry's batch moves per operation ({entry: (value, counter)})."""

    metrics: dict = field(default_factory=dict)
    paired: bool = False
    source: str = "single cases"
    names: list = field(default_factory=list)
    times: dict = field(default_factory=dict)
    out: dict = field(default_factory=dict)
    moved: dict = field(default_factory=dict)


def _per_op(metric, ops):
    value = metric.median() if metric is not None else None
    return value / ops if value is not None and ops else None


def _sources(cases):
    """{(op, order, bytes, n): Source}: the ratio family, timed interleaved,
    where it has the case; the single cases elsewhere. n is the batch's
    element count; a family that has none (traverse, access, the mixes) is
    put at its report's batch count, the count its cases hold."""
    found = {}
    for case in cases.values():
        n = case.n if case.n is not None else case.vocabulary.count
        key = (case.op, case.order, case.bytes, n)
        if case.kind == "ratio":
            running = case.time_entries()
            over = {c: case.over_pal(c) for c in running}
            paired = all(over.values())
            ops = case.ops_metric().median() if case.ops_metric() else n
            moved = {c: (_per_op(case.moved(c), ops), case.vocabulary.moved[c]) for c in running + list(
                case.out_of_running()) if case.moved(c) is not None}
            found[key] = Source(metrics=over if paired else {c: case.time(c) for c in running}, paired=True,
                                source="interleaved rounds", names=[case.name],
                                times={c: case.time(c) for c in running}, out=case.out_of_running(), moved=moved)
        elif case.kind == "batch" and case.time() is not None:
            entry = found.setdefault(key, Source())
            if entry.paired:
                continue  # the ratio family decides this one
            entry.metrics[case.container] = entry.times[case.container] = case.time()
            entry.names.append(case.name)
            counter = (case.vocabulary.moved or {}).get(case.container)
            ops = case.ops_metric().median() if case.ops_metric() else None
            if counter in case.metrics:
                entry.moved[case.container] = (_per_op(case.metrics[counter], ops), counter)
    return found


def _best(metrics, names):
    ranked = sorted((metrics[n].median(), n) for n in names if n in metrics and metrics[n].median() is not None)
    return [n for _, n in ranked]


# A winner is called only when the runner-up is slower by more than this,
# over the whole of the margin's interval: a margin of a per cent or two is
# what the layout of one build moves between processes, and no reason to
# pick a container.
WINNER_MARGIN_PCT = 2.0


def called(leader, margin):
    """(clear, fastest) of a margin runner-up / leader: clear when its whole
    interval lies above WINNER_MARGIN_PCT; fastest the leader then, or why
    there is none."""
    clear = stats.against(margin, WINNER_MARGIN_PCT / 100) == "above"
    return clear, leader if clear else "no clear winner" if margin.known else "no interval: one repetition"


def case_times(cases):
    """{(op, order, bytes): ({container or floor: its time per operation
    Metric}, source, case names)} at the reports' batch count, from the
    ratio family where the report has the case and from the single cases
    elsewhere, as the decision takes them."""
    counts = {c.vocabulary.count for c in cases.values()}
    return {(op, order, size): (s.times, s.source, s.names) for (op, order, size, n), s in _sources(cases).items()
            if n in counts}


# The counter of what a container holds per element: a count, the same in
# every repetition, so a memory row has no interval.
MEMORY = "bytes_per_element"


def memory_rows(cases, roles):
    """A row per payload of the bytes each adoptable container holds per
    element, from the first case in the harness's order that counts them
    (traverse/full: 2,283 elements appended, so that the PAL's fixed arena
    is shown as it is). The least wins; an equal runner-up is a tie."""
    counted = [c for c in cases.values() if c.kind == "batch" and MEMORY in c.metrics]
    ops, orders = reader.words_in_order(counted, "op"), reader.words_in_order(counted, "order")
    first = {}
    for case in sorted(counted, key=lambda c: (ops.index(c.op), orders.index(c.order))):
        first.setdefault(case.bytes, (case.op, case.order))
    users = roles.adoptable
    rows = []
    for size, (op, order) in sorted(first.items()):
        here = {c.container: c for c in counted if (c.op, c.order, c.bytes) == (op, order, size)}
        held = {name: case.metrics[MEMORY].median() for name, case in here.items()}
        ranked = sorted((held[n], n) for n in users if n in held)
        if len(ranked) < 2:
            continue
        (least, leader), (_, runner) = ranked[0], ranked[1]

        def to_leader(name):
            r = held[name] / least
            return stats.Interval(r, r, r, f"exact: {MEMORY} is a count, the same in every repetition")

        margin = to_leader(runner)
        clear = margin.estimate > 1
        reference = sorted((held[n], n) for n in roles.reference if n in held)
        rows.append({"op": "memory", "order": order, "bytes": size, "n": here[leader].vocabulary.count,
                     "fastest": leader if clear else "no clear winner",
                     "leader": leader, "runner_up": runner, "margin": margin, "clear": clear, "exact": True,
                     "source": f"{op}/{order} counters", "cases": [here[n].name for n in (leader, runner)],
                     "ns_per_op": None, "bytes_per_element": least,
                     "beside": [(n, to_leader(n)) for n in roles.console if n in held],
                     "behind": {n: to_leader(n) for _, n in ranked},
                     "reference": (reference[0][1], to_leader(reference[0][1])) if reference else None,
                     "floor": None, "out": {}, "cost": []})
    return rows


def projected(ratio):
    """The Interval of a ratio of a projected time: no interval, only the
    projection's estimate, marked as such."""
    return stats.Interval(ratio, ratio, ratio, PROJECTED)


PROJECTED = "projected from its first operations, not timed"


def _nearest_out(source, leader, names):
    """(name, its projected time over the leader's) of the quickest of names
    left out of the running by the budget, or None."""
    lead = source.times[leader].median()
    found = sorted((value / lead, name) for name, (why, value) in source.out.items()
                   if name in names and why == "budget" and lead)
    return (found[0][1], projected(found[0][0])) if found else None


def decisions(cases, roles):
    """For each operation, order, payload and element count, in the
    harness's order: dicts with the winner among the adoptable containers
    in the running (leader), the runner-up, the margin runner-up / winner
    with its 95 % interval (two-level where the runs hold several processes)
    and whether its whole interval lies above WINNER_MARGIN_PCT (fastest:
    the winner, or why there is none), the winner's ns per operation, the
    PAL, the vector and the list as ratios to the winner (beside: the
    containers the console program times; behind: every adoptable container
    in the running), the fastest reference layout and the floor that bounds
    the winner as ratios to it, the cases it rests on
    and their operations per batch (roles: reader.Roles), the entries out of
    the running (out:
    {name: (why, value)}) and what the winner and the PAL move per operation
    (cost: [(name, value, counter)]). Where the winner is the only adoptable
    container left running, the runner-up is the nearest left out by the
    budget, its margin projected. Every family of single cases with a time
    per operation gets its rows (insertion and deletion by order, traverse
    by shape, access, each mix), then the memory rows (memory_rows), marked
    exact."""
    measured = [c for c in cases.values() if c.kind in ("batch", "ratio")]
    ops, orders = reader.words_in_order(measured, "op"), reader.words_in_order(measured, "order")
    users, pal = roles.adoptable, roles.pal
    rows = []
    for (op, order, size, n), source in sorted(
            _sources(cases).items(), key=lambda kv: (kv[0][3], ops.index(kv[0][0]), orders.index(kv[0][1]),
                                                     kv[0][2])):
        metrics = {name: m for name, m in source.metrics.items() if name not in source.out}
        ranked = _best(metrics, users)
        if not ranked:
            continue
        leader = ranked[0]

        def to_leader(name):
            if name in source.out:
                why, value = source.out[name]
                lead = source.times[leader].median()
                return projected(value / lead) if why == "budget" and lead else None
            return stats.ratio_of_medians(metrics[name], metrics[leader], paired=source.paired)

        if len(ranked) >= 2:
            runner = ranked[1]
            margin = to_leader(runner)
        else:
            nearest = _nearest_out(source, leader, users)
            if nearest is None:
                continue  # one container measured: nothing to choose between
            runner, margin = nearest
        clear, verdict = called(leader, margin)
        beside = [(name, to_leader(name)) for name in roles.console
                  if name in metrics or name in source.out and to_leader(name) is not None]
        reference = _best(metrics, roles.reference)
        bounding = [f for f in roles.floors if leader in roles.bounds.get(f, ()) and f in metrics]
        time = source.times.get(leader)
        rows.append({"op": op, "order": order, "bytes": size, "n": n, "fastest": verdict, "leader": leader,
                     "runner_up": runner, "margin": margin, "clear": clear, "source": source.source,
                     "cases": source.names, "ns_per_op": time.median() if time else None,
                     "beside": beside, "behind": {name: to_leader(name) for name in ranked},
                     "reference": (reference[0], to_leader(reference[0])) if reference else None,
                     "floor": (bounding[0], to_leader(bounding[0])) if bounding else None, "exact": False,
                     "out": {name: why for name, why in source.out.items() if name in users or name == pal},
                     "cost": [(name, *source.moved[name]) for name in dict.fromkeys([leader, pal])
                              if name in source.moved and source.moved[name][0] is not None],
                     "ops_per_batch": _ops_per_batch(cases, source.names)})
    return rows + memory_rows(cases, roles)


def _ops_per_batch(cases, names):
    """The operations in one batch of the cases named, when they agree on it."""
    counts = {cases[n].ops_metric().median() for n in names if cases[n].ops_metric() is not None}
    return int(counts.pop()) if len(counts) == 1 else None


def decide_runs(runs):
    """The decision rows of runs of one machine and word size, pooled and
    merged as a page shows them."""
    cases, _ = reader.merge(runs)
    return decisions(cases, reader.roles(runs))


def word_size_marks(decided):
    """Where one machine's word sizes, decided as [(bits, decision rows)],
    call different winners. A cell (operation, order, payload and element
    count) that two word sizes both call clear, for different containers,
    gets in each one's row a mark in "word_sizes": {"bits": the other word
    size, "winner": its winner, "here": that winner as times this one's, at
    this word size (an Interval; None where it was not measured here)}.
    Returns, per word size and other word size, the tally of the cells both
    decided: {(bits, other): {"cells", "differs", "one_called"}}, one_called
    being those only one of the two calls."""
    def cell(row):
        return row["op"], row["order"], row["bytes"], row["n"]

    tallies = {}
    for bits, rows in decided:
        for row in rows:
            row["word_sizes"] = []
    for bits, rows in decided:
        mine = {cell(r): r for r in rows}
        for other, other_rows in decided:
            if other == bits:
                continue
            theirs = {cell(r): r for r in other_rows}
            shared = [k for k in mine if k in theirs]
            differs = [k for k in shared if mine[k]["clear"] and theirs[k]["clear"]
                       and mine[k]["leader"] != theirs[k]["leader"]]
            for k in differs:
                mine[k]["word_sizes"].append({"bits": other, "winner": theirs[k]["leader"],
                                              "here": mine[k]["behind"].get(theirs[k]["leader"])})
            tallies[(bits, other)] = {"cells": len(shared), "differs": len(differs),
                                      "one_called": sum(mine[k]["clear"] != theirs[k]["clear"] for k in shared)}
    return tallies


RING_MIN_POINTS = 5


def ring_threshold(cvs):
    """The cv above which a chart rings a point: twice the chart's median cv,
    and never below the unstable mark, so that a ring picks out the points
    noisier than their neighbours rather than nearly all of them. Below
    RING_MIN_POINTS cvs the chart has no median worth the name and the
    unstable mark alone holds."""
    known = [c for c in cvs if c is not None]
    if len(known) < RING_MIN_POINTS:
        return stats.UNSTABLE_CV
    return max(stats.UNSTABLE_CV, 2 * stats.median(known))


# --- the runs' machines, builds and hosts ------------------------------------------

# A host whose other CPUs were busier than this on average, or whose load
# passed half its CPUs, was shared enough to move the times.
BUSY_SHARE = 0.25


def host_load(run):
    """How busy the other CPUs were at the start and the end, as tools/results
    run records it; "?" where the report does not say."""
    shares = [run.host_at(when)[1] for when in reader.HOST_TIMES]
    return " / ".join("?" if x is None else f"{100 * x:.0f} %" for x in shares)


def busy_warning(run):
    cpus = run.context.get("num_cpus")
    for when in reader.HOST_TIMES:
        load, share = run.host_at(when)
        if (share is not None and share > BUSY_SHARE) or (
                load is not None and isinstance(cpus, int) and load > cpus / 2):
            said = f"load {load:.1f}" if load is not None else "load ?"
            busy = f", the other CPUs {100 * share:.0f} % busy" if share is not None else ""
            return (f"{run.short_name()}: the host was busy at the {when} of the run ({said} on {cpus or '?'} CPUs"
                    f"{busy}): its times hold that host's noise, and its intervals are wide for it.")
    return None


def _build_shown(run):
    """A build as the warning names it: with its executable's digest, or
    saying it has none, since a report with a digest and one without are
    never known to be one build, however alike the rest reads."""
    digest = run.context.get(reader.EXECUTABLE_DIGEST_KEY)
    return (f"{run.build()}, {run.context.get('executable', '?')}, "
            + (f"sha256 {digest[:12]}" if digest else "no digest of the executable"))


def differences(runs):
    """A warning per thing the runs do not share: the machine, the build."""
    warnings = []
    for what, key, show in (("machines", lambda r: r.machine_key(), lambda r: r.machine()),
                            ("builds", lambda r: r.build_key(), _build_shown)):
        distinct = {}
        for r in runs:
            distinct.setdefault(key(r), []).append(r)
        if len(distinct) > 1:
            warnings.append(f"These runs name different {what}: " + "; ".join(
                f"{', '.join(r.short_name() for r in group)}: {show(group[0])}" for group in distinct.values()))
    return warnings

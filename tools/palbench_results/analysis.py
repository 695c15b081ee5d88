"""What the report page shows, apart from how it is drawn: the decision for
each operation, order and payload among the containers a user can adopt,
how far the PAL, the vector and the list are behind the winner, what the
reference layouts and the floors allow, and the 95 % interval of a median.
"""

from . import reader, stats

# The harness's own layouts (micro/index_vector.hpp): they show what a
# layout of slot numbers allows, and no user can take them as a container.
REFERENCE_LAYOUTS = ("index_vector", "index_devector")
# Shown beside every winner, with the PAL (the harness's first container):
# the containers the console program compares.
COMPARED = ("vector", "list")


def adoptable(containers, floors):
    return [c for c in containers if c not in floors and c not in REFERENCE_LAYOUTS]


def _unit_like(metric):
    """A Metric of 1.0 in each repetition of metric (or its aggregates)."""
    if metric.samples:
        return reader.Metric(samples=[1.0] * len(metric.samples))
    return reader.Metric(aggregates={"median": 1.0, "cv": 0.0, "repetitions": metric.repetitions})


def median_interval(metric):
    """The Interval of a metric's median: its ratio to 1 in every repetition."""
    return stats.ratio_of_medians(metric, _unit_like(metric), paired=True)


def _sources(cases):
    """{(op, order, bytes): (metrics by container and floor, paired, source, case names, times by name)}:
    the ratio family, timed interleaved, where it has the case; the single cases elsewhere."""
    found = {}
    for case in cases.values():
        key = (case.op, case.order, case.bytes)
        if case.kind == "ratio":
            metrics = {c: case.over_pal(c) for c in case.ratio_containers()}
            times = {c: case.time(c) for c in metrics}
            found[key] = (metrics, True, "interleaved rounds", [case.name], times)
        elif case.kind == "batch" and case.time() is not None:
            entry = found.setdefault(key, ({}, False, "single cases", [], {}))
            if entry[1]:
                continue  # the ratio family decides this one
            entry[0][case.container] = case.time()
            entry[4][case.container] = case.time()
            entry[3].append(case.name)
    return found


def _best(metrics, names):
    ranked = sorted((metrics[n].median(), n) for n in names if n in metrics and metrics[n].median() is not None)
    return [n for _, n in ranked]


# A winner is called only when the runner-up is slower by more than this,
# over the whole of the margin's interval: a margin of a per cent or two is
# what the layout of one build moves between processes, and no reason to
# pick a container.
WINNER_MARGIN_PCT = 2.0


def decisions(cases, containers, floors, floor_bounds=None):
    """For each operation, order and payload, in the harness's order: dicts
    with the winner among the adoptable containers (leader), the runner-up,
    the margin runner-up / winner with its 95 % interval (two-level where
    the runs hold several processes) and whether its whole interval lies
    above WINNER_MARGIN_PCT (fastest: the winner, or why there is none), the winner's
    ns per operation, the PAL, the vector and the list as ratios to the
    winner (beside), the fastest reference layout and the floor that bounds
    the winner as ratios to it, and the cases it rests on."""
    measured = [c for c in cases.values() if c.kind in ("batch", "ratio")]
    ops, orders = reader.words_in_order(measured, "op"), reader.words_in_order(measured, "order")
    users = adoptable(containers, floors)
    pal = containers[0] if containers else None
    rows = []
    for (op, order, size), (metrics, paired, source, names, times) in sorted(
            _sources(cases).items(), key=lambda kv: (ops.index(kv[0][0]), orders.index(kv[0][1]), kv[0][2])):
        ranked = _best(metrics, users)
        if len(ranked) < 2:
            continue
        leader, runner = ranked[0], ranked[1]

        def to_leader(name):
            return stats.ratio_of_medians(metrics[name], metrics[leader], paired=paired)

        margin = to_leader(runner)
        clear = margin.known and margin.low > 1 + WINNER_MARGIN_PCT / 100
        verdict = leader if clear else "no clear winner" if margin.known else "no interval: one repetition"
        beside = [(n, to_leader(n)) for n in [pal, *COMPARED] if n in metrics]
        reference = _best(metrics, REFERENCE_LAYOUTS)
        bounding = [f for f, bounded in (floor_bounds or {}).items() if leader in bounded and f in metrics]
        time = times.get(leader)
        rows.append({"op": op, "order": order, "bytes": size, "fastest": verdict, "leader": leader,
                     "runner_up": runner, "margin": margin, "clear": clear, "source": source, "cases": names,
                     "ns_per_op": time.median() if time else None,
                     "beside": beside,
                     "reference": (reference[0], to_leader(reference[0])) if reference else None,
                     "floor": (bounding[0], to_leader(bounding[0])) if bounding else None})
    return rows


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

"""The decision for a mix of your own: given how many of each measured
operation one unit of your workload does and a record size, the container a
user can adopt with the least time per unit.

    --mix 'insert/rand=0.4,delete/rand=0.4,traverse/full=0.2' --bytes 435

A term names a measured family as op/order (insert/rand, traverse/half,
access/rand, mix/editor) and its share, any number above 0: a container's
time for the mix is the sum of share × its time per operation in that
family, each taken as the decision view takes it (the ratio family's times
where the report has the case, the single cases elsewhere). Shares that
sum to 1 give a time per operation; shares that count what one step of a
workload does (half an insertion, half an erasure and 11 elements read)
give a time per step. The interval comes from stats.weighted_sum_interval
and the margin over the runner-up from stats.weighted_sums_ratio, and a
winner is called by the decision view's rule (analysis.WINNER_MARGIN_PCT).
"""

import math
import re

from . import analysis, reader, stats

TERM = re.compile(r"^(?P<op>[a-z]+)/(?P<order>[a-z]+)=(?P<share>.+)$")


class MixError(reader.ReadError):
    """A mix that cannot be read or answered; str() is one line."""


def parse(text):
    """[(op, order, share)] of a --mix value; MixError on anything else."""
    terms, seen = [], set()
    for part in (p.strip() for p in text.split(",")):
        m = TERM.match(part)
        if not m:
            raise MixError(f"--mix {text!r}: {part!r} is not op/order=share (insert/rand=0.4)")
        try:
            share = float(m["share"])
        except ValueError:
            share = math.nan
        if not (math.isfinite(share) and share > 0):
            raise MixError(f"--mix {text!r}: the share of {m['op']}/{m['order']} is {m['share']!r}, and a share is "
                           "a number above 0")
        if (m["op"], m["order"]) in seen:
            raise MixError(f"--mix {text!r}: {m['op']}/{m['order']} named twice")
        seen.add((m["op"], m["order"]))
        terms.append((m["op"], m["order"], share))
    return terms


def describe(terms):
    return ", ".join(f"{op}/{order} × {share:g}" for op, order, share in terms)


def decide(cases, roles, terms, size):
    """The mix's decision among the adoptable containers that have every
    term measured at size: a dict as a decision row has it (leader,
    runner_up, margin, clear, fastest, beside), with the leader's time per
    unit and its Interval (time), every container's estimate (totals) and
    the containers left out for lack of a term. MixError naming the term
    where a term is not measured, or not at that size."""
    found = analysis.case_times(cases)
    families = sorted({(op, order) for op, order, _ in found})
    for op, order, _ in terms:
        sizes = sorted(b for o, r, b in found if (o, r) == (op, order))
        if not sizes:
            raise MixError(f"--mix: no case {op}/{order} in the runs (measured: "
                           f"{', '.join(f'{o}/{r}' for o, r in families) or 'none'})")
        if size not in sizes:
            raise MixError(f"--bytes {size}: {op}/{order} is not measured at {size} bytes (measured: "
                           f"{', '.join(map(str, sizes))})")
    users = roles.adoptable
    times = {(op, order): found[(op, order, size)][0] for op, order, _ in terms}
    complete = [c for c in users if all(times[(op, order)].get(c) is not None for op, order, _ in terms)]
    missing = [c for c in users if c not in complete and any(c in t for t in times.values())]
    if not complete:
        raise MixError(f"--mix: no container a user can adopt has every term measured at {size} bytes")
    mix = {c: [(share, times[(op, order)][c]) for op, order, share in terms] for c in complete}
    # Ranked by the centres the intervals are about, so that the line's
    # times and its ranking agree.
    totals = {c: sum(share * stats.centre(metric) for share, metric in mix[c]) for c in complete}
    ranked = sorted(complete, key=lambda c: totals[c])
    leader = ranked[0]
    row = {"terms": terms, "bytes": size, "leader": leader, "totals": totals, "left_out": missing,
           "time": stats.weighted_sum_interval(mix[leader]), "runner_up": None, "margin": None, "clear": False,
           "fastest": "one container measured", "beside": []}
    if len(ranked) < 2:
        return row
    runner = ranked[1]
    margin = stats.weighted_sums_ratio(mix[runner], mix[leader])
    clear, fastest = analysis.called(leader, margin)
    row.update(runner_up=runner, margin=margin, clear=clear, fastest=fastest,
               beside=[(n, totals[n] / totals[leader]) for n in roles.console if n in totals])
    return row


def sentence(row):
    """The decision for a mix in one line of text."""
    t = row["time"]
    time = f"{t.estimate:.4g} ns" + (f" [{t.low:.4g}, {t.high:.4g}]" if t.known else " [no interval]")
    head = f"For your mix ({describe(row['terms'])}) at {row['bytes']} bytes: "
    if row["runner_up"] is None:
        return head + f"only {row['leader']} has every term measured: {time} per unit of the mix."
    m = row["margin"]
    margin = (f"{100 * (m.estimate - 1):+.1f} % [{100 * (m.low - 1):.1f}, {100 * (m.high - 1):.1f}]" if m.known
              else f"{100 * (m.estimate - 1):+.1f} % [no interval]")
    if row["clear"]:
        said = f"{row['leader']}, {time} per unit of the mix; the runner-up, {row['runner_up']}, is {margin} slower"
    else:
        said = (f"no clear winner between {row['leader']} ({time} per unit) and {row['runner_up']} "
                f"({margin}: the interval is not clear of the {analysis.WINNER_MARGIN_PCT:g} % a winner needs)")
    beside = ", ".join(f"{n} {r:.3g}×" for n, r in row["beside"] if n != row["leader"])
    left = f"; left out, lacking a term: {', '.join(row['left_out'])}" if row["left_out"] else ""
    return head + said + (f"; beside it: {beside}" if beside else "") + left + "."

"""The verdicts on a change, each defined once: its word, the order a tally
lists it in, its colours, its rank on a page and whether it fails a run;
the rule that gives one; and the one rendering of a verdict's row and of a
tally, which compare, ab and the pages share.

A row is a dict: case, figure, before and after (the two centres), change
(a stats.Interval of after / before), verdict (a word of VERDICTS), time
(whether the figure is a time per operation, which alone can fail a run)
and modes (the stats.Modes of a run whose processes fall into modes, for
which the case is unstable and not called, or None).
"""

import math
from dataclasses import dataclass

from . import stats


@dataclass(frozen=True)
class Verdict:
    """A verdict: its word; the colour of its bars and the background of its
    rows in a page's tables; its rank on a page (what sets the exit status
    first, what cannot be told from noise next); and whether a time given
    it fails the run (exit status 1)."""

    word: str
    colour: str
    row: str
    rank: int
    fails: bool = False


FASTER = Verdict("faster", "#2ca02c", "#eef8ee", 2)
SLOWER = Verdict("slower", "#d62728", "#fde0dc", 0, fails=True)
UNCHANGED = Verdict("unchanged", "#7f7f7f", "#ffffff", 3)
UNSTABLE = Verdict("unstable", "#ff7f0e", "#fff3f0", 1)
# Every verdict by its word, in the order a tally lists them (.ci/compare.sh
# reads them from here): a verdict added here is coloured, given its rows'
# style sheet rule, ranked and tallied everywhere it is shown.
VERDICTS = {v.word: v for v in (FASTER, SLOWER, UNCHANGED, UNSTABLE)}


def verdict(change, threshold_pct):
    """The word of the verdict on the Interval of after / before.

    Only a change whose whole interval lies beyond the threshold is called.
    Unchanged: the whole interval lies within the threshold, or it holds no
    change at all and the estimate lies within the threshold. Anything else
    (no interval; an estimate beyond the threshold whose interval reaches
    back to no change, as when repetitions fall into two modes; an interval
    straddling the threshold away from no change) cannot be told from noise."""
    t = threshold_pct / 100
    side = stats.against(change, t)
    if side == "above":
        return SLOWER.word
    if side == "below":
        return FASTER.word
    if side == "within" or side == "across" and change.includes(1) and abs(change.estimate - 1) <= t:
        return UNCHANGED.word
    return UNSTABLE.word


def failed(rows):
    """The rows that fail the run: times given a verdict that fails."""
    return [r for r in rows if r["time"] and VERDICTS[r["verdict"]].fails]


def status(rows):
    """The exit status the rows give: 1 when one fails the run, else 0."""
    return 1 if failed(rows) else 0


def tally(rows):
    """{word: how many rows have it}, every verdict, in VERDICTS' order."""
    return {v: sum(r["verdict"] == v for r in rows) for v in VERDICTS}


def tally_text(rows):
    """The tally in words: "3 faster, 0 slower, ..."."""
    return ", ".join(f"{n} {v}" for v, n in tally(rows).items())


def by_concern(rows):
    """The rows in the verdicts' rank, times before ratios, and within each
    the largest change first."""
    return sorted(rows, key=lambda r: (VERDICTS[r["verdict"]].rank, not r["time"],
                                       -abs(math.log(r["change"].estimate)) if r["change"].estimate > 0 else 0))


def percent(value):
    return f"{100 * value:+.2f} %"


def row_text(r):
    """A row as a line: its verdict, the figure, the two centres and the change with its interval."""
    c = r["change"]
    interval = f"[{percent(c.low - 1)}, {percent(c.high - 1)}]" if c.known else "[no interval]"
    text = (f"{r['verdict']:9} {r['case']} {r['figure']}: {r['before']:.4g} -> {r['after']:.4g} "
            f"{percent(c.estimate - 1)} {interval}")
    if r.get("modes"):
        text += f"; processes in two modes ({r['modes']}), so not called"
    return text

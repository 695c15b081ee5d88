"""The statistics every subcommand uses (numpy only): medians, spreads,
95 % intervals of a ratio of medians and where one lies against a threshold
(verdicts.py calls the change from it).

An interval comes from a bootstrap over the repetitions where the report
has them: resampled with a fixed seed, so that the same reports always give
the same intervals; below ten repetitions it is widened to the normal
approximation where that is wider. A report that holds only Google Benchmark's aggregates
(--benchmark_report_aggregates_only) gets a normal approximation on the log
scale from the medians, cvs and repetition counts, with Student's t for the
few repetitions; one repetition gives no interval at all.

Where a report's repetitions come from several processes (each tagged with
its process, as tools/results run writes them) every interval is two-level:
the processes are resampled, then the rounds within each chosen process, so
that the interval holds what moves from one process to the next (the heap's
layout, a spell of a busy cache) as well as the noise between rounds. The
centre of a case is then a trimmed geometric mean of its processes' medians.

Where those processes ran builds in several code layouts (tools/results run
--exe over a folder of builds), the units resampled are the layouts: each
layout's processes' medians stand for it, the layouts are resampled, then
the processes within each, and the centre is the trimmed mean over the
layouts. A layout moves every process that runs it alike, so processes that
share one are not independent; with fewer layouts than processes, an
interval over processes would count the layout's share only as one
process's (replicates).
"""

import functools
import math
from dataclasses import dataclass

import numpy as np

LEVEL = 0.95
UNSTABLE_CV = 0.02  # a point whose cv across repetitions passes this is marked unstable
# Batches shorter than this are left out of a report's precision: their
# cv is the clock's and the host's more than the container's.
MIN_BATCH_US = 100.0
DRAWS = 4000
SEED = 15
# The standard error of a median is about sqrt(pi / 2) times that of a mean.
MEDIAN_EFFICIENCY = math.sqrt(math.pi / 2)
# Student's t, two-sided 95 %, for 1 to 30 degrees of freedom.
T95 = (12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179, 2.160, 2.145, 2.131,
       2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042)


def median(values):
    return float(np.median(np.asarray(values, dtype=float)))


def stddev(values):
    return float(np.std(np.asarray(values, dtype=float), ddof=1))


def cv(values):
    values = np.asarray(values, dtype=float)
    mean = values.mean()
    return float(values.std(ddof=1) / mean) if len(values) >= 2 and mean else None


def unstable(cv_value):
    return cv_value is not None and cv_value > UNSTABLE_CV


@dataclass(frozen=True)
class Interval:
    """A ratio and its 95 % interval; low and high are None when there is none."""

    estimate: float
    low: float = None
    high: float = None
    method: str = "one repetition: no interval"

    @property
    def known(self):
        return self.low is not None

    def includes(self, value):
        return not self.known or self.low <= value <= self.high


def _t95(degrees):
    return T95[degrees - 1] if 1 <= degrees <= len(T95) else 1.96


def _bootstrap(statistic_draws):
    low, high = np.percentile(statistic_draws, [100 * (1 - LEVEL) / 2, 100 * (1 + LEVEL) / 2])
    return float(low), float(high)


# The farthest an interval's end lies from its estimate, on the log scale:
# past a factor of 1e100 either way an interval says nothing more, and the
# exponential of a much wider one is no number.
WIDEST_LOG = math.log(1e100)


def _end(log_estimate, log_end):
    """exp(log_end), at most WIDEST_LOG from log_estimate."""
    return math.exp(min(max(log_end, log_estimate - WIDEST_LOG), log_estimate + WIDEST_LOG))


def _normal(estimate, cvs_and_counts):
    """estimate with the t-based interval of the log of a ratio of medians
    whose terms have the given (cv, repetitions)."""
    se = MEDIAN_EFFICIENCY * math.sqrt(sum(cv ** 2 / n for cv, n in cvs_and_counts))
    half = min(WIDEST_LOG, _t95(min(n for _, n in cvs_and_counts) - 1) * se)
    return estimate * math.exp(-half), estimate * math.exp(half)


def _hull(bootstrap, normal):
    """Below SMALL repetitions a bootstrap only reshuffles a handful of values
    and its interval comes out too narrow: the wider of it and the normal
    approximation is kept."""
    return min(bootstrap[0], normal[0]), max(bootstrap[1], normal[1])


def process_groups(metric):
    """A Metric's repetitions grouped by the process that measured them, in
    the order the processes first appear: one group for a report whose
    repetitions carry no process."""
    processes = metric.processes if len(metric.processes) == len(metric.samples) else [None] * len(metric.samples)
    groups = {}
    for process, value in zip(processes, metric.samples):
        groups.setdefault(process, []).append(value)
    return [np.asarray(g, dtype=float) for g in groups.values()]


def layout_groups(metric):
    """A Metric's processes grouped by the code layout each ran: a list of
    layouts in the order they first appear, each a list of its processes'
    arrays of rounds; None where its repetitions carry fewer than two
    layouts (a report of one build)."""
    if len(metric.layouts) != len(metric.samples) or len(set(metric.layouts)) < 2:
        return None
    processes = metric.processes if len(metric.processes) == len(metric.samples) else [None] * len(metric.samples)
    layouts = {}
    for layout, process, value in zip(metric.layouts, processes, metric.samples):
        layouts.setdefault(layout, {}).setdefault(process, []).append(value)
    return [[np.asarray(g, dtype=float) for g in own.values()] for own in layouts.values()]


# What two_level resamples, outer units then what each holds, in words.
PROCESSES = ("processes", "rounds")
LAYOUTS = ("code layouts", "processes")


def replicates(metric):
    """(groups, level) of the independent units a Metric's intervals
    resample: its processes, each the array of its rounds (PROCESSES); or,
    where its processes ran several code layouts, the layouts, each the
    array of its processes' medians (LAYOUTS), so that a layout shared by
    several processes counts once, however many ran it."""
    nested = layout_groups(metric)
    if nested is None:
        return process_groups(metric), PROCESSES
    return [np.array([np.median(p) for p in layout]) for layout in nested], LAYOUTS


def padded_logs(groups):
    """(x, counts) of groups of positive values: x of shape (1, K, n) holds
    their logs, NaN past each group's count; counts of shape (1, K)."""
    counts = np.array([len(g) for g in groups])
    x = np.full((1, len(groups), counts.max()), np.nan)
    for k, g in enumerate(groups):
        x[0, k, :len(g)] = np.log(g)
    return x, counts[None, :]


def _sorted_median(values, size):
    """The medians along the last axis of the first size values of each row
    (NaN after them), by sorting: for a few rounds it is several times
    quicker than np.median, and NaN sorts last."""
    ordered = np.sort(values, axis=-1)
    size = np.asarray(size)[..., None]
    low = np.take_along_axis(ordered, (size - 1) // 2, axis=-1)[..., 0]
    high = np.take_along_axis(ordered, size // 2, axis=-1)[..., 0]
    return 0.5 * (low + high)


def _resampled_log_medians(x, counts, chosen, rng):
    """(E, D, K): the median of a resample with replacement of the rounds of
    each chosen process, a resample as long as that process. x (E, K, n)
    logs padded with NaN past counts (E, K); chosen (E, D, K) the processes
    drawn for each of D draws."""
    experiments, k, n = x.shape
    row = (np.arange(experiments)[:, None, None] * k + chosen).astype(np.int32)
    size = counts.reshape(-1)[row]
    rounds = (rng.random(chosen.shape + (n,), dtype=np.float32) * size[..., None]).astype(np.int32)
    rounds = np.minimum(rounds, size[..., None] - 1)  # float32 can round u * size up to size
    rounds += row[..., None] * n
    values = x.reshape(-1)[rounds]
    if not (counts == n).all():
        values = np.where(np.arange(n) < size[..., None], values, np.nan)
    return _sorted_median(values, size)


def _centres(x):
    return np.nanmedian(x, axis=-1)


# The share of processes trimmed from each end before their centres are
# averaged. On a shared host a process now and then runs a quarter slower
# or faster than the rest (a neighbour's burst, an unlucky layout): the
# mean would follow it, the median of a few processes wastes the rest.
TRIM = 0.2


def _trimmed(values):
    """(trimmed mean, its squared standard error, degrees of freedom) along
    the last axis, after Tukey and McLaughlin: the mean of what is left
    with TRIM of the values cut from each end, and the winsorised variance
    (the cut values set to the nearest kept one) over (1 - 2 TRIM)^2 K."""
    k = values.shape[-1]
    g = int(TRIM * k)
    ordered = np.sort(values, axis=-1)
    mean = ordered[..., g:k - g].mean(axis=-1)
    if k < 2:
        return mean, np.full(mean.shape, np.nan), 0
    winsorised = np.concatenate([np.repeat(ordered[..., g:g + 1], g, axis=-1), ordered[..., g:k - g],
                                 np.repeat(ordered[..., k - g - 1:k - g], g, axis=-1)], axis=-1)
    kept = (k - 2 * g) / k
    return mean, winsorised.var(axis=-1, ddof=1) / (kept ** 2 * k), k - 2 * g - 1


def _trimmed_mean(values):
    k = values.shape[-1]
    g = int(TRIM * k)
    return np.sort(values, axis=-1)[..., g:k - g].mean(axis=-1)


def two_level(x, counts, y=None, y_counts=None, paired=False, draws=DRAWS, seed=SEED):
    """The log of a case's centre, or of the ratio of two cases' centres x
    over y, with its 95 % interval, for E experiments at once: three arrays
    of shape (E,).

    x (E, K, n): the logs of each process's rounds, NaN past counts (E, K).
    A centre is the trimmed mean (TRIM) over processes of their log medians.
    Processes are resampled, then each chosen process's rounds. paired: x
    and y hold the same K slots (two builds run in turn), so a draw takes
    the same slots of both and the centre is that of the slots' ratios;
    otherwise the two are resampled apart. The interval is widened to
    Student's t over the processes' centres (Tukey and McLaughlin's, for
    the trimmed mean) where that is wider: a percentile bootstrap over K
    processes sees (K - 1) / K of their variance and no t, so over the few
    processes a run can afford it comes out too narrow where processes
    differ most."""
    rng = np.random.default_rng(seed)
    experiments, k = x.shape[:2]
    chosen = rng.integers(0, k, (experiments, draws, k))
    drawn = _resampled_log_medians(x, counts, chosen, rng)
    centres = _centres(x)
    if y is None:
        boot = _trimmed_mean(drawn)
        estimate, spread, degrees = _trimmed(centres)
    elif paired:
        boot = _trimmed_mean(drawn - _resampled_log_medians(y, y_counts, chosen, rng))
        estimate, spread, degrees = _trimmed(centres - _centres(y))
    else:
        other = rng.integers(0, y.shape[1], (experiments, draws, y.shape[1]))
        boot = _trimmed_mean(drawn) - _trimmed_mean(_resampled_log_medians(y, y_counts, other, rng))
        estimate, spread, degrees = _trimmed(centres)
        y_estimate, y_spread, y_degrees = _trimmed(_centres(y))
        estimate, spread, degrees = estimate - y_estimate, spread + y_spread, min(degrees, y_degrees)
    low, high = np.percentile(boot, [100 * (1 - LEVEL) / 2, 100 * (1 + LEVEL) / 2], axis=1)
    half = _t95(degrees) * np.sqrt(spread)
    low, high = np.minimum(low, estimate - half), np.maximum(high, estimate + half)
    return estimate, low, high


def groups_interval(groups, denominator=None, paired=False, level=PROCESSES, denominator_level=PROCESSES):
    """The Interval of a centre (or of a ratio of two centres) from groups
    of repetitions, one group per process (or per code layout, of its
    processes' medians: level, replicates'), as two_level gives it."""
    x, counts = padded_logs(groups)
    if denominator is None:
        y = y_counts = None
        what = f"{len(groups)} {level[0]} and their {level[1]}"
    else:
        y, y_counts = padded_logs(denominator)
        if paired:
            what = f"{len(groups)} slots of two processes and their rounds"
        elif level == denominator_level:
            what = f"{len(groups)} and {len(denominator)} {level[0]} and their {level[1]}"
        else:
            what = f"{len(groups)} {level[0]} and {len(denominator)} {denominator_level[0]}, and what each holds"
    estimate, low, high = (float(v[0]) for v in two_level(x, counts, y, y_counts, paired))
    return Interval(math.exp(estimate), _end(estimate, low), _end(estimate, high), f"two-level bootstrap over {what}")


def signed_rank_bounds(values, level=LEVEL):
    """The (low, high) of Wilcoxon's signed-rank interval of the centre of
    values (logs of paired ratios): the k-th smallest and largest of their
    Walsh averages, k from the exact distribution of the signed-rank
    statistic. It assumes only that the values are independent and lie
    symmetrically about their centre, which the paired ratios of two builds
    run in turn do under no change (their two processes can be swapped):
    two modes, a long tail or a process that runs three times slower widen
    it no more than their ranks say. None where no interval of the level
    exists: below 6 values at 95 %, whose smallest tail, 2 / 2^n, is wider."""
    values = np.asarray(values, dtype=float)
    k = _signed_rank_depth(len(values), level)
    if not k:
        return None
    i, j = np.triu_indices(len(values))
    walsh = np.sort((values[i] + values[j]) / 2)
    return float(walsh[k - 1]), float(walsh[len(walsh) - k])


@functools.lru_cache(maxsize=None)
def _signed_rank_depth(n, level):
    """The largest k with P(T <= k - 1) <= (1 - level) / 2 for the signed-rank
    statistic T of n values, 0 where there is none."""
    ways = np.zeros(n * (n + 1) // 2 + 1)
    ways[0] = 1.0
    for rank in range(1, n + 1):
        ways[rank:] = ways[rank:] + ways[:-rank].copy()
    below = np.cumsum(ways) / 2.0 ** n
    return int(np.searchsorted(below, (1 - level) / 2, side="right"))


def with_signed_rank(interval, log_ratios):
    """The interval widened to hold Wilcoxon's signed-rank interval of the
    same paired log ratios: the two-level interval rests on a mean and
    Student's t, which a case whose processes fall into modes can mislead;
    the rank interval does not, and the hull covers wherever either does."""
    bounds = signed_rank_bounds(log_ratios)
    if bounds is None or not interval.known:
        return interval
    return Interval(interval.estimate, min(interval.low, math.exp(bounds[0])), max(interval.high, math.exp(bounds[1])),
                    interval.method + ", widened to the signed-rank interval where that is wider")


@dataclass(frozen=True)
class Modes:
    """Two groups of processes of one build, each with its median time: the
    processes of one executable fall into modes."""

    low: float
    high: float
    in_low: int
    in_high: int

    def __str__(self):
        return f"{self.in_low} processes at {self.low:.4g}, {self.in_high} at {self.high:.4g}"


# Two groups of processes of one build, each at least MODE_SHARE of them,
# whose medians lie more than MODE_RATIO apart: a case where a process lands
# in one state or another (where the heap put its nodes, say), not one whose
# processes scatter about one centre. Processes spread normally about one
# centre split that far only when their spread is some 14 %, wider than a
# case in one mode spreads (docs/results.md, "Cases whose processes fall
# into modes").
MODE_SHARE = 0.2
MODE_RATIO = 1.25
MODE_LEAST = 10


def modes_of(*sides):
    """The Modes of the first of sides (each a list of groups of repetitions,
    one group a process) whose process medians fall into modes, or None."""
    return next((found for found in (modes([median(g) for g in groups]) for groups in sides) if found), None)


def modes(times):
    """The Modes of one build's process times (one centre per process), or
    None: the split of the sorted logs into two groups, each of at least
    MODE_SHARE of them, that leaves the least squared spread within the
    groups, when the groups' medians lie more than MODE_RATIO apart. Medians,
    so that one process far off the rest is not a mode. None below
    MODE_LEAST processes."""
    logs = np.sort(np.log(np.asarray(times, dtype=float)))
    n = len(logs)
    if n < MODE_LEAST:
        return None
    least = max(2, math.ceil(MODE_SHARE * n))
    splits = range(least, n - least + 1)
    within = [logs[:i].var() * i + logs[i:].var() * (n - i) for i in splits]
    cut = splits[int(np.argmin(within))]
    low, high = math.exp(float(np.median(logs[:cut]))), math.exp(float(np.median(logs[cut:])))
    return Modes(low, high, cut, n - cut) if high > MODE_RATIO * low else None


def one_level(x, counts, draws=DRAWS, seed=SEED):
    """The interval a bootstrap over every round gives when it cannot tell
    processes apart, on the same arrays as two_level: the interval of the
    log of the median of the pooled rounds. It covers only the noise between
    rounds."""
    rng = np.random.default_rng(seed)
    experiments, k, n = x.shape
    pooled = x.reshape(experiments, k * n)
    keep = ~np.isnan(pooled)
    if not keep.all():
        raise ValueError("one_level takes processes of equal length")
    picks = rng.integers(0, k * n, (experiments, draws, k * n))
    boot = np.median(pooled[np.arange(experiments)[:, None, None], picks], axis=-1)
    low, high = np.percentile(boot, [100 * (1 - LEVEL) / 2, 100 * (1 + LEVEL) / 2], axis=1)
    return np.median(pooled, axis=1), low, high


@dataclass(frozen=True)
class Split:
    """How a case's noise divides between processes and the rounds within
    one, as standard deviations of the log of a round's time (about its
    relative spread): between, the spread of a process's true centre;
    within, that of a round about its process's centre; and where the
    processes ran several code layouts, layout, the spread of a layout's
    centre, and layouts, how many the run has (however many processes run,
    no more layouts than these average the layout's move away)."""

    between: float
    within: float
    processes: int
    rounds: float  # the mean rounds per process
    layout: float = 0.0
    layouts: int = None

    @property
    def share_between(self):
        total = self.between ** 2 + self.within ** 2
        return self.between ** 2 / total if total else 0.0


def variance_split(groups):
    """The Split of groups of repetitions, one per process, from the one-way
    analysis of variance of their logs; None below two processes or without
    two rounds in any. A process's centre is its median, whose variance is
    about pi / 2 times the mean's, so that much of the within spread is
    taken off the centres' spread before it is called between."""
    groups = [np.log(np.asarray(g, dtype=float)) for g in groups]
    repeated = [g for g in groups if len(g) >= 2]
    if len(groups) < 2 or not repeated:
        return None
    within_var = float(np.mean([g.var(ddof=1) for g in repeated]))
    rounds = float(np.mean([len(g) for g in groups]))
    centres = np.array([np.median(g) for g in groups])
    between_var = max(0.0, float(centres.var(ddof=1)) - MEDIAN_EFFICIENCY ** 2 * within_var / rounds)
    return Split(math.sqrt(between_var), math.sqrt(within_var), len(groups), rounds)


def split_of(metric, single_rounds=False):
    """The Split of a Metric: variance_split over its processes; where they
    ran several code layouts, level_split's three levels, with the layout's
    apart and the number of layouts. Where no layout held two processes the
    run cannot tell a layout's spread from a process's, and the whole of it
    is taken as the layout's, which more processes do not average away.
    None without two rounds in any process, unless single_rounds: then
    processes of one round each give their spread, and none within, which
    is what more processes of one round each would meet."""
    groups, nested = process_groups(metric), layout_groups(metric)
    one_round = len(groups) >= 2 and all(len(g) == 1 for g in groups)
    if nested is None:
        split = variance_split(groups)
        if split is None and single_rounds and one_round:
            split = Split(stddev(np.log(np.concatenate(groups))), 0.0, len(groups), 1.0)
        return split
    levels = level_split([nested])
    if levels is None or levels.round is None and not (single_rounds and one_round):
        return None
    processes = [p for layout in nested for p in layout]
    layout, process = (levels.layout, levels.process) if levels.layout is not None else (levels.process, 0.0)
    return Split(math.sqrt(process), math.sqrt(levels.round or 0.0), len(processes),
                 float(np.mean([len(p) for p in processes])), math.sqrt(layout), len(nested))


@dataclass(frozen=True)
class Levels:
    """The variance of a case's log time (about its relative spread,
    squared) by where it comes from: layout, between builds of one source
    that differ in code layout; process, between processes of one build;
    round, between rounds of one process. None where a run cannot tell a
    level apart: the layout with one build (or one process a build), the
    round with one round a process, whose variance the process's then
    holds."""

    layout: float
    process: float
    round: float

    def shares(self):
        """{level: its share of the variance} over the levels told apart."""
        known = {k: v for k, v in (("layout", self.layout), ("process", self.process), ("round", self.round))
                 if v is not None}
        total = sum(known.values())
        return {k: v / total if total else 0.0 for k, v in known.items()}

    def __str__(self):
        shares = self.shares()
        names = {"process": "process" if self.round is not None else "process and round"}
        return ", ".join(f"{names.get(k, k)} {100 * v:.0f} %" for k, v in shares.items())


def level_split(sides):
    """The Levels of one case from sides (the two builds of an ab, or one
    run): each a list of layout builds, each a list of processes, each the
    array of its rounds' times. By the analysis of variance of the logs,
    nested: the rounds about their process's median, the medians about
    their build's mean, the builds' means about the side's; each level's
    variance less what the level below it puts into its centres, and the
    sides' variances averaged."""
    found = []
    for side in sides:
        logs = [[np.log(np.asarray(p, dtype=float)) for p in build] for build in side if len(build)]
        processes = [p for build in logs for p in build]
        repeated = [p for p in processes if len(p) >= 2]
        round_var = float(np.mean([p.var(ddof=1) for p in repeated])) if repeated else None
        rounds = float(np.mean([len(p) for p in processes]))
        centres = [np.array([np.median(p) for p in build]) for build in logs]
        several = [c for c in centres if len(c) >= 2]
        if several:
            spread = float(np.mean([c.var(ddof=1) for c in several]))
        elif len(processes) >= 2:  # one process a build: the process's variance holds the layout's
            spread = float(np.var([np.median(p) for p in processes], ddof=1))
        else:
            return None
        taken = MEDIAN_EFFICIENCY ** 2 * round_var / rounds if round_var is not None else 0.0
        layout_var = None
        if len(logs) >= 2 and several:
            per_build = 1 / np.mean([1 / len(c) for c in centres])  # the harmonic mean of processes a build
            layout_var = max(0.0, float(np.var([c.mean() for c in centres], ddof=1)) - spread / per_build)
        found.append((layout_var, max(0.0, spread - taken), round_var))
    if not found:
        return None

    def mean(values):
        return None if any(v is None for v in values) else float(np.mean(values))

    return Levels(*(mean([f[i] for f in found]) for i in range(3)))


def predicted_half_width(split, processes, rounds):
    """The relative half-width of a 95 % two-level interval of one case's
    centre, from its Split, for that many processes and rounds in each;
    where the Split has code layouts, process i running layout i % layouts,
    the interval is over the layouts the processes run, and the layout's
    variance is divided by those alone."""
    variance = split.between ** 2 / processes + MEDIAN_EFFICIENCY ** 2 * split.within ** 2 / (processes * rounds)
    units = processes
    if split.layouts:
        units = min(processes, split.layouts)
        variance += split.layout ** 2 / units
    return _t95(units - 1) * math.sqrt(variance)


MIN_PROCESSES = 3
MAX_ROUNDS = 50
MAX_PROCESSES = 200


def plan(split, target_pct, process_cost, round_cost):
    """(processes, rounds per process) that give a case's centre a 95 %
    half-width of target_pct at the least wall time, after Kalibera and
    Jones: with V = between^2 / K + c within^2 / (K n) and a cost of
    K (process_cost + n round_cost), the best n is
    sqrt(process_cost c within^2 / (round_cost between^2)) whatever the
    target, and K is then the fewest that reach it. process_cost is what a
    process spends on the case outside its timed rounds (start, warm-up,
    planning); round_cost a round's time. None when no count up to
    MAX_PROCESSES reaches the target."""
    c_within = MEDIAN_EFFICIENCY ** 2 * split.within ** 2
    if split.between > 0 and round_cost > 0:
        best = math.sqrt(process_cost * c_within / (round_cost * split.between ** 2))
        rounds = min(MAX_ROUNDS, max(2, math.ceil(best)))
    else:
        rounds = MAX_ROUNDS if split.within > 0 else 2
    for processes in range(MIN_PROCESSES, MAX_PROCESSES + 1):
        if 100 * predicted_half_width(split, processes, rounds) <= target_pct:
            return processes, rounds
    return None


SMALL = 10


def ratio_of_medians(numerator, denominator, paired=False):
    """The Interval of median(numerator) / median(denominator), two Metrics.

    paired: the two were measured in the same repetitions (the ratio family's
    interleaved rounds), so the ratio is taken repetition by repetition and
    the repetitions resampled together. Where the repetitions come from two
    processes or more, the interval is two-level (groups_interval) and the
    estimate the ratio of the two centres; where they ran several code
    layouts, over the layouts and their processes (replicates)."""
    a, b = numerator.samples, denominator.samples
    if len(a) >= 2 and len(b) >= 2:
        if paired and len(a) == len(b) and numerator.processes == denominator.processes:
            ratio = type(numerator)(list(np.asarray(a, dtype=float) / np.asarray(b, dtype=float)),
                                    processes=list(numerator.processes), layouts=list(numerator.layouts))
            groups, level = replicates(ratio)
            if len(groups) >= 2:
                return groups_interval(groups, level=level)
        else:
            (groups_a, level_a), (groups_b, level_b) = replicates(numerator), replicates(denominator)
            if len(groups_a) >= 2 and len(groups_b) >= 2:
                return groups_interval(groups_a, groups_b, level=level_a, denominator_level=level_b)
    rng = np.random.default_rng(SEED)
    if paired and len(a) >= 2 and len(a) == len(b):
        ratios = np.asarray(a, dtype=float) / np.asarray(b, dtype=float)
        n = len(ratios)
        estimate = float(np.median(ratios))
        interval = _bootstrap(np.median(ratios[rng.integers(0, n, (DRAWS, n))], axis=1))
        if n < SMALL:
            interval = _hull(interval, _normal(estimate, [(cv(ratios), n)]))
        return Interval(estimate, *interval, f"paired bootstrap over {n} repetitions")
    estimate = numerator.median() / denominator.median()
    if len(a) >= 2 and len(b) >= 2:
        a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
        interval = _bootstrap(np.median(a[rng.integers(0, len(a), (DRAWS, len(a)))], axis=1)
                              / np.median(b[rng.integers(0, len(b), (DRAWS, len(b)))], axis=1))
        if min(len(a), len(b)) < SMALL:
            interval = _hull(interval, _normal(estimate, [(cv(a), len(a)), (cv(b), len(b))]))
        return Interval(estimate, *interval, f"bootstrap over {len(a)} and {len(b)} repetitions")
    cv_a, cv_b = numerator.cv(), denominator.cv()
    n_a, n_b = numerator.repetitions, denominator.repetitions
    if cv_a is None or cv_b is None or min(n_a, n_b) < 2:
        return Interval(estimate)
    # Paired or not, the two are treated as independent: correlated noise
    # (the PAL's, shared by every ratio of a round) only narrows the truth.
    return Interval(estimate, *_normal(estimate, [(cv_a, n_a), (cv_b, n_b)]),
                    f"normal approximation from the aggregates of {n_a} and {n_b} repetitions")


def against(interval, band):
    """Where the Interval of a ratio lies against 1 ± band (a fraction):
    "above" or "below" when the whole interval lies beyond it, "within" when
    the whole interval lies inside it (its ends included), "across" when it
    reaches over an end of it, and None when there is no interval."""
    if not interval.known:
        return None
    low, high = interval.low - 1, interval.high - 1
    if low > band:
        return "above"
    if high < -band:
        return "below"
    if -band <= low and high <= band:
        return "within"
    return "across"


def precision(cases, min_batch_us=MIN_BATCH_US):
    """The median and the largest cv across repetitions, and how many cases,
    over the repeated single cases whose batch lasts longer than min_batch_us."""
    cvs = []
    for c in cases.values():
        if c.kind == "ratio" or c.time() is None or "batch_us" not in c.metrics:
            continue
        cv = c.time().cv()
        if cv is not None and c.metrics["batch_us"].median() > min_batch_us:
            cvs.append(cv)
    return (median(cvs), max(cvs), len(cvs)) if cvs else (None, None, 0)


def centre(metric):
    """A Metric's centre as two_level takes it: over processes (or code
    layouts, replicates), the trimmed mean of their medians (on the log
    scale); else the median."""
    if len(metric.samples) >= 2:
        groups, _ = replicates(metric)
        if len(groups) >= 2:
            x, _ = padded_logs(groups)
            return math.exp(float(_trimmed(_centres(x))[0][0]))
    return metric.median()


def _centre_draws(metric, rng, draws=DRAWS):
    """(log centre, DRAWS draws of it, squared standard error of it, degrees
    of freedom) of one Metric, as two_level sees a case: the processes (or
    code layouts, replicates) resampled, then what each chosen one holds.
    One process gives the bootstrap of its median and the normal
    approximation's error; a Metric of aggregates alone has no draws (they
    stay at its centre) and the error its cv gives; one repetition has no
    error (None)."""
    if len(metric.samples) >= 2:
        groups, _ = replicates(metric)
        x, counts = padded_logs(groups)
        k = len(groups)
        drawn = _trimmed_mean(_resampled_log_medians(x, counts, rng.integers(0, k, (1, draws, k)), rng))[0]
        if k >= 2:
            estimate, spread, degrees = _trimmed(_centres(x))
            return float(estimate[0]), drawn, float(spread[0]), degrees
        logs = x[0, 0, :counts[0, 0]]
        return (float(np.median(logs)), drawn, MEDIAN_EFFICIENCY ** 2 * float(logs.var(ddof=1)) / len(logs),
                len(logs) - 1)
    centre, spread, n = metric.median(), metric.cv(), metric.repetitions
    error = MEDIAN_EFFICIENCY ** 2 * spread ** 2 / n if spread is not None and n >= 2 else None
    return math.log(centre), np.full(draws, math.log(centre)), error, n - 1


def _weighted_sum(terms, rng):
    """(log of the sum of share × centre over terms [(share, Metric)], its
    draws, the squared standard error of that log by the delta method, the
    fewest degrees of freedom of a term); the error is None where a term
    has none."""
    parts = [(share, *_centre_draws(metric, rng)) for share, metric in terms]
    total = sum(share * math.exp(centre) for share, centre, _, _, _ in parts)
    drawn = np.log(sum(share * np.exp(d) for share, _, d, _, _ in parts))
    if any(error is None for _, _, _, error, _ in parts):
        return math.log(total), drawn, None, 0
    error = sum((share * math.exp(centre) / total) ** 2 * e for share, centre, _, e, _ in parts)
    return math.log(total), drawn, error, min(degrees for *_, degrees in parts)


def _what(terms):
    units, level = max(((len(groups), level) for groups, level in (replicates(m) for _, m in terms
                                                                     if len(m.samples) >= 2)), default=(1, PROCESSES))
    return (f"two-level bootstrap of the weighted sum over {units} {level[0]} and their {level[1]}" if units >= 2
            else "bootstrap of the weighted sum over the repetitions")


def _interval(estimate, drawn, error, degrees, what):
    if error is None:
        return Interval(math.exp(estimate))
    low, high = np.percentile(drawn, [100 * (1 - LEVEL) / 2, 100 * (1 + LEVEL) / 2])
    half = _t95(degrees) * math.sqrt(error)
    return Interval(math.exp(estimate), _end(estimate, min(low, estimate - half)),
                    _end(estimate, max(high, estimate + half)), what)


def weighted_sum_interval(terms, seed=SEED):
    """The Interval of the sum of share × centre over terms [(share, Metric)]:
    each term's centre resampled as two_level resamples a case, apart from
    the others, and the interval widened, as two_level widens it, to
    Student's t on the delta method's error of the sum where that is wider."""
    return _interval(*_weighted_sum(terms, np.random.default_rng(seed)), _what(terms))


def weighted_sums_ratio(numerator, denominator, seed=SEED):
    """The Interval of the ratio of two weighted sums (weighted_sum_interval's),
    their terms resampled apart: the containers of one mix were timed in
    cases of their own."""
    rng = np.random.default_rng(seed)
    top, top_draws, top_error, top_degrees = _weighted_sum(numerator, rng)
    bottom, bottom_draws, bottom_error, bottom_degrees = _weighted_sum(denominator, rng)
    error = None if top_error is None or bottom_error is None else top_error + bottom_error
    return _interval(top - bottom, top_draws - bottom_draws, error, min(top_degrees, bottom_degrees),
                     _what(numerator + denominator))

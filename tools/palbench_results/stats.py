"""The statistics every subcommand uses (numpy only): medians, spreads,
95 % intervals of a ratio of medians and the verdict on a change.

An interval comes from a bootstrap over the repetitions where the report
has them: resampled with a fixed seed, so that the same reports always give
the same intervals; below ten repetitions it is widened to the normal
approximation where that is wider. A report that holds only Google Benchmark's aggregates
(--benchmark_report_aggregates_only) gets a normal approximation on the log
scale from the medians, cvs and repetition counts, with Student's t for the
few repetitions; one repetition gives no interval at all.
"""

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
VERDICTS = ("faster", "slower", "unchanged", "unstable")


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


def _normal(estimate, cvs_and_counts):
    """estimate with the t-based interval of the log of a ratio of medians
    whose terms have the given (cv, repetitions)."""
    se = MEDIAN_EFFICIENCY * math.sqrt(sum(cv ** 2 / n for cv, n in cvs_and_counts))
    half = _t95(min(n for _, n in cvs_and_counts) - 1) * se
    return estimate * math.exp(-half), estimate * math.exp(half)


def _hull(bootstrap, normal):
    """Below SMALL repetitions a bootstrap only reshuffles a handful of values
    and its interval comes out too narrow: the wider of it and the normal
    approximation is kept."""
    return min(bootstrap[0], normal[0]), max(bootstrap[1], normal[1])


SMALL = 10


def ratio_of_medians(numerator, denominator, paired=False):
    """The Interval of median(numerator) / median(denominator), two Metrics.

    paired: the two were measured in the same repetitions (the ratio family's
    interleaved rounds), so the ratio is taken repetition by repetition and
    the repetitions resampled together."""
    a, b = numerator.samples, denominator.samples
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


def verdict(change, threshold_pct):
    """faster, slower, unchanged or unstable, for the Interval of after / before.

    Only a change whose whole interval lies beyond the threshold is called.
    Unchanged: the whole interval lies within the threshold, or it holds no
    change at all and the estimate lies within the threshold. Anything else
    (no interval; an estimate beyond the threshold whose interval reaches
    back to no change, as when repetitions fall into two modes; an interval
    straddling the threshold away from no change) cannot be told from noise."""
    if not change.known:
        return "unstable"
    t = threshold_pct / 100
    low, high, estimate = change.low - 1, change.high - 1, change.estimate - 1
    if low > t:
        return "slower"
    if high < -t:
        return "faster"
    if -t <= low and high <= t:
        return "unchanged"
    if low <= 0 <= high and abs(estimate) <= t:
        return "unchanged"
    return "unstable"


def precision(cases, min_batch_us=MIN_BATCH_US):
    """The median and the largest cv across repetitions, and how many cases,
    over the repeated single cases whose batch lasts longer than min_batch_us."""
    cvs = []
    for c in cases.values():
        if c.kind == "ratio" or "ns_per_op" not in c.metrics or "batch_us" not in c.metrics:
            continue
        cv = c.metrics["ns_per_op"].cv()
        if cv is not None and c.metrics["batch_us"].median() > min_batch_us:
            cvs.append(cv)
    return (median(cvs), max(cvs), len(cvs)) if cvs else (None, None, 0)

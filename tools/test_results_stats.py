"""The two-level statistics on synthetic processes whose variances are
known: how often the intervals cover the truth, against the one-level
interval on the same data; the variance split recovered; the plan for a
target half-width; and reports whose repetitions carry their process.
"""

import itertools
import json
import math
import tempfile
import unittest
from pathlib import Path

import numpy as np

from palbench_results import analysis, reader, stats, verdicts

EXPERIMENTS = 1000
DRAWS = 500
CHUNK = 100


def processes(rng, experiments, k, n, between, within, shift=0.0):
    """Logs of n rounds in each of k processes: a process's centre moves by
    N(0, between), a round about it by N(0, within). The true log centre is
    shift."""
    return shift + rng.normal(0, between, (experiments, k, 1)) + rng.normal(0, within, (experiments, k, n))


def coverage(intervals_of, *design):
    """How often, over EXPERIMENTS synthetic experiments, each interval of
    intervals_of(rng, seed, *design) -> (truth, [(estimate, low, high)...])
    covers the truth: one fraction per interval."""
    covered = None
    for chunk in range(EXPERIMENTS // CHUNK):
        truth, intervals = intervals_of(np.random.default_rng(1000 + chunk), chunk, *design)
        hits = [int(((low <= truth) & (truth <= high)).sum()) for _, low, high in intervals]
        covered = hits if covered is None else [a + b for a, b in zip(covered, hits)]
    return [c / EXPERIMENTS for c in covered]


def centre(rng, seed, k, n, between, within):
    """A case's centre, by the two-level interval and by the one-level one
    on the same data."""
    x, counts = processes(rng, CHUNK, k, n, between, within), np.full((CHUNK, k), n)
    return 0.0, [stats.two_level(x, counts, draws=DRAWS, seed=seed), stats.one_level(x, counts, draws=DRAWS, seed=seed)]


def paired_ratio(rng, seed, k, n, between, within):
    """Two builds run in slots: a slot's disturbance (a busy spell) moves
    both of its processes alike, each process has its own layout on top,
    and the new build is 3 % slower."""
    slot = rng.normal(0, between, (CHUNK, k, 1))
    old = slot + processes(rng, CHUNK, k, n, between / 2, within)
    new = slot + processes(rng, CHUNK, k, n, between / 2, within, math.log(1.03))
    counts = np.full((CHUNK, k), n)
    return math.log(1.03), [stats.two_level(new, counts, old, counts, paired=True, draws=DRAWS, seed=seed)]


def unpaired_ratio(rng, seed, k, n, between, within):
    """Two runs made apart, of unequal numbers of processes, 10 % faster."""
    old = processes(rng, CHUNK, k, n, between, within)
    new = processes(rng, CHUNK, k + 2, n, between, within, math.log(0.9))
    return math.log(0.9), [stats.two_level(new, np.full((CHUNK, k + 2), n), old, np.full((CHUNK, k), n),
                                           draws=DRAWS, seed=seed)]


class Coverage(unittest.TestCase):
    # (processes, rounds, between, within): processes that differ more than
    # rounds do, as on a busy host; as much as they do, over a handful of
    # processes; less than they do; and not at all.
    DESIGNS = [(6, 5, 0.03, 0.01), (4, 8, 0.02, 0.02), (12, 4, 0.01, 0.03), (8, 5, 0.0, 0.02)]

    def test_two_level_interval_covers_the_truth_and_one_level_does_not(self):
        for design in self.DESIGNS:
            with self.subTest(design=design):
                two, one = coverage(centre, *design)
                self.assertGreaterEqual(two, 0.93)
                if design[2] >= design[3]:
                    self.assertLess(one, 0.9)
                    self.assertLess(one, two - 0.05)

    def test_ratio_intervals_cover_the_truth(self):
        for intervals_of, design in [(paired_ratio, self.DESIGNS[1]), (unpaired_ratio, self.DESIGNS[0])]:
            with self.subTest(intervals_of.__name__, design=design):
                self.assertGreaterEqual(coverage(intervals_of, *design)[0], 0.93)

    def test_unequal_processes_resampled_to_their_own_length(self):
        # A pooled measurement whose processes ran different numbers of
        # rounds: padding must not count as rounds.
        rng = np.random.default_rng(3)
        groups = [np.exp(rng.normal(0, 0.01, n)) * 100 for n in (3, 9, 5, 9, 2, 7)]
        interval = stats.groups_interval(groups)
        self.assertTrue(interval.low < interval.estimate < interval.high)
        centres = np.sort([np.median(np.log(g)) for g in groups])
        self.assertAlmostEqual(interval.estimate, math.exp(np.mean(centres[1:-1])))  # one of six trimmed each end
        self.assertLess(interval.high / interval.low, 1.1)


def layout_metric(rng, layouts, processes_, rounds, shift=0.0, spreads=(0.06, 0.02, 0.01)):
    """A Metric of a run over builds in several code layouts, process i
    running layout i % layouts: each layout moves its processes' log time
    by N(0, layout), each process by N(0, process), each round by N(0,
    round) about it. The true log centre, over layouts, is shift."""
    layout, process, round_ = spreads
    moves = rng.normal(0, layout, layouts)
    samples, tags, built = [], [], []
    for i in range(processes_):
        centre_ = shift + moves[i % layouts] + rng.normal(0, process)
        samples += list(np.exp(centre_ + rng.normal(0, round_, rounds)))
        tags += [i] * rounds
        built += [f"layout {i % layouts}"] * rounds
    return reader.Metric(samples=samples, processes=tags, layouts=built)


class LayoutLevel(unittest.TestCase):
    """Processes drawn across fewer code layouts than there are processes:
    the layout moves several processes alike, so only an interval with a
    layout level covers the truth; one over processes counts a layout's
    move as one process's."""

    EXPERIMENTS = 200
    # (layouts, processes, rounds): run --exe's folders, fewer layouts than
    # processes; one round, as the decision run; as many layouts nearly as
    # processes.
    DESIGNS = [(3, 9, 3), (4, 16, 1), (8, 16, 3)]

    def test_the_interval_with_a_layout_level_covers_the_truth(self):
        for layouts, processes_, rounds in self.DESIGNS:
            with self.subTest(layouts=layouts, processes=processes_, rounds=rounds):
                rng = np.random.default_rng(layouts * 100 + processes_)
                centre_hits = process_hits = ratio_hits = 0
                for _ in range(self.EXPERIMENTS):
                    metric = layout_metric(rng, layouts, processes_, rounds)
                    interval = stats.ratio_of_medians(metric, ones_like(metric), paired=True)
                    centre_hits += interval.low <= 1.0 <= interval.high
                    over_processes = stats.groups_interval(stats.process_groups(metric))
                    process_hits += over_processes.low <= 1.0 <= over_processes.high
                    # Two runs made apart, each over layouts of its own, the
                    # new one 10 % slower: compare's interval.
                    change = stats.ratio_of_medians(layout_metric(rng, layouts, processes_, rounds, math.log(1.1)),
                                                    layout_metric(rng, layouts, processes_, rounds))
                    ratio_hits += change.low <= 1.1 <= change.high
                self.assertGreaterEqual(centre_hits / self.EXPERIMENTS, 0.92)
                self.assertGreaterEqual(ratio_hits / self.EXPERIMENTS, 0.92)
                if layouts < processes_ / 2:
                    self.assertLess(process_hits / self.EXPERIMENTS, 0.85)

    def test_the_layouts_are_the_units_where_a_metric_has_several(self):
        rng = np.random.default_rng(2)
        metric = layout_metric(rng, 3, 9, 2)
        groups, level = stats.replicates(metric)
        self.assertEqual((len(groups), level), (3, stats.LAYOUTS))
        self.assertIn("over 3 code layouts and their processes",
                      stats.ratio_of_medians(metric, ones_like(metric), paired=True).method)
        # Two runs compared: over each one's layouts, or one's layouts and
        # the other's processes.
        other = layout_metric(rng, 3, 9, 2)
        self.assertIn("over 3 and 3 code layouts and their processes", stats.ratio_of_medians(metric, other).method)
        self.assertIn("over 3 code layouts and 9 processes, and what each holds",
                      stats.ratio_of_medians(metric, reader.Metric(samples=other.samples,
                                                                   processes=other.processes)).method)
        # Each layout stands by its processes' medians.
        self.assertEqual(sorted(map(len, groups)), [3, 3, 3])
        one = reader.Metric(samples=metric.samples, processes=metric.processes)
        self.assertEqual(stats.replicates(one)[1], stats.PROCESSES)
        self.assertEqual(len(stats.replicates(one)[0]), 9)
        alike = reader.Metric(samples=metric.samples, processes=metric.processes, layouts=["one"] * len(metric.samples))
        self.assertIsNone(stats.layout_groups(alike))


def ones_like(metric):
    """A Metric of 1.0 in each repetition of metric, of the same processes
    and layouts: the ratio of metric to it is metric's own interval."""
    return reader.Metric(samples=[1.0] * len(metric.samples), processes=list(metric.processes),
                         layouts=list(metric.layouts))


class ChartIntervals(unittest.TestCase):
    def test_a_median_of_several_processes_has_their_interval_not_its_rounds(self):
        # Six processes whose centres differ by some 5 %, each of rounds
        # that agree within 0.1 %: the median's interval is the processes',
        # as wide as their spread, not the rounds' pooled as one sample.
        rng = np.random.default_rng(11)
        centres = np.exp(rng.normal(0, 0.05, 6)) * 100
        samples = [c * math.exp(rng.normal(0, 0.001)) for c in centres for _ in range(5)]
        metric = reader.Metric(samples=samples, processes=[i for i in range(6) for _ in range(5)])
        interval = analysis.median_interval(metric)
        self.assertEqual(interval, stats.groups_interval([np.asarray(samples[5 * i:5 * i + 5]) for i in range(6)]))
        self.assertGreater(interval.high / interval.low, 1.04)
        untagged = analysis.median_interval(reader.Metric(samples=samples))
        self.assertLess(untagged.high / untagged.low, interval.high / interval.low)


class SignedRank(unittest.TestCase):
    def test_bounds_as_the_tables_give_them(self):
        # (values, bounds): the k-th smallest and largest of the Walsh
        # averages, k from the exact null distribution (Wilcoxon's tables:
        # T = 0 at 6 values, 3 at 8, 29 at 16), and none below 6.
        cases = [
            (np.arange(6.0), (0.0, 5.0)),
            (np.arange(8.0), (1.0, 6.0)),  # the 4th of 36 averages, and the 33rd
            (np.arange(16.0), (4.5, 10.5)),
            (np.array([3.0, 1.0, 2.0, 0.0, 4.0]), None),
        ]
        for values, bounds in cases:
            with self.subTest(n=len(values)):
                self.assertEqual(stats.signed_rank_bounds(values), bounds)

    def test_an_interval_is_only_ever_widened(self):
        narrow = stats.Interval(1.0, 0.99, 1.01, "two-level")
        wide = stats.with_signed_rank(narrow, np.log([0.8, 0.9, 1.0, 1.0, 1.1, 1.2, 1.3, 0.95]))
        self.assertEqual(wide.estimate, 1.0)
        self.assertLess(wide.low, 0.99)
        self.assertGreater(wide.high, 1.01)
        self.assertEqual(stats.with_signed_rank(narrow, [0.0] * 5), narrow)  # too few for a rank interval
        tight = stats.with_signed_rank(stats.Interval(1.0, 0.5, 2.0), np.zeros(8))
        self.assertEqual((tight.low, tight.high), (0.5, 2.0))


class Modes(unittest.TestCase):
    def test_modes_are_told_from_one_centre_with_a_spread_or_a_process_far_off(self):
        rng = np.random.default_rng(8)
        one = lambda n, sd: np.exp(rng.normal(3.0, sd, n))  # noqa: E731
        # (times, the modes' medians, or None): two states of a process; a
        # small third in one of them; the spreads of the cases here; one
        # process three times the rest; too few processes to tell.
        cases = [
            ("two states", np.r_[np.full(6, 20.0), np.full(10, 45.0)] * np.exp(rng.normal(0, 0.02, 16)), (20, 45)),
            ("two of sixteen apart", np.r_[np.full(14, 20.0), np.full(2, 30.0)], None),
            ("a fifth in one mode", np.r_[np.full(12, 20.0), np.full(4, 30.0)], (20, 30)),
            ("within 25 %", np.r_[np.full(8, 20.0), np.full(8, 24.0)], None),
            ("8 % spread", one(40, 0.08), None),
            ("one process far off", np.r_[one(15, 0.02), 60.0], None),
            ("nine processes", np.r_[np.full(4, 20.0), np.full(5, 45.0)], None),
            ("ten, two of them apart: a fifth", np.r_[np.full(8, 20.0), np.full(2, 45.0)], (20, 45)),
        ]
        for name, times, medians in cases:
            with self.subTest(name):
                found = stats.modes(times)
                if medians is None:
                    self.assertIsNone(found)
                else:
                    self.assertAlmostEqual(found.low, medians[0], delta=0.05 * medians[0])
                    self.assertAlmostEqual(found.high, medians[1], delta=0.05 * medians[1])
                    self.assertEqual(found.in_low + found.in_high, len(times))

    def test_one_centre_is_seldom_taken_for_modes(self):
        rng = np.random.default_rng(9)
        for n in (16, 40, 144):
            flagged = sum(stats.modes(np.exp(rng.normal(0, 0.08, n))) is not None for _ in range(300))
            self.assertLessEqual(flagged, 3, n)


class Levels(unittest.TestCase):
    def test_levels_recovered_from_builds_processes_and_rounds(self):
        rng = np.random.default_rng(6)

        def side(layout, process, rounds_sd, builds=40, processes=6, rounds=4):
            return [[np.exp(b + rng.normal(0, process) + rng.normal(0, rounds_sd, rounds)) for _ in range(processes)]
                    for b in rng.normal(0, layout, builds)]

        for layout, process, round_sd in [(0.05, 0.03, 0.01), (0.0, 0.04, 0.02), (0.03, 0.0, 0.02)]:
            with self.subTest(layout=layout, process=process, round=round_sd):
                levels = stats.level_split([side(layout, process, round_sd), side(layout, process, round_sd)])
                self.assertAlmostEqual(math.sqrt(levels.layout), layout, delta=0.01)
                self.assertAlmostEqual(math.sqrt(levels.process), process, delta=0.008)
                self.assertAlmostEqual(math.sqrt(levels.round), round_sd, delta=0.002)
                self.assertAlmostEqual(sum(levels.shares().values()), 1.0)

    def test_what_a_run_cannot_tell_apart_is_none(self):
        rounds = lambda *v: np.array(v, dtype=float)  # noqa: E731
        # One build: no layout. One round a process: no round, and the
        # process's variance holds it: logs 0 and log 2 have variance
        # (log 2)^2 / 2.
        one_build = stats.level_split([[[rounds(1.0), rounds(2.0)]]])
        self.assertEqual((one_build.layout, one_build.round), (None, None))
        self.assertAlmostEqual(one_build.process, math.log(2) ** 2 / 2)
        self.assertEqual(str(one_build), "process and round 100 %")
        # One process a build: the layout cannot be told from the process,
        # whose variance holds it: that of the two medians, less the rounds'
        # share of them.
        alone = stats.level_split([[[rounds(1.0, 1.1)], [rounds(2.0, 2.1)]]])
        self.assertIsNone(alone.layout)
        logs = np.log([[1.0, 1.1], [2.0, 2.1]])
        within = logs.var(axis=1, ddof=1).mean()
        medians = logs.mean(axis=1)  # the median of two rounds
        self.assertAlmostEqual(alone.process, medians.var(ddof=1) - stats.MEDIAN_EFFICIENCY ** 2 * within / 2)
        # Two rounds are enough for the round's: logs 0 and log 2 in each of
        # two processes alike, so all of it is the round's.
        two = stats.level_split([[[rounds(1.0, 2.0), rounds(1.0, 2.0)]]])
        self.assertAlmostEqual(two.round, math.log(2) ** 2 / 2)
        self.assertEqual(two.process, 0.0)


class Trimmed(unittest.TestCase):
    def test_trimmed_mean_and_its_error_as_worked_out_by_hand(self):
        # (values, the mean of what is left, its squared standard error,
        # degrees of freedom): a fifth cut from each end, rounded down.
        cases = [
            # Four: none cut; the plain mean and variance / 4.
            ([1.0, 2.0, 3.0, 10.0], 4.0, 50.0 / 3 / 4, 3),
            # Five: one cut from each end, mean of 2, 3, 4; winsorised
            # 2, 2, 3, 4, 4 has variance 1, over (3 / 5)^2 * 5.
            ([5.0, 1.0, 4.0, 2.0, 3.0], 3.0, 1.0 / (0.36 * 5), 2),
            # Ten: two from each end, mean of 3..8; winsorised 3, 3, 3..8,
            # 8, 8 has variance 42.5 / 9, over (6 / 10)^2 * 10.
            ([100.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0], 5.5, 42.5 / 9 / 3.6, 5),
        ]
        for values, mean, spread, degrees in cases:
            with self.subTest(values=values):
                got_mean, got_spread, got_degrees = stats._trimmed(np.array([values]))
                self.assertAlmostEqual(float(got_mean[0]), mean)
                self.assertAlmostEqual(float(got_spread[0]), spread)
                self.assertEqual(got_degrees, degrees)
                self.assertAlmostEqual(float(stats._trimmed_mean(np.array([values]))[0]), mean)


class Split(unittest.TestCase):
    def test_split_recovers_known_levels(self):
        rng = np.random.default_rng(5)
        for between, within in [(0.03, 0.01), (0.0, 0.02), (0.02, 0.02)]:
            with self.subTest(between=between, within=within):
                x = processes(rng, 1, 400, 20, between, within)[0]
                split = stats.variance_split(list(np.exp(x)))
                self.assertAlmostEqual(split.within, within, delta=0.1 * within)
                self.assertAlmostEqual(split.between, between, delta=0.004)
                self.assertEqual((split.processes, split.rounds), (400, 20))

    def test_split_of_two_processes_as_worked_out_by_hand(self):
        # Logs 0, 0.2 and 0.5, 0.7: within, the variance of each, 0.02;
        # the centres 0.1 and 0.6 vary by 0.125, of which a median of two
        # rounds brings (pi / 2) * 0.02 / 2 from within.
        split = stats.variance_split([np.exp([0.0, 0.2]), np.exp([0.5, 0.7])])
        self.assertAlmostEqual(split.within, math.sqrt(0.02))
        self.assertAlmostEqual(split.between, math.sqrt(0.125 - math.pi / 2 * 0.02 / 2))
        self.assertAlmostEqual(split.share_between, (0.125 - math.pi / 2 * 0.01) / (0.125 - math.pi / 2 * 0.01 + 0.02))

    def test_split_of_a_run_over_layouts_holds_the_layouts_apart(self):
        rng = np.random.default_rng(8)
        split = stats.split_of(layout_metric(rng, 40, 160, 5, spreads=(0.05, 0.02, 0.01)))
        self.assertEqual((split.layouts, split.processes, split.rounds), (40, 160, 5))
        self.assertAlmostEqual(split.layout, 0.05, delta=0.012)
        self.assertAlmostEqual(split.between, 0.02, delta=0.004)
        self.assertAlmostEqual(split.within, 0.01, delta=0.001)
        # A layout of each process: the run cannot tell the two apart, and
        # the whole spread is the layout's, which more processes only run
        # again.
        alone = stats.split_of(layout_metric(rng, 200, 200, 3, spreads=(0.05, 0.02, 0.01)))
        self.assertEqual(alone.between, 0.0)
        self.assertAlmostEqual(alone.layout, math.hypot(0.05, 0.02), delta=0.006)
        # One round a process splits nothing, unless asked (the outlook).
        single = layout_metric(rng, 4, 16, 1)
        self.assertIsNone(stats.split_of(single))
        self.assertEqual(stats.split_of(single, single_rounds=True).within, 0.0)
        plain = reader.Metric(samples=single.samples, processes=single.processes)
        self.assertIsNone(stats.split_of(plain))
        self.assertAlmostEqual(stats.split_of(plain, single_rounds=True).between, stats.stddev(np.log(plain.samples)))
        two = reader.Metric(samples=[1.0, 2.0], processes=[0, 1])
        self.assertAlmostEqual(stats.split_of(two, single_rounds=True).between, math.log(2) / math.sqrt(2))

    def test_no_split_without_two_processes_or_repeated_rounds(self):
        self.assertIsNone(stats.variance_split([np.array([1.0, 1.1, 1.2])]))
        self.assertIsNone(stats.variance_split([np.array([1.0]), np.array([1.1])]))

    def test_plan_reaches_the_target_at_least_cost(self):
        split = stats.Split(between=0.02, within=0.04, processes=10, rounds=5)
        processes_, rounds = stats.plan(split, 1.0, process_cost=4.0, round_cost=1.0)
        # The best rounds: sqrt(4 * (pi / 2) * 0.04^2 / (1 * 0.02^2)) = 5.01.
        self.assertEqual(rounds, 6)
        self.assertLessEqual(100 * stats.predicted_half_width(split, processes_, rounds), 1.0)
        self.assertGreater(100 * stats.predicted_half_width(split, processes_ - 1, rounds), 1.0)
        cost = processes_ * (4.0 + rounds)
        for other in (2, 3, 12, 30):
            fewest = next(k for k in range(3, 500) if 100 * stats.predicted_half_width(split, k, other) <= 1.0)
            self.assertGreaterEqual(fewest * (4.0 + other), cost, other)
        # Rounds cannot buy what differs between processes.
        self.assertIsNone(stats.plan(stats.Split(0.5, 0.01, 10, 5), 1.0, 4.0, 1.0))

    def test_predicted_half_width_matches_the_intervals(self):
        k, n, between, within = 8, 6, 0.02, 0.03
        x = processes(np.random.default_rng(9), 200, k, n, between, within)
        _, low, high = stats.two_level(x, np.full((200, k), n), draws=DRAWS)
        predicted = stats.predicted_half_width(stats.Split(between, within, k, n), k, n)
        self.assertAlmostEqual(float(np.median((high - low) / 2)), predicted, delta=0.3 * predicted)


class HandWorked(unittest.TestCase):
    """Each statistic on a handful of values whose answer is worked out by
    hand in the comment beside it."""

    def test_a_median_of_an_even_count_is_the_mean_of_the_two_middle_values(self):
        # Each row's first `size` values (NaN after them, as padding).
        nan = float("nan")
        values = np.array([[4.0, 1.0, 3.0, 2.0, nan, nan], [1.0, 2.0, 3.0, nan, nan, nan], [5.0, 9.0, nan, nan, nan, nan],
                           [7.0, nan, nan, nan, nan, nan]])
        got = stats._sorted_median(values, np.array([4, 3, 2, 1]))
        self.assertEqual(list(got), [2.5, 2.0, 7.0, 7.0])

    def test_the_centre_of_two_processes_is_their_medians_geometric_mean(self):
        # Medians 2 and 8: the centre is sqrt(2 * 8) = 4, where the pooled
        # median of the six rounds is 6 and their mean 31 / 6.
        metric = reader.Metric(samples=[1.0, 2.0, 4.0, 8.0, 8.0, 8.0], processes=[0, 0, 0, 1, 1, 1])
        self.assertAlmostEqual(stats.centre(metric), 4.0)
        self.assertAlmostEqual(stats.groups_interval(stats.process_groups(metric)).estimate, 4.0)
        # One process: its median.
        self.assertAlmostEqual(stats.centre(reader.Metric(samples=[1.0, 2.0, 4.0, 8.0], processes=[0] * 4)), 3.0)

    def test_students_t_has_one_degree_fewer_than_the_values(self):
        # Three processes, between 0.1, within 0: t(2) = 4.303 times
        # sqrt(0.1^2 / 3) = 0.057735, 0.248434.
        split = stats.Split(between=0.1, within=0.0, processes=3, rounds=2)
        self.assertAlmostEqual(stats.predicted_half_width(split, 3, 2), 4.303 * 0.1 / math.sqrt(3), places=9)
        # Rounds count too: within 0.2 over 4 processes of 5 rounds adds
        # (pi / 2) * 0.04 / 20; with between 0, t(3) = 3.182 times
        # sqrt(0.0031416) = 0.056050, 0.178351.
        split = stats.Split(between=0.0, within=0.2, processes=4, rounds=5)
        self.assertAlmostEqual(stats.predicted_half_width(split, 4, 5), 3.182 * math.sqrt(math.pi / 2 * 0.04 / 20),
                               places=9)
        # Over 4 code layouts, a layout 0.1: past 4 processes the layout's
        # term stays 0.01 / 4 and t has 3 degrees, so 100 processes give
        # 3.182 * sqrt(0.0025 + 0.02^2 / 100) = 0.159226; 2 processes run 2
        # layouts, 12.706 * sqrt(0.01 / 2 + 0.0004 / 2) = 0.916228.
        split = stats.Split(between=0.02, within=0.0, processes=8, rounds=1, layout=0.1, layouts=4)
        self.assertAlmostEqual(stats.predicted_half_width(split, 100, 1), 3.182 * math.sqrt(0.0025 + 0.0004 / 100),
                               places=9)
        self.assertAlmostEqual(stats.predicted_half_width(split, 2, 1), 12.706 * math.sqrt(0.005 + 0.0002), places=9)
        # The normal approximation from aggregates: 5 and 3 repetitions, cvs
        # 0.1 and 0.2; se = sqrt(pi / 2) * sqrt(0.01 / 5 + 0.04 / 3) =
        # 1.253314 * 0.123828 = 0.155195; t(3 - 1) = 4.303: half 0.667804.
        low, high = stats._normal(2.0, [(0.1, 5), (0.2, 3)])
        half = 4.303 * math.sqrt(math.pi / 2) * math.sqrt(0.01 / 5 + 0.04 / 3)
        self.assertAlmostEqual(low, 2.0 * math.exp(-half), places=9)
        self.assertAlmostEqual(high, 2.0 * math.exp(half), places=9)

    def test_a_plan_asks_two_rounds_at_least_and_the_fewest_processes(self):
        # between 0.05, within 0.01, costs 1 and 1: the best rounds are
        # sqrt(1 * (pi / 2) * 0.0001 / (1 * 0.0025)) = 0.25, and a median
        # needs two. With two, V(K) = (0.0025 + (pi / 2) * 0.0001 / 2) / K
        # = 0.00257854 / K; t(K - 1) sqrt(V) is 0.126 at 3, 0.081 at 4,
        # 0.063 at 5, 0.0533 at 6 and 0.0470 at 7: seven for +-5 %.
        self.assertEqual(stats.plan(stats.Split(0.05, 0.01, 5, 3), 5.0, 1.0, 1.0), (7, 2))
        # Between 0: rounds are all there is to buy; the most of them.
        self.assertEqual(stats.plan(stats.Split(0.0, 0.01, 5, 3), 5.0, 1.0, 1.0)[1], stats.MAX_ROUNDS)

    def test_the_widest_spread_gives_numbers(self):
        # Processes a factor of 1e180 apart: the interval's ends stop a
        # factor of 1e100 from the estimate rather than overflow.
        interval = stats.groups_interval([np.array([1e-90, 1e-90]), np.array([1e90, 1e90]), np.array([1.0, 1.0])])
        self.assertTrue(all(math.isfinite(v) for v in (interval.estimate, interval.low, interval.high)))
        self.assertAlmostEqual(interval.high / interval.estimate, 1e100, delta=1e88)
        low, high = stats._normal(1.0, [(1e60, 5), (1e60, 5)])
        self.assertAlmostEqual(low * 1e100, 1.0)
        self.assertAlmostEqual(high / 1e100, 1.0)


class OneProcessBootstrap(unittest.TestCase):
    """The intervals of one process's repetitions: the 2.5th and 97.5th
    percentiles of a ratio of medians of repetitions drawn with
    replacement. Where one side is the same in every repetition, the ratio's
    bootstrap distribution is that of the median of n values drawn from the
    other's, and for n = 10 it is known exactly: over every multiset of 10
    of the 10 values, each as likely as the multinomial says."""

    N = 10
    DATASETS = 200

    def test_intervals_hold_95_percent_of_the_exact_bootstrap_distribution(self):
        n = self.N
        drawn = np.array(list(itertools.combinations_with_replacement(range(n), n)))
        counts = np.stack([np.bincount(row, minlength=n) for row in drawn])
        log_factorials = np.array([math.lgamma(c + 1) for c in range(n + 1)])
        chance = np.exp(math.lgamma(n + 1) - log_factorials[counts].sum(axis=1) - n * math.log(n))
        self.assertAlmostEqual(chance.sum(), 1.0)
        flat = [100.0] * n
        # (what, whether paired, numerator and denominator of the values v,
        # the ratio as a function of the median of v's resample)
        ways = [("paired", True, lambda v: (list(100 * v), flat), lambda m: m),
                ("numerator", False, lambda v: (list(100 * v), flat), lambda m: m),
                ("denominator", False, lambda v: (flat, list(100 * v)), lambda m: 1 / m)]
        for what, paired, sides, ratio_of in ways:
            with self.subTest(what):
                rng = np.random.default_rng(7)
                held = []
                for _ in range(self.DATASETS):
                    values = np.exp(rng.normal(0, 0.02, n))
                    ordered = np.sort(values)
                    ratios = ratio_of((ordered[drawn[:, (n - 1) // 2]] + ordered[drawn[:, n // 2]]) / 2)
                    a, b = sides(values)
                    interval = stats.ratio_of_medians(reader.Metric(a), reader.Metric(b), paired=paired)
                    self.assertIn(f"bootstrap over {n}", interval.method)
                    self.assertAlmostEqual(interval.estimate, ratio_of(float(np.median(values))))
                    ends = np.isclose(ratios, interval.low, rtol=1e-12) | np.isclose(ratios, interval.high, rtol=1e-12)
                    inside = (interval.low < ratios) & (ratios < interval.high) & ~ends
                    held.append(chance[inside].sum() + chance[ends].sum() / 2)
                # 4,000 draws place each end within about one atom (1 % of
                # the mass) of the exact percentile: over 200 data sets the
                # mean held is 94.1 to 94.3 %. Resamples one repetition
                # short, whose medians are single middle values, hold 92.2 %.
                self.assertGreater(float(np.mean(held)), stats.LEVEL - 0.018)
                self.assertLess(float(np.mean(held)), stats.LEVEL + 0.012)


class TaggedReports(unittest.TestCase):
    def write(self, rows):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = Path(folder.name) / "run.json"
        path.write_text(json.dumps({"context": {}, "benchmarks": rows}))
        return path

    def rows(self, name, values_by_process):
        return [{"name": f"{name}/manual_time", "run_name": f"{name}/manual_time", "run_type": "iteration",
                 "time_unit": "us", "real_time": 1.0, "ns_per_op": v, reader.PROCESS_KEY: p}
                for p, values in values_by_process.items() for v in values]

    def test_ratio_of_processes_is_two_level(self):
        # Each process's rounds agree to 0.1 %, the processes by 10 %: the
        # interval must hold the processes' spread, not the rounds'.
        before = {p: [100.0 * f, 100.1 * f, 99.9 * f] for p, f in enumerate([0.9, 1.0, 1.1, 0.95, 1.05])}
        after = {p: [v * 1.01 for v in values] for p, values in before.items()}
        run_before = reader.read_report(self.write(self.rows("insert/start/pal/77", before)))
        run_after = reader.read_report(self.write(self.rows("insert/start/pal/77", after)))
        metric = run_before.cases["insert/start/pal/77"].metrics["ns_per_op"]
        self.assertEqual(metric.processes, [p for p in before for _ in range(3)])
        change = stats.ratio_of_medians(run_after.cases["insert/start/pal/77"].metrics["ns_per_op"], metric)
        self.assertIn("two-level", change.method)
        self.assertAlmostEqual(change.estimate, 1.01)
        self.assertLess(change.low, 0.97)
        self.assertGreater(change.high, 1.05)
        self.assertEqual(verdicts.verdict(change, 2.0), "unchanged")

    def test_two_processes_are_two_levels(self):
        # Paired rounds of two processes whose ratios are 1.0 and 1.1: the
        # centre is the processes' geometric mean, not the pooled rounds'
        # median (1.05), and the interval has one degree of freedom.
        processes = [0, 0, 0, 1, 1, 1]
        before = reader.Metric([100.0, 100.1, 99.9, 200.0, 200.2, 199.8], processes=processes)
        after = reader.Metric([100.0, 100.1, 99.9, 220.0, 220.22, 219.78], processes=processes)
        change = stats.ratio_of_medians(after, before, paired=True)
        self.assertIn("two-level bootstrap over 2 processes", change.method)
        self.assertAlmostEqual(change.estimate, math.sqrt(1.1))
        self.assertLess(change.low, 0.9)
        self.assertGreater(change.high, 1.2)

    def test_process_that_is_not_a_number_is_refused(self):
        path = self.write(self.rows("insert/start/pal/77", {"a": [1.0]}))
        with self.assertRaisesRegex(reader.ReadError, "palbench_process 'a' is not a number"):
            reader.read_report(path)


if __name__ == "__main__":
    unittest.main()

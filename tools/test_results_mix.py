"""The decision for a mix of the user's own (tools/results report --mix
--bytes) on synthetic reports whose answer is known: the least weighted sum
wins, including where each operation's winner loses the mix; a margin
within noise names both containers; the interval of a weighted sum is
two_level's for one term and covers the truth over processes that differ;
and input it cannot answer exits 2 with one line, writing nothing.
"""

import json
import math
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

from palbench_results import mixes, reader, report, stats
from test_results_compare import RESULTS, TIGHT, report as synthetic, scaled

CONTAINERS = "pal,vector,list,deque,index_vector"


def run_of(cases, processes=None):
    data = synthetic(cases)
    data["context"][reader.CONTAINERS_KEY] = CONTAINERS
    if processes:
        for row in data["benchmarks"]:
            row[reader.PROCESS_KEY] = row["repetition_index"] % processes
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "run.json"
        path.write_text(json.dumps(data))
        return reader.read_report(path)


def times(**by_case):
    """Single cases from {case: {container: ns}}, at 77 bytes, each TIGHT
    about its time."""
    return {f"{case.replace('_', '/')}/{c}/77": scaled(TIGHT, ns / 100) for case, row in by_case.items()
            for c, ns in row.items()}


def decide(run, text, size=77):
    return mixes.decide(run.cases, run.roles, mixes.parse(text), size)


class Decide(unittest.TestCase):
    def test_the_least_weighted_sum_wins_even_where_each_operation_has_another_winner(self):
        # vector wins insertion and list traversal; deque wins neither, and the mix.
        run = run_of(times(insert_rand={"pal": 400, "vector": 100, "list": 1000, "deque": 150, "index_vector": 10},
                           traverse_full={"pal": 40, "vector": 100, "list": 10, "deque": 15, "index_vector": 1}))
        row = decide(run, "insert/rand=0.5,traverse/full=0.5")
        self.assertEqual((row["fastest"], row["runner_up"]), ("deque", "vector"))
        self.assertAlmostEqual(row["time"].estimate, 82.5)
        self.assertTrue(row["time"].low < 82.5 < row["time"].high)
        self.assertAlmostEqual(row["totals"]["vector"], 100.0)
        self.assertAlmostEqual(row["margin"].estimate, 100 / 82.5, places=4)
        self.assertEqual(dict(row["beside"]), {"pal": 220 / 82.5, "vector": 100 / 82.5, "list": 505 / 82.5})
        self.assertNotIn("index_vector", row["totals"])  # a reference layout is never ranked
        # Each operation alone is won by another.
        self.assertEqual(decide(run, "insert/rand=1")["fastest"], "vector")
        self.assertEqual(decide(run, "traverse/full=1")["fastest"], "list")
        # Shares weigh, and need not sum to 1: a thousand traversals per insertion make the list's.
        self.assertEqual(decide(run, "insert/rand=0.1,traverse/full=100")["fastest"], "list")

    def test_a_margin_within_noise_names_both_and_a_lacking_term_leaves_a_container_out(self):
        run = run_of({**times(insert_rand={"pal": 100, "vector": 101, "list": 300}, mix_editor={"pal": 50}),
                      "insert/rand/deque/77": [100.0, 140.0, 105.0, 135.0, 110.0]})
        row = decide(run, "insert/rand=1")
        self.assertEqual((row["fastest"], row["leader"], row["runner_up"]), ("no clear winner", "pal", "vector"))
        line = mixes.sentence(row)
        self.assertIn("no clear winner between pal", line)
        self.assertIn("and vector", line)
        alone = decide(run, "insert/rand=1,mix/editor=2")
        self.assertEqual((alone["leader"], alone["runner_up"], alone["left_out"]), ("pal", None,
                                                                                    ["vector", "list", "deque"]))
        self.assertIn("only pal has every term measured", mixes.sentence(alone))

    def test_bad_terms_are_refused_naming_what_is_wrong(self):
        run = run_of(times(insert_rand={"pal": 100, "vector": 200}))
        for text, size, said in [
            ("insert/rand", 77, "is not op/order=share"),
            ("insert/rand=0", 77, "a share is a number above 0"),
            ("insert/rand=-0.5", 77, "a share is a number above 0"),
            ("insert/rand=nan", 77, "a share is a number above 0"),
            ("insert/rand=inf", 77, "a share is a number above 0"),
            ("insert/rand=x", 77, "a share is a number above 0"),
            ("insert/rand=1,insert/rand=2", 77, "named twice"),
            ("insert/start=1", 77, r"no case insert/start in the runs \(measured: insert/rand\)"),
            ("insert/rand=1", 435, r"not measured at 435 bytes \(measured: 77\)"),
        ]:
            with self.subTest(text=text, size=size), self.assertRaisesRegex(mixes.MixError, said):
                decide(run, text, size)


class WeightedSums(unittest.TestCase):
    def test_one_term_is_two_levels_interval_scaled_by_its_share(self):
        rng = np.random.default_rng(3)
        values = [100 * f * v for f in (0.9, 1.0, 1.1, 0.95, 1.05) for v in rng.normal(1, 0.01, 4)]
        metric = reader.Metric(samples=values, processes=[p for p in range(5) for _ in range(4)])
        alone = stats.groups_interval(stats.process_groups(metric))
        summed = stats.weighted_sum_interval([(3.0, metric)])
        for got, want in zip((summed.estimate, summed.low, summed.high), (alone.estimate, alone.low, alone.high)):
            self.assertAlmostEqual(got, 3 * want, places=9)
        self.assertIn("two-level", summed.method)
        self.assertFalse(stats.weighted_sum_interval([(1.0, reader.Metric(samples=[5.0]))]).known)

    def test_weighted_sums_of_aggregates_as_worked_out_by_hand(self):
        # Reports of aggregates alone have no draws: the interval is the
        # delta method's, e = (pi / 2) cv^2 / n for each term, and t(n - 1).
        def aggregates(median, cv, n=5):
            return reader.Metric(aggregates={"median": median, "cv": cv, "repetitions": n})
        e = math.pi / 2 * 0.01 / 5  # cv 0.1 over 5 repetitions: 0.0031416
        # Halves of 100 and 300: the sum 200, the weights 50 / 200 and
        # 150 / 200, squared 0.0625 and 0.5625: error 0.625 e, half
        # t(4) sqrt(0.625 e) = 2.776 * 0.044311 = 0.123008.
        summed = stats.weighted_sum_interval([(0.5, aggregates(100.0, 0.1)), (0.5, aggregates(300.0, 0.1))])
        half = 2.776 * math.sqrt(0.625 * e)
        self.assertAlmostEqual(summed.estimate, 200.0)
        self.assertAlmostEqual(summed.low, 200.0 * math.exp(-half))
        self.assertAlmostEqual(summed.high, 200.0 * math.exp(half))
        # The ratio of 200 (cv 0.1) to 100 (cv 0.2): the two errors add,
        # e + 4 e = 0.015708, half 2.776 * 0.125331 = 0.347919: [1.4124, 2.8321].
        ratio = stats.weighted_sums_ratio([(1.0, aggregates(200.0, 0.1))], [(1.0, aggregates(100.0, 0.2))])
        half = 2.776 * math.sqrt(5 * e)
        self.assertAlmostEqual(ratio.estimate, 2.0)
        self.assertAlmostEqual(ratio.low, 2.0 * math.exp(-half))
        self.assertAlmostEqual(ratio.high, 2.0 * math.exp(half))
        self.assertAlmostEqual(ratio.low, 1.4124, places=3)

    def test_the_ratio_of_two_mixes_covers_the_truth_over_processes_that_differ(self):
        # Two containers, two terms each, five processes of three rounds:
        # processes differ by 8 %, rounds by 2 %. The true ratio is 1.5.
        rng = np.random.default_rng(11)
        truth = {"a": (100.0, 10.0), "b": (120.0, 30.0)}  # (insertion, traversal) ns
        shares = (0.5, 2.0)
        covered, runs, widths = 0, 60, []
        for _ in range(runs):
            terms = {}
            for name, centres in truth.items():
                terms[name] = []
                for share, centre in zip(shares, centres):
                    values = [centre * p * r for p in rng.lognormal(0, 0.08, 5) for r in rng.lognormal(0, 0.02, 3)]
                    terms[name].append((share, reader.Metric(samples=values, processes=[k for k in range(5)
                                                                                        for _ in range(3)])))
            ratio = stats.weighted_sums_ratio(terms["b"], terms["a"])
            covered += ratio.includes((0.5 * 120 + 2 * 30) / (0.5 * 100 + 2 * 10))
            widths.append((ratio.high - ratio.low) / (2 * ratio.estimate))
        self.assertGreaterEqual(covered / runs, 0.88)
        # Student's t over five trimmed processes is wide, but not without bound.
        self.assertLess(stats.median(widths), 0.3)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = Path(self.tmp.name)
        data = synthetic(times(insert_rand={"pal": 400, "vector": 100, "deque": 150},
                               traverse_full={"pal": 40, "vector": 100, "deque": 15}))
        data["context"][reader.CONTAINERS_KEY] = "pal,vector,deque"
        self.report = self.dir / "run.json"
        self.report.write_text(json.dumps(data))
        self.page = self.dir / "page.html"

    def results(self, *args):
        return subprocess.run([sys.executable, str(RESULTS), "report", str(self.report), "--out", str(self.page),
                               *args], capture_output=True, text=True, timeout=120)

    def test_the_answer_heads_the_decision_view_and_is_printed(self):
        done = self.results("--mix", "insert/rand=0.5,traverse/full=0.5", "--bytes", "77")
        self.assertEqual(done.returncode, 0, done.stderr)
        line = done.stdout.splitlines()[1]
        self.assertRegex(line, r"^For your mix \(insert/rand × 0\.5, traverse/full × 0\.5\) at 77 bytes: deque, "
                               r"82\.5 ns \[[\d.]+, [\d.]+\] per unit of the mix; the runner-up, vector, is "
                               r"\+21\.2 % \[")
        text = self.page.read_text()
        top = text.index('id="for-my-mix"')
        self.assertLess(top, text.index('id="decision"'))
        self.assertIn('data-winner="deque"', text[top - 100:top + 300])

    def test_input_it_cannot_answer_exits_2_with_one_line_and_writes_nothing(self):
        for args, said in [
            (["--mix", "insert/rand=1,traverse/shuffled=1", "--bytes", "77"], "no case traverse/shuffled"),
            (["--mix", "insert/rand=0", "--bytes", "77"], "a share is a number above 0"),
            (["--mix", "insert/rand=1", "--bytes", "435"], "not measured at 435 bytes"),
            (["--mix", "insert/rand=1", "--bytes", "77.5"], "a whole number of bytes above 0"),
            (["--mix", "insert/rand=1"], "--mix and --bytes go together"),
            (["--bytes", "77"], "--mix and --bytes go together"),
        ]:
            with self.subTest(args=args):
                done = self.results(*args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(said, done.stderr)
                self.assertFalse(self.page.exists())


if __name__ == "__main__":
    unittest.main()

"""tools/results compare and its statistics on small synthetic reports whose
answer is known: the verdict of each kind of change and the exit status it
gives, the intervals of reports with and without their repetitions, the
warning for runs of two machines, one line and status 2 for input it cannot
read, baselines, and counts reports handed to the counts comparison.
"""

import json
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from palbench_results import compare, reader, stats

TOOLS = Path(__file__).parent
RESULTS = TOOLS / "results"
OPS = 2283


def context(cpu="Fixture CPU", compiler="12.2.0"):
    return {"host_name": "fixture", "cpu_model": cpu, "cpu_family_model": "1/2", "num_cpus": 1, "mhz_per_cpu": 1000,
            "compiler_version": compiler, "boost": "1_81", "palbench_micro_build": "optimised",
            "library_build_type": "release", "executable": "palbench_micro",
            reader.CONTAINERS_KEY: "pal,vector", reader.FLOORS_KEY: "floor_links"}


def row(name, index, counters, real_us=None):
    return {"name": f"{name}/manual_time", "run_name": f"{name}/manual_time", "run_type": "iteration",
            "repetitions": 5, "repetition_index": index, "threads": 1, "iterations": 1, "time_unit": "us",
            "real_time": real_us if real_us is not None else counters.get("ns_per_op", 1.0) * OPS / 1000,
            "cpu_time": 1.0, **counters}


def report(cases, **ctx):
    """A report of single cases {name: [ns per operation of each repetition]}
    and ratio cases {name: {counter: [value of each repetition]}}."""
    rows = []
    for name, values in cases.items():
        if isinstance(values, dict):
            for i in range(len(next(iter(values.values())))):
                rows.append(row(name, i, {k: v[i] for k, v in values.items()}, 1000.0))
        else:
            rows += [row(name, i, {"ns_per_op": v}) for i, v in enumerate(values)]
    return {"context": context(**ctx), "benchmarks": rows}


def aggregates_only(name, median, cv, repetitions=5, **ctx):
    """A report as --benchmark_report_aggregates_only writes it: no repetitions."""
    rows = []
    for stat, value in [("mean", median), ("median", median), ("stddev", median * cv), ("cv", cv)]:
        rows.append({"name": f"{name}/manual_time_{stat}", "run_name": f"{name}/manual_time",
                     "run_type": "aggregate", "aggregate_name": stat,
                     "aggregate_unit": "percentage" if stat == "cv" else "time", "repetitions": repetitions,
                     "threads": 1, "iterations": repetitions, "time_unit": "us", "real_time": value, "cpu_time": value,
                     "ns_per_op": value})
    return {"context": context(**ctx), "benchmarks": rows}


TIGHT = [100.0, 100.1, 99.9, 100.05, 99.95]
CASE = "insert/rand/pal/77"


def scaled(values, factor):
    return [v * factor for v in values]


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = self.dir / name
        path.write_text(data if isinstance(data, str) else json.dumps(data))
        return path

    def results(self, *args, env=None):
        return subprocess.run([sys.executable, str(RESULTS), *map(str, args)], capture_output=True, text=True,
                              timeout=120, env=dict(os.environ, PALBENCH_BASELINES=str(self.dir / "saved"),
                                                    **(env or {})))


class Verdicts(Files):
    def test_each_kind_of_change_gets_its_verdict_and_exit_status(self):
        cases = [
            # after, as repetitions; the verdict; the exit status
            ("a 5 % slowdown, tight repetitions", scaled(TIGHT, 1.05), "slower", 1),
            ("a 5 % speed-up", scaled(TIGHT, 0.95), "faster", 0),
            ("0.5 % noise", [100.5, 99.5, 100.2, 99.8, 100.4], "unchanged", 0),
            ("a 1 % change inside the threshold", scaled(TIGHT, 1.01), "unchanged", 0),
            ("a change whose interval straddles the threshold", [101.0, 102.0, 103.0, 101.5, 102.5], "unstable", 0),
            ("the same run", TIGHT, "unchanged", 0),
        ]
        before = self.write("before.json", report({CASE: TIGHT}))
        for what, after, verdict, status in cases:
            with self.subTest(what):
                done = self.results("compare", before, self.write("after.json", report({CASE: after})), "--all")
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                line = next(l for l in done.stdout.splitlines() if CASE in l)
                self.assertEqual(line.split()[0], verdict, line)
                self.assertEqual(done.stderr, "")

    def test_a_bimodal_case_is_unstable_not_called(self):
        # Repetitions in two modes, the slow one taking the majority after.
        before = report({CASE: [10.0, 10.1, 10.0, 20.0, 20.1]})
        after = report({CASE: [10.0, 20.0, 20.1, 20.0, 10.1]})
        rows, _ = compare.compare_runs(reader.Run(Path("b"), {}, *self.cases_of(before)),
                                       reader.Run(Path("a"), {}, *self.cases_of(after)))
        self.assertEqual([(r["case"], r["verdict"]) for r in rows], [(CASE, "unstable")])
        self.assertEqual(compare.status(rows), 0)

    def cases_of(self, data):
        run = reader.read_report(self.write("x.json", data))
        return run.cases, run.containers, run.floors

    def test_threshold_decides_what_is_called(self):
        before = self.write("before.json", report({CASE: TIGHT}))
        after = self.write("after.json", report({CASE: scaled(TIGHT, 1.05)}))
        self.assertEqual(self.results("compare", before, after, "--threshold", "10").returncode, 0)
        self.assertEqual(self.results("compare", before, after, "--threshold", "3").returncode, 1)

    def test_reports_without_repetitions_are_compared_from_their_aggregates(self):
        before = self.write("before.json", aggregates_only(CASE, 100.0, 0.002))
        for factor, status in [(1.05, 1), (1.0, 0), (1.005, 0)]:
            with self.subTest(factor=factor):
                after = self.write("after.json", aggregates_only(CASE, 100.0 * factor, 0.002))
                self.assertEqual(self.results("compare", before, after).returncode, status)
        # A 5 % change within noise of 10 % cv is not called either way.
        noisy = self.write("noisy.json", aggregates_only(CASE, 105.0, 0.10))
        done = self.results("compare", before, noisy)
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith("before:"))
        self.assertIn("unstable", done.stdout)

    def test_ratio_family_compares_times_and_ratios_and_only_times_set_the_status(self):
        def ratio_case(pal, vector):
            return {"ratio/insert/rand/77": {"pal_ns_per_op": pal, "vector_ns_per_op": vector,
                                             "pal_over_pal": [1.0] * 5,
                                             "vector_over_pal": [v / p for v, p in zip(vector, pal)]}}

        before = self.write("before.json", report(ratio_case(TIGHT, scaled(TIGHT, 2))))
        # The PAL 5 % faster, the vector's time unchanged: its ratio rises 5 %.
        faster_pal = self.write("faster.json", report(ratio_case(scaled(TIGHT, 0.95), scaled(TIGHT, 2))))
        done = self.results("compare", before, faster_pal, "--all")
        self.assertEqual(done.returncode, 0, done.stdout)
        verdicts = {" ".join(l.split()[2:4]).removesuffix(":"): l.split()[0] for l in done.stdout.splitlines()
                    if "ratio/" in l}
        self.assertEqual(verdicts, {"pal ns/op": "faster", "vector ns/op": "unchanged", "vector /": "slower"})
        slower_pal = self.write("slower.json", report(ratio_case(scaled(TIGHT, 1.05), scaled(TIGHT, 2))))
        self.assertEqual(self.results("compare", before, slower_pal).returncode, 1)

    def test_runs_of_two_machines_or_builds_are_warned_about(self):
        before = self.write("before.json", report({CASE: TIGHT}))
        cases = [
            ({"cpu": "Other CPU"}, "different machines"),
            ({"compiler": "14.2.0"}, "different builds"),
        ]
        for ctx, warning in cases:
            with self.subTest(ctx=ctx):
                after = self.write("after.json", report({CASE: TIGHT}, **ctx))
                done = self.results("compare", before, after)
                self.assertEqual(done.returncode, 0)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertIn(warning, lines[0])
                self.assertIn("before.json", lines[0])
                self.assertIn("after.json", lines[0])

    def test_input_it_cannot_read_gives_one_line_and_status_2(self):
        good = self.write("good.json", report({CASE: TIGHT}))
        cases = [
            ("malformed JSON", self.write("bad.json", '{"benchmarks": [}'), "not valid JSON"),
            ("an empty file", self.write("empty.json", ""), "empty file"),
            ("no such file", self.dir / "missing.json", "no such file, and no baseline"),
            ("JSON of another kind", self.write("other.json", {"commands": []}), "not a palbench_micro report"),
            ("a row without a name", self.write("noname.json", {"benchmarks": [{}]}), "has no name"),
            ("counts against times", self.write("counts.json", {"context": {}, "cases": {}}), "counts"),
        ]
        for what, path, says in cases:
            for args in [(path, good), (good, path)]:
                with self.subTest(what, args=args):
                    done = self.results("compare", *args)
                    self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                    self.assertEqual(done.stdout, "")
                    lines = done.stderr.splitlines()
                    self.assertEqual(len(lines), 1, done.stderr)
                    self.assertIn(says, lines[0])
        self.assertEqual(self.results("compare", good, good, "--threshold", "-1").returncode, 2)

    def test_html_comparison_holds_every_figure(self):
        before = self.write("before.json", report({CASE: TIGHT, "insert/rand/vector/77": TIGHT}))
        after = self.write("after.json", report({CASE: scaled(TIGHT, 1.05), "insert/rand/vector/77": TIGHT}))
        page = self.dir / "page" / "compare.html"
        done = self.results("compare", before, after, "--html", page)
        self.assertEqual(done.returncode, 1)
        text = page.read_text()
        self.assertEqual(text.count('<tr class="slower">'), 1)
        self.assertIn("insert/rand/vector/77", text)
        self.assertTrue(list(page.parent.glob("plotly-*.js")))
        # The verdict and its exit status head the page, in the words the console ends with.
        self.assertIn('<p class="headline bad">1 time per operation slower beyond 2 %: exit status 1</p>', text)
        self.assertTrue(done.stdout.rstrip().endswith("1 time per operation slower beyond 2 %: exit status 1"))
        # The slower case leads the table, though the vector's row came first.
        table = re.search(r'<table id="comparison".*?</table>', text, re.S)[0]
        self.assertLess(table.index(CASE), table.index("insert/rand/vector/77"))
        # Geometric mean over the two times: sqrt(1.05 * 1.0).
        self.assertIn(f"{100 * (math.sqrt(1.05) - 1):+.2f} %", text)
        self.assertIn(f"over 2 times per operation: {100 * (math.sqrt(1.05) - 1):+.2f} %", done.stdout)

    def test_slower_first_then_unstable_faster_unchanged_each_by_the_size_of_its_change(self):
        def row(verdict, estimate, time=True):
            return {"verdict": verdict, "change": stats.Interval(estimate), "time": time}
        rows = [row("unchanged", 1.001), row("faster", 0.5), row("slower", 1.1), row("unstable", 1.3),
                row("slower", 1.4), row("slower", 1.6, time=False), row("faster", 0.9)]
        self.assertEqual([(r["verdict"], r["change"].estimate) for r in compare.by_concern(rows)],
                         [("slower", 1.4), ("slower", 1.1), ("slower", 1.6), ("unstable", 1.3), ("faster", 0.5),
                          ("faster", 0.9), ("unchanged", 1.001)])
        self.assertAlmostEqual(compare.geometric_mean([row("slower", 2.0), row("faster", 0.5),
                                                       row("slower", 9.0, time=False)]), 1.0)
        self.assertIsNone(compare.geometric_mean([]))


class Baselines(Files):
    def test_a_saved_baseline_stands_for_before_by_name(self):
        run = self.write("run.json", report({CASE: TIGHT}))
        done = self.results("baseline", "save", "main", run)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue((self.dir / "saved" / "main.json").is_file())
        self.assertEqual(self.results("baseline", "list").stdout, "main\n")
        slower = self.write("slower.json", report({CASE: scaled(TIGHT, 1.05)}))
        self.assertEqual(self.results("compare", "main", slower).returncode, 1)
        self.assertEqual(self.results("compare", "main", run).returncode, 0)

    def test_what_compare_cannot_read_is_not_saved(self):
        for name, path in [("broken", self.write("bad.json", "{")), ("../up", self.write("ok.json", report({})))]:
            with self.subTest(name=name):
                done = self.results("baseline", "save", name, path)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertFalse((self.dir / "saved").exists() and list((self.dir / "saved").iterdir()))


class CountsReports(Files):
    COUNTS = {
        "context": {"toolchain": "12.2.0", "valgrind": "valgrind-3.19.0", "palbench_micro_build": "optimised",
                    "geometry": {"I1": "32768,8,64", "D1": "32768,8,64", "LL": "1048576,16,64"},
                    "palbench_micro_containers": "pal,vector", "palbench_micro_floors": "floor_links"},
        "cases": {"insert/start/pal/77": {"instructions_per_op": 6331.0, "d1_misses_per_op": 510.0,
                                          "ll_misses_per_op": 0.0, "estimated_cycles_per_op": 9000.0}},
    }

    def test_two_counts_reports_are_compared_by_their_counts(self):
        before = self.write("b.json", self.COUNTS)
        risen = json.loads(json.dumps(self.COUNTS))
        risen["cases"]["insert/start/pal/77"]["instructions_per_op"] *= 1.05
        for name, after, status in [("the same counts", self.COUNTS, 0), ("the PAL 5 % higher", risen, 1)]:
            with self.subTest(name):
                done = self.results("compare", before, self.write("a.json", after))
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
        self.assertIn("insert/start/pal/77", done.stdout + done.stderr)

    def test_a_counts_report_against_a_timing_report_is_refused(self):
        done = self.results("compare", self.write("b.json", self.COUNTS), self.write("a.json", report({"insert/start/pal/77": TIGHT})))
        self.assertEqual(done.returncode, 2)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)


class Statistics(unittest.TestCase):
    def test_median_cv_and_unstable(self):
        self.assertEqual(stats.median([4, 1, 3, 2]), 2.5)  # the mean of the middle two
        self.assertAlmostEqual(stats.cv([10, 11, 30]), math.sqrt(127) / 17)
        self.assertEqual([stats.unstable(v) for v in (None, 0.02, 0.0201)], [False, False, True])

    def test_intervals_from_repetitions_hold_the_change_and_are_repeatable(self):
        a, b = reader.Metric(samples=TIGHT), reader.Metric(samples=scaled(TIGHT, 1.05))
        change = stats.ratio_of_medians(b, a)
        self.assertAlmostEqual(change.estimate, 1.05)
        self.assertLess(change.low, 1.05)
        self.assertGreater(change.high, 1.05)
        self.assertGreater(change.low, 1.04)
        self.assertEqual(stats.ratio_of_medians(b, a), change)
        # Paired: the ratio is taken repetition by repetition, so a noise both share cancels.
        shared = [1.0, 1.3, 0.8, 1.1, 0.9]
        paired = stats.ratio_of_medians(reader.Metric(samples=scaled(shared, 2)), reader.Metric(samples=shared),
                                        paired=True)
        self.assertEqual((paired.estimate, paired.low, paired.high), (2.0, 2.0, 2.0))
        unpaired = stats.ratio_of_medians(reader.Metric(samples=scaled(shared, 2)), reader.Metric(samples=shared))
        self.assertLess(unpaired.low, 1.9)

    def test_intervals_from_aggregates_use_the_median_error_and_students_t(self):
        a = reader.Metric(aggregates={"median": 100.0, "cv": 0.01, "repetitions": 5})
        b = reader.Metric(aggregates={"median": 110.0, "cv": 0.01, "repetitions": 5})
        change = stats.ratio_of_medians(b, a)
        half = 2.776 * math.sqrt(math.pi / 2) * math.sqrt(2 * 0.01 ** 2 / 5)
        self.assertAlmostEqual(change.low, 1.1 * math.exp(-half))
        self.assertAlmostEqual(change.high, 1.1 * math.exp(half))
        one = reader.Metric(samples=[100.0])
        self.assertFalse(stats.ratio_of_medians(one, one).known)
        self.assertEqual(stats.verdict(stats.ratio_of_medians(one, one), 2.0), "unstable")

    def test_verdict_calls_only_whole_intervals_beyond_the_threshold(self):
        cases = [
            ((1.030, 1.021, 1.040), "slower"),
            ((1.030, 1.019, 1.040), "unstable"),  # straddles +2 %
            ((0.970, 0.960, 0.979), "faster"),
            ((1.010, 1.000, 1.019), "unchanged"),  # within the threshold
            ((1.000, 0.900, 1.100), "unchanged"),  # no change, wide
            ((1.150, 0.990, 1.300), "unstable"),  # beyond, reaching back to no change
        ]
        for (estimate, low, high), expected in cases:
            with self.subTest(interval=(estimate, low, high)):
                self.assertEqual(stats.verdict(stats.Interval(estimate, low, high, "given"), 2.0), expected)


if __name__ == "__main__":
    unittest.main()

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

import numpy as np

from palbench_results import compare, reader, stats, verdicts

TOOLS = Path(__file__).parent
RESULTS = TOOLS / "results"
OPS = 2283


def context(cpu="Fixture CPU", compiler="12.2.0", digest=None):
    return {"host_name": "fixture", "cpu_model": cpu, "cpu_family_model": "1/2", "num_cpus": 1, "mhz_per_cpu": 1000,
            "compiler_version": compiler, "boost": "1_81", "palbench_micro_build": "optimised",
            "library_build_type": "release", "executable": "palbench_micro",
            reader.CONTAINERS_KEY: "pal,vector", reader.FLOORS_KEY: "floor_links",
            **({reader.EXECUTABLE_DIGEST_KEY: digest} if digest else {})}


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
    def test_runs_whose_processes_fall_into_modes_are_not_called(self):
        # Two runs of 16 processes, one repetition each: the PAL's processes
        # at 20 or 45 ns in both, the second 40 % slower, not called; the
        # vector's in one mode, 10 % slower, called.
        def processes(times):
            data = report(times)
            seen = {}
            for r in data["benchmarks"]:
                r[reader.PROCESS_KEY] = seen[r["run_name"]] = seen.get(r["run_name"], -1) + 1
            return data

        two = [20.0 if i % 3 else 45.0 for i in range(16)]
        one = [100.0 + 0.1 * i for i in range(16)]
        before = self.write("before.json", processes({CASE: two, "insert/rand/vector/77": one}))
        after = self.write("after.json", processes({CASE: scaled(two, 1.4), "insert/rand/vector/77": scaled(one, 1.1)}))
        done = self.results("compare", before, after, "--all")
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        line = next(line for line in done.stdout.splitlines() if CASE in line)
        self.assertRegex(line, r"^unstable .*; processes in two modes \(10 processes at 20, 6 at 45\), so not "
                               r"called$")
        self.assertRegex(done.stdout, r"(?m)^slower +insert/rand/vector/77")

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
                low, high = (float(x.strip("[], %")) for x in line.split("[")[1].split(","))
                self.assertLess(low, high, line)
                shown = self.results("compare", before, self.dir / "after.json").stdout
                self.assertEqual(CASE in shown, verdict != "unchanged", shown)  # all but unchanged, without --all

    def test_a_bimodal_case_is_unstable_not_called(self):
        # Repetitions in two modes, the slow one taking the majority after.
        before = report({CASE: [10.0, 10.1, 10.0, 20.0, 20.1]})
        after = report({CASE: [10.0, 20.0, 20.1, 20.0, 10.1]})
        rows, _ = compare.compare_runs(reader.Run(Path("b"), {}, *self.cases_of(before)),
                                       reader.Run(Path("a"), {}, *self.cases_of(after)))
        self.assertEqual([(r["case"], r["verdict"]) for r in rows], [(CASE, "unstable")])
        self.assertEqual(verdicts.status(rows), 0)

    def cases_of(self, data):
        run = reader.read_report(self.write("x.json", data))
        return run.cases, run.containers, run.floors

    def test_threshold_decides_what_is_called(self):
        before = self.write("before.json", report({CASE: TIGHT}))
        after = self.write("after.json", report({CASE: scaled(TIGHT, 1.05)}))
        self.assertEqual(self.results("compare", before, after, "--threshold", "10").returncode, 0)
        self.assertEqual(self.results("compare", before, after, "--threshold", "3").returncode, 1)
        # No threshold at all is one: every change is called, none refused.
        self.assertEqual(self.results("compare", before, after, "--threshold", "0").returncode, 1)
        self.assertEqual(self.results("compare", before, before, "--threshold", "0").returncode, 0)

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
            # Alike but for a digest, which only one records: the warning says so.
            ({"digest": "ab" * 32}, "no digest of the executable; after.json: palbench_micro optimised"),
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
            ("no case in common", self.write("disjoint.json", report({"delete/end/list/870": TIGHT})), "share no case"),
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
        # A threshold that would judge nothing: NaN calls no change, infinity
        # (1e309 reads as one) calls every one unchanged, and from 100 % on
        # nothing can be faster.
        for threshold in ("-1", "nan", "inf", "1e309", "100"):
            with self.subTest(threshold=threshold):
                done = self.results("compare", good, good, "--threshold", threshold)
                self.assertEqual(done.returncode, 2)
                self.assertIn("a threshold is a percentage from 0 to below 100", done.stderr)
        self.assertEqual(self.results("compare", good, good, "--threshold", "99.5").returncode, 0)

    def test_a_case_or_figure_one_run_lacks_is_listed_and_fails_unless_allowed(self):
        ratio = {"pal_ns_per_op": TIGHT, "vector_ns_per_op": scaled(TIGHT, 2), "pal_over_pal": [1.0] * 5,
                 "vector_over_pal": [2.0] * 5}
        no_vector = {k: v for k, v in ratio.items() if not k.startswith("vector")}
        nan = [float("nan")] * 5
        before = self.write("before.json", report({CASE: TIGHT, "insert/rand/vector/77": TIGHT,
                                                   "ratio/insert/rand/77": ratio}))
        cases = [
            # after; what is listed as missing
            ("the PAL's case gone", {"insert/rand/vector/77": TIGHT, "ratio/insert/rand/77": ratio},
             [f"{CASE}: only in BEFORE"]),
            ("a case added", {CASE: TIGHT, "insert/rand/vector/77": TIGHT, "insert/rand/list/77": TIGHT,
                              "ratio/insert/rand/77": ratio}, ["insert/rand/list/77: only in AFTER"]),
            ("a case whose every time is NaN", {CASE: nan, "insert/rand/vector/77": TIGHT,
                                                "ratio/insert/rand/77": ratio}, [f"{CASE}: only in BEFORE"]),
            ("a container gone from the ratio family", {CASE: TIGHT, "insert/rand/vector/77": TIGHT,
                                                        "ratio/insert/rand/77": no_vector},
             ["ratio/insert/rand/77 vector / PAL: only in BEFORE", "ratio/insert/rand/77 vector ns/op: only in BEFORE"]),
            ("a container added to the ratio family", {CASE: TIGHT, "insert/rand/vector/77": TIGHT,
                                                       "ratio/insert/rand/77": dict(ratio, list_ns_per_op=TIGHT,
                                                                                    list_over_pal=[1.0] * 5)},
             ["ratio/insert/rand/77 list / PAL: only in AFTER", "ratio/insert/rand/77 list ns/op: only in AFTER"]),
        ]
        for what, after_cases, missing in cases:
            after = self.write("after.json", report(after_cases))
            with self.subTest(what):
                done = self.results("compare", before, after)
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                listed = [l.split(None, 1)[1] for l in done.stdout.splitlines() if l.startswith("missing ")]
                self.assertEqual(listed, missing)
                self.assertIn(f"; {len(missing)} in one run only", done.stdout)
                errors = [l for l in done.stderr.splitlines() if not l.startswith("warning: ")]
                self.assertEqual(len(errors), 1, done.stderr)
                self.assertIn("--allow-missing", errors[0])
                allowed = self.results("compare", before, after, "--allow-missing")
                self.assertEqual(allowed.returncode, 0, allowed.stderr)
                self.assertEqual(allowed.stdout, done.stdout)
        # Allowed, what both hold still sets the status.
        slower = self.write("slower.json", report({CASE: scaled(TIGHT, 1.05)}))
        self.assertEqual(self.results("compare", before, slower, "--allow-missing").returncode, 1)

    def test_a_report_of_aggregates_is_read_at_its_median(self):
        data = aggregates_only(CASE, 100.0, 0.01)
        for row in data["benchmarks"]:
            row["time_unit"] = "ns"
            if row["aggregate_name"] == "mean":
                row["ns_per_op"] = row["real_time"] = 130.0  # one slow repetition drags the mean
        metric = reader.read_report(self.write("agg.json", data)).cases[CASE].metrics["ns_per_op"]
        self.assertEqual((metric.median(), metric.repetitions, metric.cv()), (100.0, 5, 0.01))
        self.assertIsNone(reader.Metric(aggregates={"mean": 1.0}).cv())
        self.assertEqual(reader.Metric(aggregates={"median": 1.0, "cv": 0.01}).repetitions, 1)
        # The cv row's real_time is a fraction, not a time to scale.
        batch = reader.read_report(self.dir / "agg.json").cases[CASE].metrics["batch_us"]
        self.assertEqual((batch.aggregates["median"], batch.aggregates["cv"]), (0.1, 0.01))

    def test_batch_times_are_read_in_microseconds_whatever_their_unit(self):
        for unit, real_time in [("ns", 2_000_000.0), ("us", 2000.0), ("ms", 2.0), ("s", 0.002)]:
            with self.subTest(unit):
                data = report({CASE: TIGHT})
                for r in data["benchmarks"]:
                    r.update(time_unit=unit, real_time=real_time)
                run = reader.read_report(self.write("unit.json", data))
                self.assertAlmostEqual(run.cases[CASE].metrics["batch_us"].median(), 2000.0)
        self.assertEqual(reader.Metric(samples=[3.0, 1.0, 2.0]).median(), 2.0)

    def test_html_comparison_holds_every_figure(self):
        before = self.write("before.json", report({CASE: TIGHT, "insert/rand/vector/77": TIGHT}))
        after = self.write("after.json", report({CASE: scaled(TIGHT, 1.05), "insert/rand/vector/77": TIGHT}))
        page = self.dir / "page" / "compare.html"
        done = self.results("compare", before, after, "--html", page)
        self.assertEqual(done.returncode, 1)
        text = page.read_text()
        self.assertEqual(text.count('<tr class="slower">'), 1)
        self.assertIn("insert/rand/vector/77", text)
        self.assertTrue(list(page.parent.glob("chart-*.js")))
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
        self.assertEqual([(r["verdict"], r["change"].estimate) for r in verdicts.by_concern(rows)],
                         [("slower", 1.4), ("slower", 1.1), ("slower", 1.6), ("unstable", 1.3), ("faster", 0.5),
                          ("faster", 0.9), ("unchanged", 1.001)])
        self.assertAlmostEqual(compare.geometric_mean([row("slower", 2.0), row("faster", 0.5),
                                                       row("slower", 9.0, time=False)]), 1.0)
        self.assertIsNone(compare.geometric_mean([]))

    def test_the_chart_shows_the_most_concerning_figures_up_to_its_limit(self):
        def row(i, verdict, estimate):
            return {"case": f"case{i}", "figure": "ns/op", "verdict": verdict,
                    "change": stats.Interval(estimate, estimate - 0.01, estimate + 0.01), "time": True}
        many = compare.CHART_ROWS + 5
        rows = ([row(i, "slower", 1.1 + i / 1000) for i in range(many)] + [row(many, "unstable", 1.5)]
                + [row(many + 1, "unchanged", 1.0)])
        shown, choices = compare.change_chart(rows, 2.0)
        self.assertEqual(len(shown), compare.CHART_ROWS)
        self.assertEqual([r["case"] for r in shown], [f"case{i}" for i in range(many - 1, 4, -1)])
        first = choices[0]
        self.assertTrue(first["title"].startswith(f"The first {compare.CHART_ROWS} of the {many + 1} figures"))
        self.assertEqual(first["y"]["categories"], [f"case{i} ns/op" for i in range(many - 1, 4, -1)])
        self.assertEqual(sum(len(s["y"]) for s in first["series"]), compare.CHART_ROWS)
        # Past the limit every changed figure is a choice away, each verdict's
        # on its own and all together; never the unchanged one.
        counted = {c["label"]: sum(len(s["y"]) for s in c["series"]) for c in choices[1:]}
        self.assertEqual(counted, {f"every slower figure ({many})": many, "every unstable figure (1)": 1,
                                   f"every figure not unchanged ({many + 1})": many + 1})
        everything = choices[-1]["series"]
        self.assertEqual({s["name"] for s in everything}, {"slower", "unstable"})
        self.assertAlmostEqual(everything[0]["y"][0], 100 * (1.1 + (many - 1) / 1000 - 1))
        self.assertAlmostEqual(everything[0]["low"][0], everything[0]["y"][0] - 1)
        self.assertAlmostEqual(everything[0]["high"][0], everything[0]["y"][0] + 1)
        self.assertEqual(everything[0]["tips"][0], f"case{many - 1} ns/op\nslower: +14.40 % [+13.40 %, +15.40 %]")
        few, choices = compare.change_chart(rows[-2:], 2.0)
        self.assertEqual([r["case"] for r in few], [f"case{many}"])
        self.assertEqual(len(choices), 1)
        self.assertTrue(choices[0]["title"].startswith("The 1 figures not unchanged"))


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
        for name, after, threshold, status in [("the same counts", self.COUNTS, [], 0),
                                               ("the PAL 5 % higher", risen, [], 1),
                                               ("5 % higher within a threshold of 10 %", risen, ["--threshold", 10], 0)]:
            with self.subTest(name):
                done = self.results("compare", before, self.write("a.json", after), *threshold)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                if status:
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
        self.assertEqual(stats.stddev([1, 2, 3]), 1.0)  # the sample's, over n - 1

    def test_precision_is_the_median_and_largest_cv_of_the_long_repeated_single_cases(self):
        def case(kind, cv, batch_us):
            ns = [100.0 * (1 - cv), 100.0, 100.0 * (1 + cv)]  # cv: the stddev over the mean, exactly
            return reader.Case("c", kind, "insert", "rand", 77, metrics={
                "ns_per_op": reader.Metric(samples=ns), "batch_us": reader.Metric(samples=[batch_us] * 3)})
        cases = {"a": case("batch", 0.01, 500.0), "b": case("batch", 0.03, 500.0), "c": case("batch", 0.02, 500.0),
                 "short": case("batch", 0.5, stats.MIN_BATCH_US), "ratio": case("ratio", 0.9, 500.0)}
        median_cv, largest, n = stats.precision(cases)
        self.assertEqual(n, 3)
        self.assertAlmostEqual(median_cv, 0.02)
        self.assertAlmostEqual(largest, 0.03)
        self.assertEqual(stats.precision({}), (None, None, 0))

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
        # Student's t of the fewer repetitions: 3 and 20 give 2 degrees of freedom.
        few = reader.Metric(aggregates={"median": 100.0, "cv": 0.01, "repetitions": 3})
        many = reader.Metric(aggregates={"median": 100.0, "cv": 0.01, "repetitions": 20})
        half = 4.303 * math.sqrt(math.pi / 2) * math.sqrt(0.01 ** 2 / 3 + 0.01 ** 2 / 20)
        self.assertAlmostEqual(stats.ratio_of_medians(many, few).high, math.exp(half))
        one = reader.Metric(samples=[100.0])
        self.assertFalse(stats.ratio_of_medians(one, one).known)
        once = reader.Metric(aggregates={"median": 100.0, "cv": 0.01, "repetitions": 1})
        self.assertFalse(stats.ratio_of_medians(once, many).known)
        self.assertEqual(verdicts.verdict(stats.ratio_of_medians(one, one), 2.0), "unstable")

    def test_percentile_interval_and_students_t_on_known_answers(self):
        # The 2.5th and 97.5th percentiles of 0..1000 are 25 and 975.
        np.testing.assert_allclose(stats._bootstrap(np.arange(1001)), (25.0, 975.0))
        self.assertEqual([stats._t95(d) for d in (1, 4, 30, 31, 1000)], [12.706, 2.776, 2.042, 1.96, 1.96])
        self.assertEqual(stats._hull((0.9, 1.2), (0.95, 1.3)), (0.9, 1.3))
        # Two independent samples of 400 from normal laws of medians 100 and
        # 110, sd 5: the ratio's 95 % interval is close to the delta method's
        # 1.1 * (1 +- 1.96 * sqrt(pi / 2) * sqrt(2) * 0.05 / sqrt(400)), and
        # takes the true 1.1 inside about 95 % of the time.
        rng = np.random.default_rng(1)
        half = 1.96 * math.sqrt(math.pi / 2) * math.sqrt(0.05 ** 2 + (5 / 110) ** 2) / math.sqrt(400)
        held, widths, lows, highs = 0, [], [], []
        for _ in range(60):
            a = reader.Metric(samples=list(rng.normal(100, 5, 400)))
            b = reader.Metric(samples=list(rng.normal(110, 5, 400)))
            change = stats.ratio_of_medians(b, a)
            held += change.low <= 1.1 <= change.high
            widths.append((change.high - change.low) / change.estimate / 2)
            lows.append(change.estimate - change.low)
            highs.append(change.high - change.estimate)
        self.assertAlmostEqual(float(np.median(widths)) / half, 1.0, delta=0.15)
        self.assertAlmostEqual(float(np.median(lows)) / float(np.median(highs)), 1.0, delta=0.08)
        self.assertGreaterEqual(held, 51)  # 60 draws of 95 %: fewer than 52 in about 1 % of seeds

    def test_few_repetitions_widen_to_the_normal_approximation(self):
        # Two paired repetitions: the bootstrap can only say [1.0, 1.02];
        # Student's t for one degree of freedom says far wider.
        change = stats.ratio_of_medians(reader.Metric(samples=[1.0, 1.02]), reader.Metric(samples=[1.0, 1.0]),
                                        paired=True)
        half = 12.706 * math.sqrt(math.pi / 2) * stats.cv([1.0, 1.02]) / math.sqrt(2)
        self.assertAlmostEqual(change.low, 1.01 * math.exp(-half))
        self.assertAlmostEqual(change.high, 1.01 * math.exp(half))
        # From ten repetitions on, the bootstrap alone: [1.0, 1.0] here, where
        # the normal approximation would reach well below.
        ten = reader.Metric(samples=[100.0] * 9 + [101.0])
        self.assertEqual(stats.ratio_of_medians(ten, ten).low, 1.0)
        # Ten against five: the five decide, and the normal approximation,
        # wider than the bootstrap's [0.980, 1.020], is taken.
        five = reader.Metric(samples=[98.0, 100.0, 100.0, 100.0, 102.0])
        se = math.sqrt(math.pi / 2) * math.sqrt(stats.cv(ten.samples) ** 2 / 10 + stats.cv(five.samples) ** 2 / 5)
        self.assertAlmostEqual(stats.ratio_of_medians(ten, five).low, math.exp(-2.776 * se))
        ratios = [1.0] * 9 + [1.1]
        self.assertEqual(stats.ratio_of_medians(reader.Metric(samples=ratios), reader.Metric(samples=[1.0] * 10),
                                              paired=True).low, 1.0)
        self.assertLess(stats.ratio_of_medians(reader.Metric(samples=ratios[1:]), reader.Metric(samples=[1.0] * 9),
                                               paired=True).low, 0.99)

    def test_a_paired_interval_is_of_the_median_which_outliers_do_not_move(self):
        ratios = [1.0] * 18 + [3.0, 3.0]
        change = stats.ratio_of_medians(reader.Metric(samples=ratios), reader.Metric(samples=[1.0] * 20), paired=True)
        self.assertEqual((change.estimate, change.low, change.high), (1.0, 1.0, 1.0))

    def test_verdict_calls_only_whole_intervals_beyond_the_threshold(self):
        cases = [
            ((1.030, 1.021, 1.040), "slower"),
            ((1.030, 1.019, 1.040), "unstable"),  # straddles +2 %
            ((0.970, 0.960, 0.979), "faster"),
            ((1.010, 1.000, 1.019), "unchanged"),  # within the threshold
            ((1.000, 0.900, 1.100), "unchanged"),  # no change, wide
            ((1.150, 0.990, 1.300), "unstable"),  # beyond, reaching back to no change
            ((1.010, 1.005, 1.050), "unstable"),  # estimate within, interval beyond and away from no change
            ((0.990, 0.950, 0.995), "unstable"),
            ((1.021, 1.0201, 1.03), "slower"),
            ((0.979, 0.97, 0.9799), "faster"),
        ]
        for (estimate, low, high), expected in cases:
            with self.subTest(interval=(estimate, low, high)):
                self.assertEqual(verdicts.verdict(stats.Interval(estimate, low, high, "given"), 2.0), expected)
        # An end or an estimate exactly on the threshold, at 50 %, where
        # the changes are exact in binary: on it is within it, not beyond.
        edges = [
            ((1.60, 1.50, 1.70), "unstable"),  # low on +50 %: not wholly beyond it
            ((0.40, 0.30, 0.50), "unstable"),  # high on -50 %
            ((0.75, 0.50, 0.90), "unchanged"),  # low on -50 %, the rest within
            ((1.25, 1.10, 1.50), "unchanged"),  # high on +50 %
            ((1.50, 0.75, 1.75), "unchanged"),  # the estimate on +50 %, the interval holding no change
        ]
        for (estimate, low, high), expected in edges:
            with self.subTest(interval=(estimate, low, high), threshold=50):
                self.assertEqual(verdicts.verdict(stats.Interval(estimate, low, high, "given"), 50.0), expected)


if __name__ == "__main__":
    unittest.main()

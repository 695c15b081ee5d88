"""tools/results report without a browser: the decision table on synthetic
cases with known answers, the page's charts holding every container and
floor with their values, unstable points ringed, floors told apart, the
legend outside, no network needed, machines named and told apart, and
counts shown beside the times when given.
"""

import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from palbench_results import reader, report
from test_results_compare import TIGHT, report as synthetic, scaled

TESTDATA = Path(__file__).parent / "testdata"


def run_of(data, name="run.json"):
    tmp = tempfile.mkdtemp()
    path = Path(tmp) / name
    path.write_text(json.dumps(data))
    return reader.read_report(path)


class DecisionTable(unittest.TestCase):
    def decide(self, cases):
        run = run_of(synthetic(cases))
        return {(r["op"], r["order"], r["bytes"]): r for r in report.decisions(run.cases, run.containers, run.floors)}

    def test_fastest_runner_up_and_margin_with_its_interval(self):
        rows = self.decide({
            "insert/rand/pal/77": TIGHT,
            "insert/rand/vector/77": scaled(TIGHT, 1.2),
            "insert/rand/floor_links/77": scaled(TIGHT, 0.5),  # a floor is a bound, not a choice
            # 870: the two within each other's noise.
            "insert/rand/pal/870": [100.0, 104.0, 97.0, 101.0, 99.0],
            "insert/rand/vector/870": [99.0, 103.0, 98.0, 100.5, 102.0],
            # 435: the runner-up surely slower, but by less than a winner needs.
            "insert/rand/pal/435": TIGHT,
            "insert/rand/vector/435": scaled(TIGHT, 1.01),
        })
        first = rows[("insert", "rand", 77)]
        self.assertEqual((first["fastest"], first["runner_up"], first["clear"]), ("pal", "vector", True))
        self.assertAlmostEqual(first["margin"].estimate, 1.2)
        self.assertTrue(1 < first["margin"].low < 1.2 < first["margin"].high)
        second = rows[("insert", "rand", 870)]
        self.assertEqual((second["fastest"], second["leader"], second["clear"]), ("no clear winner", "pal", False))
        self.assertTrue(second["margin"].includes(1.0))
        third = rows[("insert", "rand", 435)]
        self.assertGreater(third["margin"].low, 1.0)
        self.assertEqual((third["fastest"], third["leader"], third["runner_up"]), ("no clear winner", "pal", "vector"))

    def test_the_interleaved_rounds_decide_where_the_ratio_family_has_the_case(self):
        vector = [0.90, 0.91, 0.89, 0.90, 0.905]
        rows = self.decide({
            "insert/rand/pal/77": TIGHT,
            "insert/rand/vector/77": scaled(TIGHT, 1.2),
            "ratio/insert/rand/77": {"pal_ns_per_op": TIGHT, "vector_ns_per_op": scaled(TIGHT, 0.9),
                                     "pal_over_pal": [1.0] * 5, "vector_over_pal": vector},
        })
        row = rows[("insert", "rand", 77)]
        self.assertEqual((row["fastest"], row["runner_up"], row["source"]), ("vector", "pal", "interleaved rounds"))
        self.assertAlmostEqual(row["margin"].estimate, 1 / 0.90)
        self.assertIn("paired", row["margin"].method)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.tmp.name)
        cls.runs = [reader.read_report(TESTDATA / "micro_tiny.json"), reader.read_report(TESTDATA / "micro_ratio_tiny.json")]
        counts = {"context": {"geometry": {"I1": "32768,8,64"}, "toolchain": "gcc 12.2"},
                  "cases": {"insert/start/pal/77": {"instructions_per_op": 6331.0, "d1_misses_per_op": 510.0,
                                                    "ll_misses_per_op": 1.0, "estimated_cycles_per_op": 9000.0}}}
        cls.page = cls.dir / "report.html"
        cls.made = report.build_page(cls.runs, cls.page, counts)
        cls.text = cls.page.read_text()
        cls.specs = {i: spec for _, i, spec in cls.made["figures"]}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def traces(self, figure):
        return {t["name"]: t for t in self.specs[figure]["data"]}

    def test_every_container_and_floor_is_charted_at_its_median(self):
        self.assertEqual(sorted(self.specs), ["ratio-insert-rand", "ratio-insert-start", "sweep-start-77",
                                              "sweep-start-870", "time-insert-start"])
        time = self.traces("time-insert-start")
        self.assertEqual(list(time)[:6], ["pal", "vector", "list", "floor_links", "floor_links_oneway",
                                          "floor_memmove"])
        self.assertEqual((time["pal"]["x"], time["pal"]["y"]), ([77, 870], [11.0, 20.0]))
        # Above 1 reads slower than the PAL.
        ratio = self.traces("ratio-insert-start")
        self.assertEqual(ratio["vector"]["y"], [500.0 / 11.0, 200.0])
        interleaved = self.traces("ratio-insert-rand")
        self.assertEqual(interleaved["vector"]["y"], [2.0, 20.0])
        self.assertEqual(interleaved["vector"]["error_y"]["array"], [0.02, 0])

    def test_unstable_points_are_ringed_and_floors_told_apart(self):
        time = self.traces("time-insert-start")
        ring = next(t for name, t in time.items() if name.startswith("cv >"))
        self.assertEqual(list(zip(ring["x"], ring["y"])), [(77, 11.0), (77, 9.0)])
        looks = [(t.get("line", {}).get("dash"), t["marker"]["symbol"], t.get("line", {}).get("color"))
                 for name, t in time.items() if not name.startswith("cv >")]
        self.assertEqual(len(set(looks)), len(looks))
        self.assertTrue(all(t["line"].get("dash") for name, t in time.items() if name.startswith("floor")))
        for _, spec in self.specs.items():
            self.assertGreaterEqual(spec["layout"]["legend"]["x"], 1.0)  # right of the plotting area

    def test_the_page_needs_no_network(self):
        sources = re.findall(r'<script[^>]*\bsrc="([^"]+)"', self.text)
        self.assertEqual(len(sources), 1)
        self.assertFalse(re.match(r"[a-z]+:", sources[0]), sources)
        self.assertTrue((self.dir / sources[0]).read_text().lstrip().startswith("/**"))
        self.assertNotRegex(self.text, r'(src|href)="(https?:)?//')

    def test_machine_build_decisions_cases_and_counts_on_the_page(self):
        self.assertIn("Fixture CPU (1/2)", self.text)
        self.assertIn("palbench_micro optimised", self.text)
        decision = re.search(r'<table id="decision".*?</table>', self.text, re.S)[0]
        self.assertEqual(decision.count("<tr"), 1 + len(self.made["decisions"]))
        self.assertEqual(len(self.made["decisions"]), 4)  # insert at the start and at random, 77 and 870 bytes
        cases = re.search(r'<table id="cases".*?</table>', self.text, re.S)[0]
        self.assertIn("instructions/op", cases)
        self.assertIn('data-v="6331.0"', cases)
        self.assertIn("6,331", cases)

    def test_runs_of_two_machines_are_told_apart(self):
        other = run_of(synthetic({"insert/rand/pal/77": TIGHT}, cpu="Other CPU"))
        same = run_of(synthetic({"insert/rand/pal/77": TIGHT}))
        self.assertEqual(report.differences([same, same]), [])
        warned = report.differences([same, other])
        self.assertEqual(len(warned), 1)
        self.assertIn("different machines", warned[0])
        self.assertIn("Other CPU", warned[0])


class WithoutPlotly(unittest.TestCase):
    def test_it_names_the_package_in_one_line_and_writes_nothing(self):
        hide = ("import runpy, sys; sys.modules['plotly'] = None; "
                "sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')")
        with tempfile.TemporaryDirectory() as tmp:
            done = subprocess.run([sys.executable, "-c", hide, str(Path(__file__).parent / "results"), "report",
                                   str(TESTDATA / "micro_tiny.json"), "--out", "page.html"], cwd=tmp,
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(list(Path(tmp).iterdir()), [])
        self.assertEqual(done.returncode, 2)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn("python3-plotly", done.stderr)


class Inputs(unittest.TestCase):
    COUNTS = {"context": {"geometry": {"I1": "32768,8,64"}, "toolchain": "gcc 12.2",
                          reader.CONTAINERS_KEY: "pal,vector,list", reader.FLOORS_KEY: "floor_links"},
              "cases": {"insert/start/pal/77": {"instructions_per_op": 6331.0, "d1_misses_per_op": 510.0,
                                                "ll_misses_per_op": 1.0, "estimated_cycles_per_op": 9000.0}}}

    def results(self, tmp, *inputs):
        return subprocess.run([sys.executable, str(Path(__file__).parent / "results"), "report", *map(str, inputs),
                               "--out", "page.html"], cwd=tmp, capture_output=True, text=True, timeout=120)

    def test_a_counts_report_among_the_runs_is_their_counts_and_other_files_are_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            counts, walls = Path(tmp) / "micro_counts.json", Path(tmp) / "micro_walltimes.json"
            counts.write_text(json.dumps(self.COUNTS))
            walls.write_text(json.dumps({"commands": []}))
            done = self.results(tmp, TESTDATA / "micro_tiny.json", counts, walls)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn('data-v="6331.0"', (Path(tmp) / "page.html").read_text())
            self.assertEqual(done.stderr.count("skipped"), 1, done.stderr)
            self.assertIn("micro_walltimes.json", done.stderr)
            twice = self.results(tmp, TESTDATA / "micro_tiny.json", counts, "--counts", counts)
            self.assertEqual(twice.returncode, 2)
            self.assertEqual(len(twice.stderr.splitlines()), 1, twice.stderr)


class Lists(unittest.TestCase):
    def test_containers_and_floors_from_the_context_else_from_the_cases(self):
        published = synthetic({"insert/rand/vector/77": TIGHT, "insert/rand/pal/77": TIGHT})
        self.assertEqual(run_of(published).containers, ["pal", "vector"])
        bare = json.loads(json.dumps(published))
        del bare["context"][reader.CONTAINERS_KEY], bare["context"][reader.FLOORS_KEY]
        bare["benchmarks"] += synthetic({"insert/rand/floor_links/77": TIGHT, "insert/rand/deque/77": TIGHT})[
            "benchmarks"]
        run = run_of(bare)
        # The PAL first, then the order the cases come in; floors by their names.
        self.assertEqual((run.containers, run.floors), (["pal", "vector", "deque"], ["floor_links"]))


if __name__ == "__main__":
    unittest.main()


class Pooling(unittest.TestCase):
    """Reports of one machine and build are processes of one measurement;
    of another machine they are shown apart."""

    def runs(self, *specs):
        """One run per (values of insert/rand/pal/77 and of vector, context changes)."""
        out = []
        for i, (pal, vector, changes) in enumerate(specs):
            data = synthetic({"insert/rand/pal/77": pal, "insert/rand/vector/77": vector})
            data["context"].update(changes)
            out.append(run_of(data, f"run{i}.json"))
        return out

    def test_one_machine_and_build_pooled_however_its_path_was_written(self):
        a, b, c, d = self.runs((TIGHT, scaled(TIGHT, 1.1), {"executable": "./build/release/palbench_micro"}),
                               (scaled(TIGHT, 1.3), scaled(TIGHT, 1.4), {"executable": "/w/build/release/palbench_micro"}),
                               (TIGHT, TIGHT, {"kernel": "Linux 6.1", "executable": "palbench_micro"}),
                               (TIGHT, TIGHT, {reader.EXECUTABLE_DIGEST_KEY: "ab12"}))
        pooled = reader.pool([a, b, c, d])
        # c names a kernel a and b do not: not told apart by it. d is
        # another build by its digest.
        self.assertEqual([r.short_name() for r in pooled], ["run0.json + run1.json + run2.json", "run3.json"])
        metric = pooled[0].cases["insert/rand/pal/77"].metrics["ns_per_op"]
        self.assertEqual(len(metric.samples), 15)
        self.assertEqual(sorted(set(metric.processes)), [0, 1, 2])
        # Three processes of which one is 30 % off: the interval holds it,
        # where the last run alone, or the rounds pooled, would not.
        margin = report.decisions(pooled[0].cases, pooled[0].containers, pooled[0].floors)[0]["margin"]
        self.assertIn("two-level", margin.method)
        self.assertLess(margin.low, 1.0)
        row = next(r for r in report.case_rows(pooled[0].cases) if r["case"] == "insert/rand/pal/77")
        self.assertEqual(row["processes"], 3)
        self.assertGreater(row["between processes %"], 10 * row["within a process %"])

    def test_machines_side_by_side_never_merged(self):
        here, there = self.runs((TIGHT, scaled(TIGHT, 1.2), {}),
                                (scaled(TIGHT, 1.2), TIGHT, {"cpu_model": "Other CPU", "kernel": "Linux 6.1"}))
        with tempfile.TemporaryDirectory() as folder:
            page = Path(folder) / "report.html"
            made = report.build_page([here, there], page)
            text = page.read_text()
        self.assertEqual([d["fastest"] for d in made["decisions"]], ["pal", "vector"])
        self.assertIn("Decision table (machine 1: Fixture CPU", text)
        self.assertIn("Decision table (machine 2: Other CPU", text)
        self.assertEqual(len({i for _, i, _ in made["figures"]}), len(made["figures"]))

    def test_busy_host_warned(self):
        busy = {"start": {"load_avg": [14.0, 12.0, 9.0], "other_cpus_busy_mean": 0.7},
                "end": {"load_avg": [0.1, 0.1, 0.1], "other_cpus_busy_mean": 0.0}}
        quiet = {"start": busy["end"], "end": busy["end"]}
        loud, calm = self.runs((TIGHT, TIGHT, {"palbench_run": busy, "num_cpus": 15}),
                               (TIGHT, TIGHT, {"palbench_run": quiet, "num_cpus": 15}))
        self.assertIn("busy at the start", report.busy_warning(loud))
        self.assertIn("70 %", report.busy_warning(loud))
        self.assertIsNone(report.busy_warning(calm))
        self.assertEqual(report.host_load(loud), "70 % / 0 %")

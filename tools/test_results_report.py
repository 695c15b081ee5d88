"""tools/results report without a browser: the decision table on synthetic
cases with known answers (the winner among the containers a user can adopt,
the reference layouts and floors beside it), the page's charts holding
every container and floor with their values, their 95 % intervals and
every repetition, noisy points ringed, floors hidden and told apart, the
legend outside, no network needed, machines named and told apart, and
counts shown beside the times when given.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
from pathlib import Path

import synthetic_runs
from palbench_results import analysis, mixes, page_data, pagekit, palette, reader, report
from synthetic_runs import holds, projects
from test_results_compare import TIGHT, report as synthetic, scaled

TESTDATA = Path(__file__).parent / "testdata"


def run_of(data, name="run.json"):
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / name
        path.write_text(json.dumps(data))
        return reader.read_report(path)


def ratio_case(**over_pal):
    """A ratio case of 5 rounds: each container's ratio to the PAL with a
    little noise, and its time (the PAL's 100 ns)."""
    noise = [1.0, 1.004, 0.996, 1.002, 0.998]
    case = {}
    for name, ratio in {"pal": 1.0, **over_pal}.items():
        case[name + "_over_pal"] = [1.0] * 5 if name == "pal" else [ratio * n for n in noise]
        case[name + "_ns_per_op"] = [100 * ratio * n for n in noise]
    return case


def decision_report():
    """Known answers: at 435 bytes index_devector, a reference layout, is
    fastest and the PAL the fastest container a user can adopt; at 77 the
    vector wins by 25 %; the floor bounds the PAL."""
    data = synthetic({"ratio/insert/rand/77": ratio_case(vector=0.8, list=3.0, deque=2.0, index_devector=0.7,
                                                         floor_links=0.6),
                      "ratio/insert/rand/435": ratio_case(vector=1.5, list=3.0, deque=2.0, index_devector=0.5,
                                                          floor_links=0.9)})
    data["context"].update({reader.CONTAINERS_KEY: "pal,vector,list,deque,index_devector",
                            reader.FLOORS_KEY: "floor_links", reader.FLOOR_BOUNDS_KEY: "floor_links:pal"})
    return data


class DecisionTable(unittest.TestCase):
    def decide(self, cases_or_report):
        run = run_of(synthetic(cases_or_report) if "benchmarks" not in cases_or_report else cases_or_report)
        self.roles = run.roles
        rows = analysis.decisions(run.cases, run.roles)
        return {(r["op"], r["order"], r["bytes"]): r for r in rows}

    def test_the_winner_is_one_a_user_can_adopt_and_the_layouts_and_floors_are_shown_beside(self):
        rows = self.decide(decision_report())
        big, small = rows[("insert", "rand", 435)], rows[("insert", "rand", 77)]
        self.assertEqual((big["fastest"], big["runner_up"]), ("pal", "vector"))
        self.assertAlmostEqual(big["margin"].estimate, 1.5, places=6)
        self.assertEqual({n: round(r.estimate, 6) for n, r in big["beside"]}, {"pal": 1.0, "vector": 1.5, "list": 3.0})
        self.assertEqual((big["reference"][0], round(big["reference"][1].estimate, 6)), ("index_devector", 0.5))
        self.assertEqual((big["floor"][0], round(big["floor"][1].estimate, 6)), ("floor_links", 0.9))
        self.assertAlmostEqual(big["ns_per_op"], 100.0)
        self.assertEqual((small["fastest"], small["runner_up"]), ("vector", "pal"))
        self.assertAlmostEqual(small["ns_per_op"], 80.0)
        self.assertEqual({n: round(r.estimate, 6) for n, r in small["beside"]},
                         {"pal": 1.25, "vector": 1.0, "list": 3.75})
        self.assertIsNone(small["floor"])  # the floor bounds the PAL, not the vector
        self.assertEqual(small["cases"], ["ratio/insert/rand/77"])

    def test_no_floor_wins_however_fast_it_reads(self):
        # A floor is no container: fastest in single cases, in the ratio
        # rounds, in memory and in a mix, it is never the winner, even
        # where a report lists it among its containers.
        data = synthetic({"insert/rand/pal/77": TIGHT, "insert/rand/vector/77": scaled(TIGHT, 1.5),
                          "insert/rand/floor_links/77": scaled(TIGHT, 0.2),
                          "traverse/full/pal/77": {"ns_per_op": TIGHT, "bytes_per_element": [900.0] * 5},
                          "traverse/full/vector/77": {"ns_per_op": scaled(TIGHT, 2.0), "bytes_per_element": [80.0] * 5},
                          "traverse/full/floor_links/77": {"ns_per_op": scaled(TIGHT, 0.1),
                                                           "bytes_per_element": [4.0] * 5},
                          "ratio/insert/rand/870": ratio_case(vector=3.0, floor_links=0.1)})
        data["context"].update({reader.CONTAINERS_KEY: "pal,vector,floor_links", reader.FLOORS_KEY: "floor_links",
                                reader.FLOOR_BOUNDS_KEY: "floor_links:pal"})
        rows = self.decide(data)
        for key, winner in [(("insert", "rand", 77), "pal"), (("traverse", "full", 77), "pal"),
                            (("memory", "full", 77), "vector"), (("insert", "rand", 870), "pal")]:
            with self.subTest(key):
                self.assertEqual((rows[key]["leader"], rows[key]["runner_up"]), tuple(sorted(("pal", "vector"),
                                 key=lambda c: c != winner)))
        run = run_of(data)
        mixed = mixes.decide(run.cases, run.roles, mixes.parse("insert/rand=1,traverse/full=1"), 77)
        self.assertEqual((mixed["leader"], mixed["runner_up"]), ("pal", "vector"))
        self.assertEqual(sorted(mixed["totals"]), ["pal", "vector"])

    def test_fastest_runner_up_and_margin_with_its_interval(self):
        rows = self.decide({
            "insert/rand/pal/77": TIGHT,
            "insert/rand/vector/77": scaled(TIGHT, 1.2),
            "insert/rand/list/77": scaled(TIGHT, 3.0),  # the slowest is not the runner-up
            "insert/rand/floor_links/77": scaled(TIGHT, 0.5),  # a floor is a bound, not a choice
            # 870: the two within each other's noise.
            "insert/rand/pal/870": [100.0, 104.0, 97.0, 101.0, 99.0],
            "insert/rand/vector/870": [99.0, 103.0, 98.0, 100.5, 102.0],
            # 435: the runner-up surely slower, but by less than a winner needs.
            "insert/rand/pal/435": TIGHT,
            "insert/rand/vector/435": scaled(TIGHT, 1.01),
            # 210: surely slower by 1.5 %, short of a winner's 2 %.
            "insert/rand/pal/210": TIGHT,
            "insert/rand/vector/210": scaled(TIGHT, 1.015),
            # 325: slower by 5 % at the estimate, but not over the whole interval.
            "insert/rand/pal/325": [100.0, 104.0, 97.0, 101.0, 99.0],
            "insert/rand/vector/325": scaled([100.0, 104.0, 97.0, 101.0, 99.0], 1.05),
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
        for size in (210, 325):
            with self.subTest(size=size):
                row = rows[("insert", "rand", size)]
                self.assertLess(row["margin"].low, 1 + analysis.WINNER_MARGIN_PCT / 100)
                self.assertEqual((row["fastest"], row["leader"], row["clear"]), ("no clear winner", "pal", False))
        self.assertGreater(rows[("insert", "rand", 210)]["margin"].low, 1.01)
        self.assertGreater(rows[("insert", "rand", 325)]["margin"].estimate, 1.04)

    def test_the_interleaved_rounds_decide_where_the_ratio_family_has_the_case(self):
        vector = [0.90, 0.91, 0.89, 0.90, 0.905]
        single = {"insert/rand/pal/77": TIGHT, "insert/rand/vector/77": scaled(TIGHT, 1.2)}
        ratio = {"ratio/insert/rand/77": {"pal_ns_per_op": TIGHT, "vector_ns_per_op": scaled(TIGHT, 0.9),
                                          "floor_links_ns_per_op": scaled(TIGHT, 0.5),
                                          "list_ns_per_op": scaled(TIGHT, 2), "pal_over_pal": [1.0] * 5,
                                          "vector_over_pal": vector, "floor_links_over_pal": [0.5] * 5,
                                          "list_over_pal": [2.0] * 5}}
        # Whichever of the two comes first in the report.
        for order in ("single cases first", "ratio case first"):
            with self.subTest(order):
                rows = self.decide({**single, **ratio} if order == "single cases first" else {**ratio, **single})
                row = rows[("insert", "rand", 77)]
                self.assertEqual((row["fastest"], row["runner_up"], row["source"]),
                                 ("vector", "pal", "interleaved rounds"))
                self.assertEqual(row["cases"], ["ratio/insert/rand/77"])
                self.assertAlmostEqual(row["margin"].estimate, 1 / 0.90)
                self.assertIn("paired", row["margin"].method)


    def test_traversal_access_each_mix_and_memory_get_rows_memory_exact(self):
        def traverse(ns, held):
            return {"ns_per_op": scaled(TIGHT, ns / 100), "bytes_per_element": [held] * 5}

        data = synthetic({
            "insert/rand/pal/77": TIGHT, "insert/rand/vector/77": scaled(TIGHT, 2),
            "traverse/full/pal/77": traverse(0.9, 876.05), "traverse/full/vector/77": traverse(0.7, 138.2),
            "traverse/full/list/77": traverse(3.0, 96.0), "traverse/full/deque/77": traverse(0.8, 96.0),
            "traverse/half/pal/77": traverse(1.0, 1752.8), "traverse/half/vector/77": traverse(0.7, 276.0),
            "access/rand/pal/77": scaled(TIGHT, 0.012), "access/rand/list/77": scaled(TIGHT, 30),
            "mix/editor/pal/77": scaled(TIGHT, 3), "mix/editor/vector/77": scaled(TIGHT, 4.5),
            "mix/queue/pal/77": scaled(TIGHT, 1.5), "mix/queue/deque/77": scaled(TIGHT, 0.5),
            "insert/rand/pal/870": TIGHT, "insert/rand/vector/870": scaled(TIGHT, 15),
        })
        data["context"][reader.CONTAINERS_KEY] = "pal,vector,list,deque"
        rows = self.decide(data)
        self.assertEqual([k for k in rows if k[2] == 77], [
            ("insert", "rand", 77), ("traverse", "full", 77), ("traverse", "half", 77), ("access", "rand", 77),
            ("mix", "editor", 77), ("mix", "queue", 77), ("memory", "full", 77)])
        self.assertEqual({k: rows[k]["fastest"] for k in rows if k[0] != "memory"}, {
            ("insert", "rand", 77): "pal", ("traverse", "full", 77): "vector", ("traverse", "half", 77): "vector",
            ("access", "rand", 77): "pal", ("mix", "editor", 77): "pal", ("mix", "queue", 77): "deque",
            ("insert", "rand", 870): "pal"})
        self.assertAlmostEqual(rows[("traverse", "full", 77)]["ns_per_op"], 0.7)
        self.assertTrue(rows[("mix", "editor", 77)]["margin"].low > 1.4)
        # Memory, from the first shape, at 2,283 elements: the list and the
        # deque tie, the PAL's arena is shown as it is, and there is no interval.
        memory = rows[("memory", "full", 77)]
        self.assertEqual((memory["fastest"], {memory["leader"], memory["runner_up"]}, memory["exact"]),
                         ("no clear winner", {"list", "deque"}, True))
        self.assertEqual((memory["margin"].low, memory["margin"].estimate, memory["margin"].high), (1.0, 1.0, 1.0))
        self.assertEqual(memory["bytes_per_element"], 96.0)
        self.assertAlmostEqual(dict(memory["beside"])["pal"].estimate, 876.05 / 96.0)
        self.assertNotIn(("memory", "full", 870), rows)
        # On the page the memory cell says exact; its ties are grey.
        html = report.decision_section(list(rows.values()), self.roles, "")
        cell = re.search(r'<td class="decide ([^"]*)" data-op="memory".*?</td>', html, re.S)
        self.assertEqual(cell[1], "unclear")
        self.assertIn('data-bytes-per-element="96.0"', cell[0])
        self.assertIn("96 B", cell[0])
        self.assertIn("+0.0% exact", cell[0])
        self.assertIn("PAL 9.13×", cell[0])

    def test_the_view_cuts_its_columns_into_tables_of_whole_operations(self):
        def columns(spec):
            return [(op, order) for op, orders in spec for order in orders.split()]

        every = columns([("insert", "start rand end"), ("delete", "start rand end"), ("traverse", "full half shuffled"),
                         ("access", "rand"), ("mix", "queue editor churn"), ("memory", "full")])
        for keys, tables in [
            (every, [every[:6], every[6:]]),
            (columns([("insert", "rand"), ("traverse", "full half"), ("memory", "full")]),
             [columns([("insert", "rand"), ("traverse", "full half"), ("memory", "full")])]),
            # An operation wider than a table stays whole.
            (columns([("insert", "a b c d e f g h i")]), [columns([("insert", "a b c d e f g h i")])]),
        ]:
            with self.subTest(keys=keys):
                self.assertEqual(report._decision_tables(keys), tables)


def count_report():
    """Known answers by element count, at 77 and 870 bytes, inserting at the
    start: at 256 the list wins, from 2,283 on the deque; at 20,000 the
    PAL and static_vector cannot hold 870-byte records and the vector's
    batch is projected, not timed; at random positions at 20,000 and 870
    bytes only stable_vector is left running, the list and the vector
    projected far behind it."""
    cells = {}
    for n, pal in ((256, 60.0), (2283, 300.0), (20000, 3000.0)):
        for size, capacity in ((77, 23809), (870, 2283)):
            fits = n <= capacity
            cells[("insert", "start", size, n)] = {
                "pal": pal if fits else holds(capacity), "vector": 2 * pal if n < 20000 else projects(40 * pal),
                "list": 40.0, "deque": 25.0 if n > 256 else 50.0, "static_vector": 2 * pal if fits else holds(capacity)}
    cells[("insert", "rand", 870, 20000)] = {"pal": holds(2283), "vector": projects(30000.0), "list": projects(20000.0),
                                             "stable_vector": 3000.0, "static_vector": holds(2283)}
    return synthetic_runs.decision_run(cells, moved_per_op={"pal": 1141.0, "deque": 0.0, "list": 0.0})


class ElementCounts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        run = run_of(count_report())
        cls.counted = run
        cls.rows = {(r["op"], r["order"], r["bytes"], r["n"]): r
                    for r in analysis.decisions(run.cases, run.roles)}

    def test_a_winner_that_changes_with_the_count(self):
        winners = {n: self.rows[("insert", "start", 77, n)]["fastest"] for n in (256, 2283, 20000)}
        self.assertEqual(winners, {256: "list", 2283: "deque", 20000: "deque"})
        self.assertAlmostEqual(self.rows[("insert", "start", 77, 256)]["margin"].estimate, 50 / 40, delta=0.02)

    def test_a_count_past_a_capacity_says_so_and_ranks_the_rest(self):
        row = self.rows[("insert", "start", 870, 20000)]
        self.assertEqual((row["fastest"], row["runner_up"]), ("deque", "list"))
        self.assertEqual(row["out"], {"pal": ("capacity", 2283), "static_vector": ("capacity", 2283),
                                      "vector": ("budget", 120000.0)})
        # The PAL cannot be beside; the vector is, by its projection.
        beside = {name: r for name, r in row["beside"]}
        self.assertNotIn("pal", beside)
        self.assertEqual(beside["vector"].method, analysis.PROJECTED)
        self.assertAlmostEqual(beside["vector"].estimate, 120000 / 25, delta=60)
        cell = report._decision_cell(row, "pal", "said")
        self.assertIn("vector ≈4,8", cell)
        self.assertIn("out: holds: PAL ≤ 2,283, static_vector ≤ 2,283; not timed: vector", cell)
        # Where the PAL holds the count, it is ranked as ever.
        self.assertEqual(self.rows[("insert", "start", 77, 20000)]["out"], {"vector": ("budget", 120000.0)})

    def test_the_only_container_left_running_wins_by_the_nearest_projection(self):
        row = self.rows[("insert", "rand", 870, 20000)]
        self.assertEqual((row["fastest"], row["runner_up"]), ("stable_vector", "list"))
        self.assertTrue(row["clear"])
        self.assertEqual(row["margin"].method, analysis.PROJECTED)
        self.assertAlmostEqual(row["margin"].estimate, 20000 / 3000, delta=0.1)
        self.assertIn("<div>list +566.7% projected</div>", report._decision_cell(row, "pal", "said"))

    def test_an_entry_out_in_one_process_is_out_of_the_cell(self):
        data = synthetic_runs.decision_run({("insert", "start", 77, 20000): {
            "pal": 900.0, "vector": 600.0, "deque": 25.0, "list": 40.0}})
        rows = [r for r in data["benchmarks"]]
        rows[2].pop("vector_ns_per_op")
        rows[2]["vector_projected_ns_per_op"] = 700.0  # left out by process 2's projection alone
        # The others timed it, beside their projections of it: those do not count.
        self.assertEqual(rows[1]["vector_projected_ns_per_op"], rows[1]["vector_ns_per_op"])
        for row in rows:
            row.pop("vector_over_pal", None)
        run = run_of(data)
        [row] = analysis.decisions(run.cases, run.roles)
        self.assertEqual(row["out"], {"vector": ("budget", 700.0)})
        self.assertEqual(row["fastest"], "deque")

    def test_the_cost_beside_the_number_is_the_winners_and_the_pals_per_operation(self):
        row = self.rows[("insert", "start", 77, 2283)]
        self.assertEqual(row["cost"], [("deque", 0.0, "bytes_moved"), ("pal", 1141.0, "refs_moved")])
        self.assertEqual(report.cost_line(row, "pal"), "per op: deque 0 bytes · PAL 1,141 links")
        # In the cell's tip, which the keyboard and a tap reach.
        tip = re.search(r'data-tip="([^"]*)"', report._decision_cell(row, "pal", "said"))[1]
        self.assertTrue(tip.endswith("; per op: deque 0 bytes · PAL 1,141 links"), tip)
        # A PAL out by its capacity moves nothing to show.
        self.assertEqual(report.cost_line(self.rows[("insert", "start", 870, 20000)], "pal"),
                         "per op: deque 0 bytes")

    def test_the_view_has_the_tables_of_each_count_and_the_lookup_filled(self):
        rows = list(self.rows.values())
        html = report.decision_section(rows, self.counted.roles, "", count=5000)
        sections = re.findall(r'<section class="at-count" data-count="(\d+)"><h3>At ([\d,]+) elements</h3>', html)
        self.assertEqual(sections, [("256", "256"), ("2283", "2,283"), ("20000", "20,000")])
        self.assertIn('<input id="element-count" type="number" min="1" step="1" value="5000">', html)
        self.assertEqual(len(re.findall(r'data-count="20000" data-winner', html)), 3)
        ids = re.findall(r'<table id="([a-z0-9-]+)"', html)
        self.assertEqual(len(ids), len(set(ids)), "every table's id once")

    def test_a_count_it_cannot_use_is_refused_in_one_line(self):
        with tempfile.TemporaryDirectory() as tmp:
            for count in ("0", "-3", "many", "2.5", ""):
                with self.subTest(count=count):
                    done = subprocess.run([sys.executable, str(Path(__file__).parent / "results"), "report",
                                           str(TESTDATA / "micro_tiny.json"), "--out", "page.html", "--count", count],
                                          cwd=tmp, capture_output=True, text=True, timeout=120)
                    self.assertEqual(done.returncode, 2)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertIn("--count", done.stderr)
                    self.assertFalse((Path(tmp) / "page.html").exists())

    def test_a_chart_by_element_count_where_a_case_was_run_at_several(self):
        specs = {i: choices for _, i, choices in report.figures(page_data.charts(self.counted.cases, self.counted.roles),
                                                                  self.counted.roles)}
        self.assertEqual([c["label"] for c in specs["counts-insert-start"]], ["77-byte payload", "870-byte payload"])
        traces = {s["name"]: s for s in specs["counts-insert-start"][1]["series"]}
        self.assertEqual(traces["pal"]["x"], [256, 2283])  # out at 20,000: no point
        self.assertEqual(traces["deque"]["x"], [256, 2283, 20000])
        self.assertNotIn("counts-insert-rand", specs)  # one count only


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

    def series(self, figure, choice=0):
        return {s["name"]: s for s in self.specs[figure][choice]["series"]}

    def test_every_container_and_floor_is_charted_at_its_median_with_its_interval_and_repetitions(self):
        self.assertEqual(sorted(self.specs), ["ratio-insert-rand", "ratio-insert-start", "time-insert-start"])
        time = self.series("time-insert-start")
        self.assertEqual(list(time)[:6], ["pal", "vector", "list", "floor_links", "floor_links_oneway", "floor_memmove"])
        self.assertEqual((time["pal"]["x"], time["pal"]["y"]), ([77, 870], [11.0, 20.0]))
        # Every repetition, beside its median: pal at 77 has three.
        xs, ys = time["pal"]["strip"]
        self.assertEqual(sorted(y for x, y in zip(xs, ys) if abs(x - 77) < 20), [10.0, 11.0, 30.0])
        # The bars are the median's 95 % interval, not a spread: asymmetric
        # about a skewed sample, and none where one repetition gives none.
        interval = analysis.median_interval(self.runs[0].cases["insert/start/pal/77"].metrics["ns_per_op"])
        self.assertAlmostEqual(time["pal"]["low"][0], interval.low)
        self.assertAlmostEqual(time["pal"]["high"][0], interval.high)
        self.assertNotAlmostEqual(time["pal"]["high"][0] - 11.0, 11.0 - time["pal"]["low"][0])
        self.assertEqual((time["pal"]["low"][1], time["pal"]["high"][1]), (None, None))
        # What the pointer shows of a point: its value, interval, spread and counts.
        self.assertEqual(time["pal"]["tips"][0].split("\n")[:2], ["pal", "77 bytes: 11 ns per operation"])
        self.assertIn(f"95 %: {interval.low:.4g} to {interval.high:.4g}", time["pal"]["tips"][0])
        self.assertIn("6,331.0 instructions/op, 510.00 D1 misses/op", time["pal"]["tips"][0])
        # Above 1 reads slower than the PAL.
        ratio = self.series("ratio-insert-start")
        self.assertEqual(ratio["vector"]["y"], [500.0 / 11.0, 200.0])
        interleaved = self.series("ratio-insert-rand")
        self.assertEqual(interleaved["vector"]["y"], [2.0, 20.0])
        self.assertGreater(interleaved["vector"]["high"][0], 2.0)

    def test_floors_hidden_and_told_apart_noisy_points_ringed_and_axes_in_whole_values(self):
        time = self.series("time-insert-start")
        rings = {name: [s["x"][i] for i in s["ringed"]] for name, s in time.items() if s.get("ringed")}
        self.assertEqual(rings, {"pal": [77]})  # floors are never ringed
        self.assertIn("ringed: cv above", time["pal"]["tips"][0])
        self.assertNotIn("ringed", time["pal"]["tips"][1])
        self.assertIn("ringed: cv above", self.specs["time-insert-start"][0]["title"])
        looks = [(tuple(s["dash"]), tuple(s["point"]), s["filled"], s["colour"]) for s in time.values()]
        self.assertEqual(len(set(looks)), len(looks))
        self.assertEqual({name: s["hidden"] for name, s in time.items()},
                         {name: name.startswith("floor") for name in time})
        chart = self.specs["time-insert-start"][0]
        self.assertEqual((chart["x"]["ticks"], chart["x"]["labels"]), ([77, 870], ["77", "870"]))
        self.assertTrue(chart["y"]["log"])
        self.assertLess(chart["y"]["min"], 10.0)  # the lowest repetition is in range

    def test_the_menu_of_a_chart_shows_each_set_of_series_with_its_strips(self):
        run = run_of(decision_report())
        chart = dict((i, choices) for _, i, choices in report.figures(page_data.charts(run.cases, run.roles),
                                                                      run.roles))[
            "ratio-insert-rand"][0]
        shown = {view["label"]: set(view["shown"]) for view in chart["views"]}
        self.assertEqual(shown, {"every container": {"pal", "vector", "list", "deque", "index_devector"},
                                 "the containers you can adopt": {"pal", "vector", "list", "deque"},
                                 "the PAL, the vector and the list": {"pal", "vector", "list"},
                                 "every container and floor": {"pal", "vector", "list", "deque", "index_devector",
                                                               "floor_links"}})
        # The first view is the chart as it is first drawn.
        self.assertEqual(shown["every container"], {s["name"] for s in chart["series"] if not s["hidden"]})

    def test_the_page_needs_no_network(self):
        sources = re.findall(r'<script[^>]*\bsrc="([^"]+)"', self.text)
        self.assertEqual(len(sources), 1)
        self.assertFalse(re.match(r"[a-z]+:", sources[0]), sources)
        self.assertTrue((self.dir / sources[0]).read_text().lstrip().startswith("/*!\n * Chart.js"))
        self.assertNotRegex(self.text, r'(src|href)="(https?:)?//')

    def test_a_page_without_charts_loads_no_chart_script(self):
        page = self.dir / "nocharts" / "page.html"
        text = pagekit.page("no charts", "", [("Runs", "<p>none</p>")], [], pagekit.chart_script(page, False, []))
        self.assertNotIn("<script src", text)
        self.assertFalse(page.parent.exists())

    def test_machine_build_decisions_cases_and_counts_on_the_page(self):
        self.assertIn("Fixture CPU (1/2)", self.text)
        self.assertIn("palbench_micro optimised", self.text)
        decision = re.search(r'<table id="decision".*?</table>', self.text, re.S)[0]
        self.assertEqual(decision.count('class="decide'), len(self.made["decisions"]))
        self.assertEqual(len(self.made["decisions"]), 4)  # insert at the start and at random, 77 and 870 bytes
        self.assertEqual(decision.count("<tr data-bytes"), 2)  # a row per payload
        cases = re.search(r'<table id="cases".*?</script>', self.text, re.S)[0]
        self.assertIn("instructions/op", cases)
        self.assertIn('["6,331","6331.0"]', cases)

    def test_runs_of_two_machines_are_told_apart(self):
        other = run_of(synthetic({"insert/rand/pal/77": TIGHT}, cpu="Other CPU"))
        same = run_of(synthetic({"insert/rand/pal/77": TIGHT}))
        self.assertEqual(analysis.differences([same, same]), [])
        warned = analysis.differences([same, other])
        self.assertEqual(len(warned), 1)
        self.assertIn("different machines", warned[0])
        self.assertIn("Other CPU", warned[0])


class WithoutChartJs(unittest.TestCase):
    def test_it_names_the_package_in_one_line_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            done = subprocess.run([sys.executable, str(Path(__file__).parent / "results"), "report",
                                   str(TESTDATA / "micro_tiny.json"), "--out", "page.html"], cwd=tmp,
                                  capture_output=True, text=True, timeout=60,
                                  env=dict(os.environ, PALBENCH_CHART_JS=str(Path(tmp) / "none.js")))
            self.assertEqual(list(Path(tmp).iterdir()), [])
        self.assertEqual(done.returncode, 2)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn("libjs-chart.js", done.stderr)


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
            self.assertIn('["6,331","6331.0"]', (Path(tmp) / "page.html").read_text())
            self.assertEqual(done.stderr.count("skipped"), 1, done.stderr)
            self.assertIn("micro_walltimes.json", done.stderr)
            twice = self.results(tmp, TESTDATA / "micro_tiny.json", counts, "--counts", counts)
            self.assertEqual(twice.returncode, 2)
            self.assertEqual(len(twice.stderr.splitlines()), 1, twice.stderr)


class Styles(unittest.TestCase):
    def test_series_stay_distinct_past_twelve_and_no_container_looks_like_a_floor(self):
        containers, floors = [f"c{i}" for i in range(40)], ["floor_a", "floor_b", "floor_c"]
        looks = [palette.look(n, containers, floors) for n in containers + floors]
        key = lambda lk: (lk["colour"], lk["shape"], lk["filled"], tuple(lk["dash"]))  # noqa: E731
        self.assertEqual(len({key(lk) for lk in looks}), len(looks))
        self.assertEqual(len({(lk["colour"], lk["matplotlib"], lk["filled"]) for lk in looks}), len(looks))
        self.assertEqual(len({palette.look(n, containers, floors)["colour"] for n in containers[:12]}), 12)
        self.assertFalse({lk["colour"] for lk in looks[:40]} & set(palette.FLOOR_COLOURS))

    def test_every_series_a_page_draws_is_told_apart_from_the_others_and_the_rings(self):
        # The committed runs' series, and as many as the markers go round
        # once: each pair differs in marker or line, and in colour.
        committed = reader.read_report(Path(__file__).resolve().parents[1] / "docs" / "results" /
                                       "micro_decision.json")
        for containers, floors in ((committed.containers, committed.floors),
                                   ([f"c{i}" for i in range(len(palette.MARKERS))], [])):
            with self.subTest(containers=len(containers)):
                self.assertEqual(palette.apart(containers + floors, containers, floors), [])
        # What the check rejects: a marker alike, colours alike, a colour like the rings'.
        alike = ["a", "b"]
        with unittest.mock.patch.object(palette, "MARKERS", palette.MARKERS[:1]):
            self.assertIn("both outlined circle", palette.apart(alike, alike, [])[0][2])
        with unittest.mock.patch.object(palette, "COLOURS", ["#d62728", "#dd2222"]):
            self.assertRegex(palette.apart(alike, alike, [])[0][2], r"^colours #d62728 and #dd2222 \d+ apart$")
        with unittest.mock.patch.object(palette, "COLOURS", ["#1f77b4", "#111111"]):
            self.assertEqual(palette.apart(alike, alike, []), [("b", "ring", "#111111 near the rings' #000000")])

    def test_contrast_and_colour_distance_have_their_known_values(self):
        # A translucent background lies over white, a translucent text over its background.
        self.assertEqual(palette.low_contrast([("#555555", "rgba(0, 0, 0, 0.5)", "a"),
                                               ("rgba(0, 0, 0, 0.6)", "rgb(205, 236, 205)", "b"),
                                               ("#000000", "rgba(0, 0, 0, 0)", "c")], least=30),
                         [("#555555", "rgba(0, 0, 0, 0.5)", "a", 1.89), ("rgba(0, 0, 0, 0.6)", "rgb(205, 236, 205)",
                                                                     "b", 5.35), ("#000000", "rgba(0, 0, 0, 0)", "c", 21.0)])
        for foreground, background, ratio in (("#000000", "#ffffff", 21.0), ("#777777", "#ffffff", 4.48),
                                              ("#888888", "#cdeccd", 2.78), ("#ffffff", "#ffffff", 1.0)):
            with self.subTest(foreground=foreground, background=background):
                self.assertAlmostEqual(palette.contrast(foreground, background), ratio, places=2)
        self.assertAlmostEqual(palette.colour_distance("#000000", "#ffffff"), 100.0, places=1)

    def test_log_ticks_are_whole_values_that_cover_the_data(self):
        for values, expected in [
            ([3.1, 870.0], [2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000]),
            ([0.45, 2.2], [0.2, 0.5, 1, 2, 5]),
            ([64, 128], [30, 40, 50, 60, 70, 80, 90, 100, 200, 300]),  # under a decade: every digit
            ([], None),
        ]:
            with self.subTest(values=values):
                ticks = pagekit.log_ticks(values)
                self.assertEqual(ticks.get("tickvals"), expected)
                if expected:
                    self.assertEqual(ticks["ticktext"][-1], f"{expected[-1]:,g}")

    def test_a_ring_marks_the_points_noisier_than_the_chart_not_nearly_all(self):
        self.assertAlmostEqual(analysis.ring_threshold([0.05, 0.06, 0.04, 0.05, 0.07, None]), 0.10)
        self.assertEqual(analysis.ring_threshold([0.001, 0.002, 0.001, 0.003, 0.002]), 0.02)  # never below 2 %
        self.assertEqual(analysis.ring_threshold([0.5, 0.6, None]), 0.02)  # too few for a median


class Lists(unittest.TestCase):
    def test_containers_and_floors_from_the_context_else_from_the_cases(self):
        published = synthetic({"insert/rand/vector/77": TIGHT, "insert/rand/pal/77": TIGHT})
        self.assertEqual(run_of(published).containers, ["pal", "vector"])
        bare = json.loads(json.dumps(published))
        del bare["context"][reader.CONTAINERS_KEY], bare["context"][reader.FLOORS_KEY]
        bare["benchmarks"] += synthetic({"insert/rand/floor_links/77": TIGHT, "insert/rand/deque/77": TIGHT,
                                         "insert/rand/floor_memmove/77": TIGHT})["benchmarks"]
        run = run_of(bare)
        # The PAL first, then the order the cases come in; floors by their names.
        self.assertEqual((run.containers, run.floors), (["pal", "vector", "deque"], ["floor_links", "floor_memmove"]))

    def test_words_in_order_and_the_batch_length_all_cases_share(self):
        cases = run_of(synthetic({"insert/rand/pal/870": TIGHT, "delete/end/pal/77": TIGHT,
                                  "insert/start/pal/290": TIGHT})).cases
        self.assertEqual(reader.words_in_order(cases.values(), "bytes"), [77, 290, 870])
        self.assertEqual(reader.words_in_order(cases.values(), "op"), ["insert", "delete"])
        for c, ops in zip(cases.values(), [2283, 2283, 1000]):
            c.metrics["ops_per_batch"] = reader.Metric(samples=[float(ops)])
        self.assertIsNone(reader.ops_per_batch(cases))
        self.assertEqual(reader.ops_per_batch(cases, lambda c: c.op == "insert" and c.bytes == 870), 2283)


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
        margin = analysis.decisions(pooled[0].cases, pooled[0].roles)[0]["margin"]
        self.assertIn("two-level", margin.method)
        self.assertLess(margin.low, 1.0)
        row = next(r for r in page_data.case_rows(pooled[0].cases) if r["case"] == "insert/rand/pal/77")
        self.assertEqual(row["processes"], 3)
        self.assertGreater(row["between processes %"], 10 * row["within a process %"])

    def test_the_decision_names_the_report_each_cell_rests_on_when_runs_are_pooled(self):
        ratio = json.loads((TESTDATA / "micro_ratio_tiny.json").read_text())
        batches = json.loads((TESTDATA / "micro_tiny.json").read_text())
        batches["context"] = ratio["context"]  # one machine and build: the two are pooled
        with tempfile.TemporaryDirectory() as tmp:
            Path(tmp, "batches.json").write_text(json.dumps(batches))
            Path(tmp, "ratio.json").write_text(json.dumps(ratio))
            runs = [reader.read_report(Path(tmp, name)) for name in ("batches.json", "ratio.json")]
            self.assertEqual(len(reader.pool(runs)), 1)
            page = Path(tmp, "page.html")
            report.build_page(runs, page, None)
            said = re.search(r"Measured in: (.*?)\. These figures", page.read_text())[1]
        self.assertEqual(said, "2 cells from the ratio family&#x27;s interleaved rounds in ratio.json; "
                               "2 cells from single cases, timed apart in batches.json")

    def test_machines_side_by_side_never_merged(self):
        here, there = self.runs((TIGHT, scaled(TIGHT, 1.2), {}),
                                (scaled(TIGHT, 1.2), TIGHT, {"cpu_model": "Other CPU", "kernel": "Linux 6.1"}))
        with tempfile.TemporaryDirectory() as folder:
            page = Path(folder) / "report.html"
            made = report.build_page([here, there], page)
            text = page.read_text()
        self.assertEqual([d["fastest"] for d in made["decisions"]], ["pal", "vector"])
        self.assertIn("Which container is fastest (machine 1: Fixture CPU", text)
        self.assertIn("Which container is fastest (machine 2: Other CPU", text)
        # One word size: no view of it apart, nothing marked.
        self.assertNotIn("-bit)", text)
        self.assertNotIn('class="note word-sizes"', text)
        self.assertNotIn(" word-differs\"", text)
        self.assertEqual(len({i for _, i, _ in made["figures"]}), len(made["figures"]))
        ids = re.findall(r' id="([^"]+)"', text)
        self.assertEqual(sorted(i for i in set(ids) if ids.count(i) > 1), [])

    def test_each_word_size_decides_apart_and_marks_the_cells_whose_winner_differs(self):
        # 435 bytes at random: the PAL wins at 64 bits, the vector at 32
        # (the PAL 1/0.9 of it). 77 at random: the vector at both. 77 at the
        # start: the vector clear at 64 bits, a tie at 32.
        def word_size(bits, vector_435, vector_start):
            data = synthetic({"ratio/insert/rand/77": ratio_case(vector=0.8),
                              "ratio/insert/rand/435": ratio_case(vector=vector_435),
                              "ratio/insert/start/77": ratio_case(vector=vector_start)})
            data["context"].update({reader.CONTAINERS_KEY: "pal,vector", reader.WORD_BITS_KEY: bits})
            return run_of(data, f"decision_{bits}.json")

        runs = [word_size("64", 1.5, 0.8), word_size("32", 0.9, 0.995)]
        with tempfile.TemporaryDirectory() as folder:
            page = Path(folder) / "report.html"
            made = report.build_page(runs, page)
            text = page.read_text()
        self.assertEqual([(d["op"], d["order"], d["bytes"], d["fastest"]) for d in made["decisions"]],
                         [("insert", "rand", 77, "vector"), ("insert", "rand", 435, "pal"),
                          ("insert", "start", 77, "vector"),
                          ("insert", "rand", 77, "vector"), ("insert", "rand", 435, "vector"),
                          ("insert", "start", 77, "no clear winner")])
        views = text.split("Which container is fastest (")[1:]
        self.assertEqual([v[:6] for v in views], ["64-bit", "32-bit"])
        for view, bits, other, winner, here, hover in [(views[0], 64, 32, "vector", "1.5×", "+50.0 % ["),
                                                       (views[1], 32, 64, "pal", "1.11×", "+11.1 % [")]:
            with self.subTest(other=other):
                marked = re.findall(r'<td class="decide [a-z]+ word-differs" data-op="insert" data-order="(\w+)" '
                                    r'data-bytes="(\d+)"', view)
                self.assertEqual(marked, [("rand", "435")])
                self.assertIn(f"◆ {other}-bit: {winner}, {here} here", view)
                line = re.search(r'<p class="note word-sizes" data-bits="(\d+)">(.*?)</p>', view)
                self.assertEqual(line[1], str(bits))
                self.assertEqual(line[2], f"Word sizes, {bits}-bit here: 1 of the 3 cells both decide another "
                                          f"winner at {other} bits (marked ◆, with that winner as times this one"
                                          f"'s here), and 1 are called clear at one of the two word sizes "
                                          f"only. Each word size's winner is its own runs' call, by the "
                                          f"rule above.")
                self.assertIn(f"at {other} bits {winner} wins, {hover}", view)
                # Each view rests on its own word size's run alone.
                self.assertIn(f"interleaved rounds in decision_{bits}.json. These figures", view)
        # The first view keeps the ids the record-size lookup and the
        # screenshots look for; the second has its own.
        self.assertIn('id="decision"', views[0])
        self.assertIn('id="m2-decision"', views[1])
        ids = re.findall(r' id="([^"]+)"', text)
        self.assertEqual(sorted(i for i in set(ids) if ids.count(i) > 1), [])

    def test_the_word_size_is_the_reports_own_or_64_bits_before_it_was_named(self):
        key, version = reader.WORD_BITS_KEY, reader.FORMAT_KEY
        for context, bits in [({}, 64), ({version: "1"}, 64), ({key: "32"}, 32), ({version: "1", key: "32"}, 32),
                              ({version: "2", key: "64"}, 64)]:
            with self.subTest(context=context):
                self.assertEqual(reader.word_bits(context), bits)
        for context in [{version: "2"}, {key: "16"}, {key: 32}]:
            with self.subTest(context=context):
                with self.assertRaisesRegex(reader.ReadError, "is not a word size the harness is built for"):
                    reader.word_bits(context)
        # One toolchain's two word sizes are two builds, each named.
        wide, narrow = self.runs((TIGHT, TIGHT, {}), (TIGHT, TIGHT, {key: "32"}))
        self.assertNotEqual(wide.build_key(), narrow.build_key())
        self.assertIn("optimised, 64-bit, GCC", wide.build())
        self.assertIn("optimised, 32-bit, GCC", narrow.build())

    def test_a_case_two_runs_share_is_taken_from_the_last(self):
        # Two machines: not pooled, so the second's copy of the PAL's case
        # stands, and the first's is counted as replaced.
        first, second = self.runs((TIGHT, TIGHT, {}), (scaled(TIGHT, 2.0), TIGHT, {"cpu_model": "Other CPU"}))
        cases, replaced = reader.merge([first, second])
        self.assertAlmostEqual(cases["insert/rand/pal/77"].time().median(), 200.0)
        self.assertEqual(replaced, {first.path: 2})
        cases, replaced = reader.merge([second, first])
        self.assertAlmostEqual(cases["insert/rand/pal/77"].time().median(), 100.0)
        self.assertEqual(replaced, {second.path: 2})

    def test_a_host_is_busy_past_a_quarter_of_its_other_cpus_or_a_load_of_half_its_cpus(self):
        def host(load, share):
            return {"start": {"load_avg": [load, 0.0, 0.0], "other_cpus_busy_mean": share},
                    "end": {"load_avg": [0.0, 0.0, 0.0], "other_cpus_busy_mean": 0.0}}
        for load, share, busy in [(7.6, 0.1, True), (7.5, 0.1, False), (16.0, 0.0, True), (1.0, 0.26, True),
                                  (1.0, 0.25, False)]:
            with self.subTest(load=load, share=share):
                run, = self.runs((TIGHT, TIGHT, {reader.RUN_KEY: host(load, share), "num_cpus": 15}))
                self.assertEqual(analysis.busy_warning(run) is not None, busy)

    def test_a_host_record_not_of_its_form_says_nothing(self):
        for what, record, said in [
            ("whole", {"start": {"load_avg": [2.5, 1.0, 1.0], "other_cpus_busy_mean": 0.3}}, (2.5, 0.3)),
            ("a load that is text", {"start": {"load_avg": ["2.5", 1.0, 1.0], "other_cpus_busy_mean": 0.3}},
             (None, 0.3)),
            ("no load", {"start": {"load_avg": [], "other_cpus_busy_mean": "0.3"}}, (None, None)),
            ("a state that is no record", {"start": [2.5, 0.3]}, (None, None)),
            ("no record of the run", None, (None, None)),
        ]:
            with self.subTest(what):
                context = {"num_cpus": 15} if record is None else {reader.RUN_KEY: record, "num_cpus": 15}
                run, = self.runs((TIGHT, TIGHT, context))
                self.assertEqual(run.host_at("start"), said)
                self.assertEqual(run.host_at("end"), (None, None))

    def test_busy_host_warned(self):
        busy = {"start": {"load_avg": [9.5693359375, 12.0, 9.0], "other_cpus_busy_mean": 0.7},
                "end": {"load_avg": [0.1, 0.1, 0.1], "other_cpus_busy_mean": 0.0}}
        quiet = {"start": busy["end"], "end": busy["end"]}
        loud, calm = self.runs((TIGHT, TIGHT, {reader.RUN_KEY: busy, "num_cpus": 15}),
                               (TIGHT, TIGHT, {reader.RUN_KEY: quiet, "num_cpus": 15}))
        self.assertIn("busy at the start", analysis.busy_warning(loud))
        self.assertIn("(load 9.6 on 15 CPUs, the other CPUs 70 % busy)", analysis.busy_warning(loud))
        self.assertIsNone(analysis.busy_warning(calm))
        self.assertEqual(analysis.host_load(loud), "70 % / 0 %")

"""tools/results floors and the floors table on small synthetic reports whose
answer is known: the bounds read from the context, which readings lie below
their floor, the lines and exit status of the check, the reports it refuses
to judge, and the table's figures; then the committed reports, judged."""

import contextlib
import io
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from palbench_results import cli, floors, reader
from palbench_results import tables as micro_tables
from test_results_compare import report

TOOLS = Path(__file__).parent
RESULTS_DIR = TOOLS.parent / "docs" / "results"
BOUNDS = "floor_links:pal;floor_links_oneway:;floor_memmove:vector,static_vector"


def ratio_report(cases, bounds=BOUNDS):
    """A ratio-family report of {case: {entry: [ns per operation of each
    repetition]}}, every entry's ratio to the PAL beside its time; a single
    case is {case: [ns per operation of each repetition]}."""
    counters = {}
    for name, times in cases.items():
        if isinstance(times, list):
            counters[name] = times
            continue
        counters[name] = {}
        for entry, values in times.items():
            counters[name][entry + "_ns_per_op"] = values
            counters[name][entry + "_over_pal"] = [v / p for v, p in zip(values, times["pal"])]
    data = report(counters)
    data["context"].update({reader.CONTAINERS_KEY: "pal,vector,static_vector,devector",
                            reader.FLOORS_KEY: "floor_links,floor_links_oneway,floor_memmove"})
    if bounds is not None:
        data["context"][reader.FLOOR_BOUNDS_KEY] = bounds
    return data


def scaled(values, by):
    return [v * b for v, b in zip(values, by)]


FLOOR = [400.0, 402.0, 398.0, 401.0, 399.0]
TIGHT = [0.999, 1.0, 1.001, 1.0, 1.002]


def entries(vector_ratios, floor=FLOOR, **others):
    """One round's times: the vector at the given ratios to floor_memmove."""
    return {"pal": [300.0] * len(floor), "vector": scaled(floor, vector_ratios), "floor_memmove": floor,
            "floor_links": [290.0] * len(floor), "floor_links_oneway": [400.0] * len(floor), **others}


class Check(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def write(self, name, data):
        path = Path(self.tmp.name) / name
        path.write_text(data if isinstance(data, str) else json.dumps(data))
        return path

    def check(self, *paths):
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = cli.main(["floors", *map(str, paths)])
        return status, out.getvalue().splitlines(), err.getvalue().splitlines()

    def test_bounds_are_read_from_the_context(self):
        cases = [
            (BOUNDS, {"floor_links": ["pal"], "floor_links_oneway": [], "floor_memmove": ["vector", "static_vector"]}),
            (" floor_links : pal ;; floor_memmove:vector, static_vector ;",
             {"floor_links": ["pal"], "floor_memmove": ["vector", "static_vector"]}),
            ("floor_links_oneway:", {"floor_links_oneway": []}),
            ("", {}),
            (None, {}),
        ]
        for value, expected in cases:
            with self.subTest(value):
                context = {} if value is None else {reader.FLOOR_BOUNDS_KEY: value}
                self.assertEqual(reader.floor_bounds(context), expected)
                self.assertEqual(list(reader.floor_bounds(context)), list(expected))  # the report's order
        for value in ["floor_links", ":pal", "floor_links:pal;floor_links:vector", 5]:
            with self.subTest(value), self.assertRaises(reader.ReadError) as raised:
                run = reader.read_report(self.write("bad.json", ratio_report({}, bounds=value)))
                run.floor_bounds
            self.assertIn("bad.json", str(raised.exception))
            self.assertEqual(len(str(raised.exception).splitlines()), 1)

    def test_below_only_when_the_whole_interval_lies_below_the_slack(self):
        rounds = [400.0, 500.0, 600.0, 700.0, 800.0]
        cases = [
            # (what, vector / floor each repetition, floor's times, below)
            ("0.90, tight", scaled([0.9] * 5, TIGHT), FLOOR, True),
            ("0.97, tight: past the slack", scaled([0.97] * 5, TIGHT), FLOOR, True),
            ("0.985, tight: inside the slack", scaled([0.985] * 5, TIGHT), FLOOR, False),
            ("0.93, but the interval reaches into the slack", [0.86, 0.90, 0.93, 0.96, 1.00], FLOOR, False),
            # Rounds 2x apart, the vector 0.9 of its floor in each: only the
            # pairing of repetitions tells it.
            ("0.90 of a floor that moves round by round", scaled([0.9] * 5, TIGHT), rounds, True),
        ]
        for what, ratios, floor, below in cases:
            with self.subTest(what):
                run = reader.read_report(self.write("run.json", ratio_report({"ratio/insert/start/77": entries(
                    ratios, floor)})))
                reading, = [r for r in floors.readings(run) if r.container == "vector"]
                self.assertEqual(reading.floor, "floor_memmove")
                self.assertAlmostEqual(reading.ratio.estimate, sorted(ratios)[2], places=9)
                self.assertEqual(reading.below, below, reading.ratio)
                if what.startswith("0.93"):
                    self.assertGreater(reading.ratio.high, 1 - floors.FLOOR_SLACK)

    def test_check_prints_each_reading_below_and_a_summary(self):
        # The vector at 0.90 of its floor at 77 and 0.985 at 870; the PAL at
        # 290 / 290 of floor_links; static_vector only at 870; devector, which
        # no floor bounds, at 0.01 of floor_memmove; floor_links_oneway bounds
        # nothing.
        below = self.write("below.json", ratio_report({
            "ratio/insert/start/77": entries(scaled([0.9] * 5, TIGHT), floor_links=[300.0] * 5,
                                             devector=[4.0] * 5),
            "ratio/insert/start/870": entries(scaled([0.985] * 5, TIGHT), static_vector=FLOOR, devector=[4.0] * 5),
            "insert/start/vector/77": [1.0] * 5,  # single cases are not judged
        }))
        status, out, err = self.check(below)
        self.assertEqual((status, err), (1, []))
        reading, = [r for r in floors.readings(reader.read_report(below)) if r.below]
        low, high = reading.ratio.low, reading.ratio.high
        self.assertTrue(0.89 < low < 0.9 < high < 0.91, reading.ratio)
        self.assertEqual(out, [
            f"{below}: ratio/insert/start/77: vector / floor_memmove = 0.900, 95 % interval [{low:.3f}, {high:.3f}]: "
            "below its floor",
            "floors: 1 of 5 readings below their floor (the whole interval more than 2 % below)"])

        # One repetition gives no interval: said, not judged, even at 0.5.
        clear = self.write("clear.json", ratio_report({"ratio/insert/start/77": entries(scaled([0.985] * 5, TIGHT)),
                                                       "ratio/insert/start/870": entries([0.5], [400.0])}))
        single = self.write("single.json", report({"insert/start/vector/77": [1.0] * 5}))
        status, out, err = self.check(clear, single)
        self.assertEqual((status, out, err), (0, ["floors: 0 of 2 readings below their floor (the whole interval more "
                                                  "than 2 % below); "
                                                  "2 more with no interval, not judged"], []))

    def test_the_command_runs_the_check(self):
        path = self.write("below.json", ratio_report({"ratio/delete/rand/77": entries(scaled([0.9] * 5, TIGHT))}))
        done = subprocess.run([sys.executable, str(TOOLS / "results"), "floors", str(path)], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout.splitlines()[-1],
                         "floors: 1 of 2 readings below their floor (the whole interval more than 2 % below)")

    def test_reports_it_cannot_judge_end_with_one_line_and_status_2(self):
        good = ratio_report({"ratio/insert/start/77": entries(scaled([0.985] * 5, TIGHT))})
        unbounded = ratio_report({"ratio/insert/start/77": entries(scaled([0.5] * 5, TIGHT))}, bounds=None)
        cases = [
            ("ratio cases, no bounds", [unbounded], reader.FLOOR_BOUNDS_KEY),
            ("a good report does not hide one without bounds", [good, unbounded], reader.FLOOR_BOUNDS_KEY),
            ("bounds of containers that never ran", [ratio_report(good_cases(), bounds="floor_memmove:deque")],
             "nothing to judge"),
            ("one repetition: no interval", [ratio_report({"ratio/insert/start/77": entries([0.5], [400.0])})],
             "nothing to judge"),
            ("no ratio case", [report({"insert/start/vector/77": [1.0] * 5})], "nothing to judge"),
            ("bounds not of the form", [ratio_report(good_cases(), bounds="floor_memmove")], "not floor:containers"),
            ("empty file", [""], "empty file"),
            ("a counts report", [{"context": {}, "cases": {}}], "not a palbench_micro report"),
        ]
        for what, reports, said in cases:
            with self.subTest(what):
                paths = [self.write(f"r{i}.json", r) for i, r in enumerate(reports)]
                status, out, err = self.check(*paths)
                self.assertEqual((status, out), (2, []))
                self.assertEqual(len(err), 1, err)
                self.assertIn(said, err[0])


def good_cases():
    return {"ratio/insert/start/77": entries(scaled([0.97] * 5, TIGHT))}


class Table(unittest.TestCase):
    def test_each_bounded_pair_over_payloads_and_runs_and_the_pal_over_the_one_way_floor(self):
        exact = [1.0] * 5  # identical repetitions: an interval of the ratio alone
        first = ratio_report({
            "ratio/insert/start/77": entries(scaled([1.00] * 5, exact), floor_links=[300 / 1.05] * 5),
            "ratio/insert/start/870": entries([0.98, 1.0, 1.02, 1.04, 1.06], floor_links=[300 / 1.10] * 5),
            # No floor at the end: no row.
            "ratio/insert/end/77": {"pal": [300.0] * 5, "vector": [310.0] * 5},
        })
        second = ratio_report({
            "ratio/insert/start/77": entries(scaled([1.04] * 5, exact), floor_links=[300 / 1.05] * 5,
                                             static_vector=scaled(FLOOR, [0.99] * 5)),
        })
        with tempfile.TemporaryDirectory() as tmp:
            (Path(tmp) / "micro_ratio.json").write_text(json.dumps(first))
            (Path(tmp) / "micro_ratio_run2.json").write_text(json.dumps(second))
            table = micro_tables.floors_table(micro_tables.load_all(tmp))
        lines = table.splitlines()
        self.assertEqual(lines[0], "| batch | PAL / floor_links | lowest upper 95 % end | vector / floor_memmove | "
                                   "lowest upper 95 % end | static_vector / floor_memmove | lowest upper 95 % end | "
                                   "PAL / one-way floor |")
        # The vector: 1.00 and 1.04 exactly, 1.02 with an interval above 1.00.
        # The PAL: 300 over 300 / 1.05 and 300 / 1.10; over the one-way floor 300 / 400.
        self.assertEqual([[c.strip() for c in line.strip("|").split("|")] for line in lines[2:]], [
            ["insert at the start", "1.05–1.10", "1.05", "1.00–1.04", "1.00", "0.990", "0.990", "0.750"]])

    def test_a_report_without_bounds_is_named_beneath_the_table(self):
        with tempfile.TemporaryDirectory() as tmp:
            (Path(tmp) / "micro_ratio.json").write_text(json.dumps(ratio_report(good_cases(), bounds=None)))
            table = micro_tables.floors_table(micro_tables.load_all(tmp))
        self.assertEqual(table.splitlines()[0], "| batch | PAL / one-way floor |")
        self.assertTrue(table.endswith("\n`micro_ratio.json`: no word of which containers each floor bounds, "
                                       "so no floor judged.\n"), table)


class CommittedReports(unittest.TestCase):
    """The interleaved reports the docs are made from, the build without the
    loop alignment among them: every one is judged, and no container in them
    reads below a floor that bounds it."""

    def test_every_committed_interleaved_report_has_readings_and_none_below(self):
        paths = sorted(RESULTS_DIR.glob("micro_ratio*.json")) + sorted(RESULTS_DIR.glob("micro_alignment_*.json"))
        names = {p.name for p in paths}
        self.assertLessEqual({"micro_ratio.json", "micro_alignment_on.json", "micro_alignment_off.json"}, names)
        for path in paths:
            with self.subTest(path.name):
                run = reader.read_report(path)
                try:
                    (_, found), = floors.judge([run])
                except reader.ReadError as e:
                    found, unjudged = [], str(e)
                else:
                    unjudged = None
                self.assertIsNone(unjudged)
                self.assertTrue(any(r.judged for r in found))
                self.assertEqual([floors.line(run, r) for r in found if r.below], [])


if __name__ == "__main__":
    unittest.main()

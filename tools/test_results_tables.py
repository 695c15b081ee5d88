"""tools/results tables on tiny reports: each table holds the reports'
figures, runs that agree give one figure and runs that differ a range, and
only the marked parts of a document change."""

import json
import shutil
import tempfile
import unittest
from pathlib import Path

import synthetic_runs
from synthetic_runs import holds, projects
from palbench_results import ab_result, reader
from palbench_results import tables as micro_tables

TESTDATA = Path(__file__).parent / "testdata"


def rows_of(markdown):
    """The body rows of a Markdown table, as lists of cells."""
    lines = [line for line in markdown.splitlines() if line.startswith("|")]
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in lines[2:]]


class MicroTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        folder = Path(cls.tmp.name)
        shutil.copy(TESTDATA / "micro_tiny.json", folder / "micro_batches.json")
        # A second run in which the vector took 10 % longer.
        second = json.loads((TESTDATA / "micro_tiny.json").read_text())
        for row in second["benchmarks"]:
            if "/vector/" in row["name"]:
                row["ns_per_op"] *= 1.1
        (folder / "micro_batches_run2.json").write_text(json.dumps(second))
        shutil.copy(TESTDATA / "micro_ratio_tiny.json", folder / "micro_ratio.json")
        # The same rounds built without loop alignment, where the floor took 10 % less.
        unaligned = json.loads((TESTDATA / "micro_ratio_tiny.json").read_text())
        for row in unaligned["benchmarks"]:
            if "floor_links_over_pal" in row:
                row["floor_links_over_pal"] *= 0.9
        shutil.copy(TESTDATA / "micro_ratio_tiny.json", folder / "micro_alignment_on.json")
        (folder / "micro_alignment_off.json").write_text(json.dumps(unaligned))
        (folder / "micro_walltimes.json").write_text(json.dumps({"cpu": "14", "commands": [
            {"command": "batches", "run": 1, "report": "micro_batches.json", "seconds": 381.2},
            {"command": "ratio", "run": 1, "report": "micro_ratio.json", "seconds": 119.6},
            {"command": "resume_resumed", "run": 1, "report": "micro_resume_resumed.json", "seconds": 144.3},
        ]}))
        cls.data = micro_tables.load_all(folder)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_figures_keep_three_significant_digits_and_runs_that_differ_give_a_range(self):
        cases = [
            ([1.031, 1.029], "1.03"),
            ([0.97, 1.06], "0.970–1.06"),
            ([1231.4], "1,231"),
            ([0.6144], "0.614"),
            ([None], "–"),
        ]
        for values, expected in cases:
            with self.subTest(values):
                self.assertEqual(micro_tables.span(values), expected)

    def test_runs_are_found_in_order(self):
        self.assertEqual([p.name for p in self.data["paths"]["batches"]], ["micro_batches.json", "micro_batches_run2.json"])

    def test_insert_start_table_holds_both_runs(self):
        rows = {row[0]: row for row in rows_of(micro_tables.insert_start_table(self.data))}
        self.assertEqual(set(rows), {"77", "870"})
        # payload, vector ns/op, GB/s, vector / memmove, PAL ns/op, per link, PAL / link floor, ...
        self.assertEqual(rows["77"][1], "500–550")
        self.assertEqual(rows["77"][3], "1.25–1.38")  # 500 / 400 and 550 / 400
        self.assertEqual(rows["77"][4], "11.0")  # the median of the repeated case, the same in both runs
        self.assertEqual(rows["77"][5], "0.0096")  # 11 ns over 1,141 links, to two digits
        self.assertEqual(rows["77"][6], "1.22")  # 11 / 9
        self.assertEqual(rows["870"][6], "1.11")  # 20 / 18
        self.assertEqual(rows["870"][3], "–")  # no memmove floor at 870 in the report

    def test_ratio_table_gives_each_container_over_the_pal(self):
        rows = rows_of(micro_tables.ratios_table(self.data, "insert", "rand"))
        header = micro_tables.ratios_table(self.data, "insert", "rand").splitlines()[0]
        self.assertIn("vector / PAL | list / PAL | floor_links / PAL", header)
        self.assertEqual(rows, [["77", "300", "2.0", "6.0", "0.97"], ["870", "400", "20", "6.0", "0.95"]])

    def test_floors_table_reads_each_bounded_pair_from_the_interleaved_rounds_only(self):
        table = micro_tables.floors_table(self.data)
        header = table.splitlines()[0]
        # floor_memmove bounds the vector, but no round here ran floor_memmove;
        # the single cases' floors (micro_batches.json) are not read.
        self.assertEqual(header, "| batch | PAL / floor_links | lowest upper 95 % end | PAL / one-way floor |")
        # 300 / 290 and 400 / 380; only the 77's aggregates of 5 repetitions
        # give an interval (1.01–1.06), the 870's one repetition none.
        self.assertEqual(rows_of(table), [["insert at random positions", "1.03–1.05", "1.06", "–"]])

    def test_alignment_table_sets_each_build_beside_the_other(self):
        rows = rows_of(micro_tables.alignment_table(self.data))
        # 1 / 0.9667 aligned, 1 / (0.9 * 0.9667) unaligned; 1 / 0.95 and 1 / 0.855.
        self.assertEqual([row[:4] for row in rows], [["insert at random positions", "77", "1.03", "1.15"],
                                                     ["insert at random positions", "870", "1.05", "1.17"]])

    def test_wall_times_carry_the_precision_of_their_run(self):
        rows = rows_of(micro_tables.walltimes_table(self.data))
        self.assertEqual(rows[0][:5], ["batches", "1", "`micro_batches.json`", "11", "6 min 21 s"])
        self.assertIn("median cv 66.29 % over the 1 cases longer than 100 µs", rows[0][5])
        self.assertEqual(rows[1][4], "2 min 0 s")  # 119.6 s, whole seconds carried into the minutes
        # Ratio spreads: 1 %, 0.5 % and 3 % (the floor), so 2 of 3 below 2 %.
        self.assertIn("median 1.00 %, 67 % of 3 below 2 %, largest 3.0 % (floor_links in ratio/insert/rand/77)", rows[1][5])
        # A report the tables do not read: its time, and no count of cases it would seem to have.
        self.assertEqual(rows[2], ["resume_resumed", "1", "`micro_resume_resumed.json`", "–", "2 min 24 s", "–"])

    def test_ratio_spread_leaves_out_the_end_and_batches_the_clock_decides(self):
        def case(name, ns, cv, ops=2283):  # ns per operation of the PAL and of the vector; the vector's ratio cv
            _, fields = reader.parse_case_name(name)
            metric = lambda **a: reader.Metric(aggregates=dict(a, repetitions=5))
            return name, reader.Case(name=name, kind="ratio", **fields, metrics={
                "ops_per_batch": metric(median=ops, cv=0.0),
                "pal_ns_per_op": metric(median=ns[0]), "vector_ns_per_op": metric(median=ns[1]),
                "pal_over_pal": metric(median=1.0, cv=0.0),
                "vector_over_pal": metric(median=ns[1] / ns[0], cv=cv)})

        cases = dict([
            case("ratio/insert/rand/77", (300, 600), 0.01),   # both batches near 1 ms: counted
            case("ratio/insert/end/77", (300, 600), 0.50),    # the end: left out
            case("ratio/insert/start/77", (300, 20), 0.40),   # a 46 µs vector batch: left out
            case("ratio/delete/rand/77", (300, 600), 0.30, ops=100),  # 30 µs of the PAL's: left out
        ])
        median, largest, within, count = micro_tables.ratio_spread(cases, "pal")
        self.assertEqual((median, largest, within, count), (0.01, (0.01, "vector in ratio/insert/rand/77"), 1.0, 1))
        del cases["ratio/delete/rand/77"].metrics["ops_per_batch"]
        with self.assertRaisesRegex(ValueError, "ratio/delete/rand/77: no ops_per_batch"):
            micro_tables.ratio_spread(cases, "pal")

    def test_machine_table_names_the_cpu_from_the_report(self):
        rows = {row[0]: row for row in rows_of(micro_tables.machine_table(self.data))}
        self.assertEqual(rows["`micro_ratio.json`"][2], "Fixture CPU (1/2)")
        self.assertEqual(rows["`micro_ratio.json`"][4], "L1 32 KiB data, L2 1,024 KiB")
        self.assertEqual(rows["`micro_ratio.json`"][5], "14")
        # A report from before the harness named its CPU says so.
        self.assertEqual(rows["`micro_batches.json`"][2], "? (?)")

    def test_only_the_marked_parts_change_and_unknown_names_fail(self):
        text = ("before\n<!-- micro_tables: floors -->\nold\n<!-- /micro_tables: floors -->\nafter\n")
        filled = micro_tables.fill_markers(text, self.data)
        head, table = filled.split("\n\n| batch |", 1)
        # Each table is headed by the machines its figures hold for.
        self.assertTrue(head.startswith("before\n<!-- micro_tables: floors -->\n\n*Measured on "), head)
        self.assertIn("Fixture CPU (1/2)", head)
        self.assertTrue(filled.endswith("\n<!-- /micro_tables: floors -->\nafter\n"))
        self.assertNotIn("old", filled)
        self.assertEqual(micro_tables.fill_markers(filled, self.data), filled)
        with self.assertRaises(reader.ReadError):
            micro_tables.fill_markers("<!-- micro_tables: nonsense -->\n<!-- /micro_tables: nonsense -->", self.data)


def ab_rows(*rows):
    """Rows of an ab result: (case, change, verdict, layout share of the
    case's variance or None, modes or None[, (low, high), round variance]);
    the interval is change * [0.97, 1.03] unless given."""
    made = []
    for case, change, verdict, share, modes, *more in rows:
        low, high = more[0] if more else (change * 0.97, change * 1.03)
        made.append({"case": case, "figure": "ns/op", "old": 10.0, "new": 10.0 * change, "change": [change, low, high],
                     "verdict": verdict, "modes": modes,
                     "levels": None if share is None else {"layout": share, "process": 1 - share,
                                                           "round": more[1] if len(more) > 1 else None}})
    return made


def ab_result_of(rows, seeds=((1, 2), (3, 4)), digests=("a", "b"), load=(3.5, 4.2), wall=95.2, code=0,
                 cases_filter="^(insert|delete)/", later=(0, 0), **settings):
    """An ab result as tools/results ab --result writes it, of known rows,
    layouts, load, wall time and settings (ab's defaults unless given)."""
    sides = {side: {"given": side, "digest": digest,
                    "layouts": [{"executable": f"{side}/layout-{s}", "sha256": f"{digest}{s}", "seed": s} for s in own]}
             for side, own, digest in zip(("old", "new"), seeds, digests)}
    settings = {"filter": cases_filter, "processes": 16, "chunk": 8, "repetitions": 1, "batches": 3, "threshold": 5.0,
                "budget": 270.0, "huge_pages": False} | settings
    return {ab_result.FORMAT_KEY: ab_result.FORMAT_VERSION,
            "context": {"machine": {"text": "Fixture CPU, 2 CPUs at 1000 MHz"},
                        "build": {"old": "palbench_micro release, 64-bit", "new": "palbench_micro release, 64-bit"},
                        "host": {"start": {"load_avg": [load[0], 1.0, 1.0]}, "end": {"load_avg": [load[1], 1.0, 1.0]}},
                        "sides": sides, "settings": settings, "wall_seconds": wall, "exit": code,
                        "slots": {"first": settings["processes"], "later": later[0], "later_cases": later[1],
                                  "pairs": len(seeds[0])}},
            "rows": ab_rows(*rows)}


class ABTables(unittest.TestCase):
    """The tables of the committed ab results, on results whose rows,
    layouts, load, wall time and settings are known."""

    SAME = [("insert/start/pal/77", 1.01, "unchanged", 0.1, None),
            ("insert/start/list/77", 1.40, "unstable", 0.0, [20.0, 40.0, 10, 6]),
            ("insert/start/pal/870", 0.98, "unchanged", 0.3, None),
            ("delete/rand/pal/77", 1.02, "unchanged", 0.5, None)]
    ONE_BUILD = ((None,), (None,))

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)
        self.write("ab_same_source", ab_result_of(self.SAME))
        self.write("ab_same_source_run2", ab_result_of(self.SAME[:1], load=(7.0, 6.5), wall=101.0, later=(32, 1)))
        self.write("ab_copy", ab_result_of(self.SAME[2:], digests=("a", "a"), seeds=((1, 2), (1, 2))))
        self.write("ab_nop3_one_build", ab_result_of(
            [("insert/start/pal/77", 1.80, "slower", None, None), ("delete/rand/pal/77", 2.64, "slower", None, None),
             ("insert/start/list/77", 1.0, "unchanged", None, None)], seeds=self.ONE_BUILD, code=1))

    def write(self, stem, result):
        ab_result.write(result, self.folder / f"{stem}.json")

    def data(self):
        return micro_tables.load_all(self.folder)

    def test_each_run_its_layouts_slots_load_wall_time_verdicts_and_widths(self):
        text = micro_tables.ab_runs_table(self.data(), micro_tables.AB_LAYOUTS)
        self.assertTrue(text.startswith("*Measured by `tools/results ab` on Fixture CPU, 2 CPUs at 1000 MHz "
                                        "(palbench_micro release, 64-bit)"), text)
        # The half-widths are 3 % of each change: 3.03, 4.2, 2.94 and 3.06,
        # median 3.045 and 90th percentile 3.06 + 0.7 * 1.14; the logs of
        # 1.01, 1.40, 0.98 and 1.02 spread by 0.1675, those of 0.98 and
        # 1.02 by 0.0400 / sqrt(2).
        self.assertEqual(rows_of(text), [
            ["two builds of one source at other layout seeds, 1", "4", "2 (seeds 1–2 / 3–4)", "16 × 1", "5 %",
             "3.5 → 4.2", "95 s", "0", "0", "0", "3", "1 (1)", "3.0 % (3.9 %)", "16.8 %"],
            ["two builds of one source at other layout seeds, 2", "1", "2 (seeds 1–2 / 3–4)", "16 × 1; + 32 for 1 cases",
             "5 %", "7.0 → 6.5", "101 s", "0", "0", "0", "1", "0 (0)", "3.0 % (3.0 %)", "–"],
            ["a byte copy", "2", "2 (seeds 1–2 / 1–2)", "16 × 1", "5 %", "3.5 → 4.2", "95 s", "0", "0", "0", "2",
             "0 (0)", "3.0 % (3.0 %)", "2.8 %"],
            ["three `nop`s, one release build a side", "3", "1", "16 × 1", "5 %", "3.5 → 4.2", "95 s", "1", "0", "2",
             "1", "0 (0)", "5.4 % (7.4 %)", "48.9 %"]])
        self.assertIn("The filters: the 4 cases `^(insert|delete)/`.", text)
        # What a run ran other than ab's defaults is said.
        self.write("ab_copy_10x3", ab_result_of(self.SAME, digests=("a", "a"), seeds=self.ONE_BUILD, processes=10,
                                                repetitions=3, budget=0.0, chunk=12, huge_pages=True))
        row, = rows_of(micro_tables.ab_runs_table(self.data(), micro_tables.AB_SETTINGS))
        self.assertEqual(row[3], "10 × 3, one stage, 12 cases a process, huge pages")

    def test_each_container_moved_by_each_kind_of_run(self):
        text = micro_tables.ab_moves_table(self.data(), micro_tables.AB_LAYOUTS)
        header, align = [line for line in text.splitlines() if line.startswith("|")][:2]
        # A kind of run is what it compared at its settings, whatever its
        # budget bought: both runs of one source are one column.
        self.assertEqual(header, "| container | two builds of one source at other layout seeds, 16 × 1 (2 runs) "
                                 "| a byte copy, 16 × 1 (1 run) | three `nop`s, one release build a side, 16 × 1 (1 run) |")
        self.assertEqual(align, "|---|---|---|---|")
        rows = {row[0]: row[1:] for row in rows_of(text)}
        self.assertEqual(rows, {
            "`pal`": ["+1.0 % (-2.0 to +2.0)", "+0.0 % (-2.0 to +2.0)", "+122.0 % (+80.0 to +164.0); 2 slower"],
            "`list`": ["+40.0 % (+40.0 to +40.0); 1 unstable (1 for modes)", "–", "+0.0 % (+0.0 to +0.0)"]})
        # The list at the start ran in two runs, and one found it in modes.
        self.assertIn("In two modes in every run of them: none; in some: `insert/start/list/77` (1 of 2).", text)
        self.write("ab_nop3_one_build", ab_result_of(self.SAME[1:2], seeds=self.ONE_BUILD))
        text = micro_tables.ab_moves_table(self.data(), micro_tables.AB_LAYOUTS)
        self.assertIn("In two modes in every run of them: `insert/start/list/77`; in some: none.", text)
        # Without the copies: the change's runs alone.
        self.write("ab_copy_24x1", ab_result_of(self.SAME, digests=("a", "a"), seeds=self.ONE_BUILD, processes=24))
        self.write("ab_nop1_t1", ab_result_of(self.SAME[:1], seeds=self.ONE_BUILD, threshold=1.0))
        header = micro_tables.ab_moves_table(self.data(), micro_tables.AB_SETTINGS, copies=False).splitlines()[2]
        self.assertEqual(header, "| container | one `nop` in each link loop, 16 × 1, tolerance 1 % (1 run) |")

    def test_the_layout_share_of_each_family_is_the_median_of_its_cases(self):
        rows = rows_of(micro_tables.ab_layout_shares_table(self.data()))
        # insert/start: the median of 10 %, 0 % and 30 %; the one-build run has no row.
        self.assertEqual(rows[0], ["two builds of one source at other layout seeds, 1", "10 %", "50 %",
                                   "`delete/rand/pal/77` 50 %, `insert/start/pal/870` 30 %, `insert/start/pal/77` 10 %"])
        self.assertEqual([row[0] for row in rows], ["two builds of one source at other layout seeds, 1",
                                                    "two builds of one source at other layout seeds, 2", "a byte copy"])

    def test_a_copys_rows_judged_again_at_each_tolerance(self):
        # Unchanged at every tolerance; +3.5 % [+2.5, +4.5]: slower at 2 %,
        # unstable at 3 and 4 %, unchanged from 5 %; in two modes: unstable
        # at every one.
        self.write("ab_copy_24x1", ab_result_of(
            [("insert/start/pal/77", 1.0, "unchanged", None, None, (0.99, 1.01)),
             ("insert/start/vector/77", 1.035, "unchanged", None, None, (1.025, 1.045)),
             ("insert/start/list/77", 1.0, "unstable", None, [20.0, 40.0, 10, 6], (0.99, 1.01))],
            digests=("a", "a"), seeds=self.ONE_BUILD, processes=24, budget=0.0))
        row, = rows_of(micro_tables.ab_tolerances_table(self.data()))
        self.assertEqual(row, ["a byte copy, 24 × 1, one stage (1 run)", "3", "1 called, 1 unstable (33.3 %)",
                               "0 called, 2 unstable (66.7 %)", "0 called, 2 unstable (66.7 %)",
                               "0 called, 1 unstable (33.3 %)", "0 called, 1 unstable (33.3 %)"])

    def test_the_spread_between_processes_and_within_one(self):
        rows = [("insert/start/pal/77", 1.0, "unchanged", 0.0, None, (0.99, 1.01), 0.0001),
                ("insert/start/vector/77", 1.0, "unchanged", 0.0, None, (0.99, 1.01), 0.0004)]
        self.write("ab_copy_10x3", ab_result_of(rows, digests=("a", "a"), seeds=self.ONE_BUILD, processes=10,
                                                repetitions=3, budget=0.0))
        self.write("ab_copy_24x1", ab_result_of(self.SAME, digests=("a", "a"), seeds=self.ONE_BUILD, processes=24))
        # The one-round run's process variances 0.9, 1, 0.7 and 0.5: the
        # median of their roots (0.837 + 0.949) / 2. The other's processes
        # 1 and 1, rounds 0.0001 and 0.0004: roots 1 and (0.01 + 0.02) / 2.
        self.assertEqual(rows_of(micro_tables.ab_splits_table(self.data())), [
            ["a byte copy, 24 × 1", "4", "89.3 %", "– (in the processes')"],
            ["a byte copy, 10 × 3, one stage", "2", "100.0 %", "1.5 %"]])

    def test_every_case_of_the_run_the_docs_list(self):
        self.write("ab_nop1_pal", ab_result_of([("insert/start/pal/77", 1.012, "unchanged", None, None,
                                                 (1.006, 1.018))], seeds=self.ONE_BUILD))
        self.assertEqual(rows_of(micro_tables.ab_cases_table(self.data())),
                         [["one `nop` in each link loop", "`insert/start/pal/77`", "+1.2 %", "[+0.6, +1.8]",
                           "unchanged"]])

    def test_a_copy_of_other_bytes_and_a_run_of_no_known_name_are_refused(self):
        self.write("ab_copy", ab_result_of(self.SAME, digests=("a", "b")))
        with self.assertRaisesRegex(reader.ReadError, "ab_copy.json: said to be of a byte copy, but its two sides differ"):
            micro_tables.ab_runs_table(self.data(), micro_tables.AB_LAYOUTS)
        with self.assertRaisesRegex(reader.ReadError, "of the runs of settings"):
            micro_tables.ab_runs_table(self.data(), micro_tables.AB_SETTINGS)
        self.write("ab_other", ab_result_of(self.SAME))
        with self.assertRaisesRegex(reader.ReadError, "ab_other.json: not a run the ab tables know"):
            self.data()

    def test_a_marked_table_is_headed_by_its_own_runs(self):
        text = "<!-- micro_tables: ab-moves -->\n<!-- /micro_tables: ab-moves -->\n"
        filled = micro_tables.fill_markers(text, self.data())
        self.assertTrue(filled.startswith(text.split("\n")[0] + "\n\n*Measured by `tools/results ab`"), filled)
        self.assertNotIn("*Measured on", filled)


class Decision(unittest.TestCase):
    def test_each_run_counts_its_unclear_cells_and_each_pair_its_contradictions(self):
        def case(order, vector, listed):  # each container's ratio to the PAL in the three processes
            name = f"ratio/insert/{order}/77"
            _, fields = reader.parse_case_name(name)
            metric = lambda values: reader.Metric(samples=list(values), processes=[0, 1, 2])
            return name, reader.Case(name=name, kind="ratio", **fields, metrics={
                "pal_over_pal": metric([1.0] * 3), "vector_over_pal": metric(vector), "list_over_pal": metric(listed),
                **{f"{c}_ns_per_op": metric([100.0] * 3) for c in ("pal", "vector", "list")}})

        context = {reader.PROCESSES_KEY: [{}, {}, {}],
                   reader.RUN_KEY: {"start": {"other_cpus_busy_mean": 0.1}, "end": {"other_cpus_busy_mean": 0.3}}}
        clear_vector, clear_list = ([0.50, 0.51, 0.49], [1.5, 1.52, 1.48]), ([1.5, 1.52, 1.48], [0.50, 0.51, 0.49])
        tie = ([0.99, 1.01, 0.98], [1.0, 0.99, 1.02])  # the vector within 2 % of the PAL
        first = dict([case("start", *clear_vector), case("rand", *tie), case("end", *clear_list),
                      case("mid", *clear_list)])
        second = dict([case("start", *clear_vector), case("rand", *clear_list), case("end", *clear_vector),
                       case("mid", *tie)])
        data = {"runs": {"decision": [reader.Run(Path("micro_decision.json"), context, c, ["pal", "vector", "list"], [])
                                      for c in (first, second)]},
                "paths": {"decision": [Path("micro_decision.json"), Path("micro_decision_run2.json")]},
                "containers": ["pal", "vector", "list"], "floors": []}
        data["roles"] = reader.roles(data["runs"]["decision"])
        text = micro_tables.decision_table(data)
        self.assertEqual(rows_of(text), [["`micro_decision.json`", "2,283", "3", "10 % / 30 %", "4", "1 (25 %)"],
                                         ["`micro_decision_run2.json`", "2,283", "3", "10 % / 30 %", "4", "1 (25 %)"]])
        # Start: vector in both. Random and mid: a near tie's leader against
        # the list called clear in the other run, which is no contradiction
        # either way round. End: the list clear in one run, the vector in
        # the other.
        self.assertIn("`micro_decision`, runs 1 and 2: the same leader in 1 of 4 cells; a different container called "
                      "clear in 1.", text)
        with self.assertRaisesRegex(reader.ReadError, "micro_decision.json"):
            micro_tables.decision_table(dict(data, runs={"decision": []}))


class TradeOffs(unittest.TestCase):
    def test_each_family_and_memory_per_payload_and_container_the_least_in_bold(self):
        from test_results_compare import TIGHT, report, scaled

        def traverse(ns, held):
            return {"ns_per_op": scaled(TIGHT, ns / 100), "bytes_per_element": [held] * 5}

        life = report({"insert/rand/pal/77": TIGHT, "insert/rand/vector/77": scaled(TIGHT, 1.6),
                       "insert/rand/floor_links/77": scaled(TIGHT, 0.9),  # a floor is no container to adopt
                       "traverse/full/pal/77": traverse(0.9, 876.05), "traverse/full/vector/77": traverse(0.7, 138.2),
                       "traverse/half/pal/77": traverse(1.0, 1752.8), "traverse/half/vector/77": traverse(1.1, 276.0),
                       "access/rand/pal/77": scaled(TIGHT, 0.012),
                       "insert/rand/pal/870": TIGHT, "insert/rand/vector/870": scaled(TIGHT, 15)})
        second = json.loads(json.dumps(life))
        for row in second["benchmarks"]:
            if row["name"].startswith("insert/rand/vector/77/"):
                row["ns_per_op"] *= 1.1
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            shutil.copy(TESTDATA / "micro_tiny.json", folder / "micro_batches.json")
            (folder / "micro_life.json").write_text(json.dumps(life))
            (folder / "micro_life_run2.json").write_text(json.dumps(second))
            data = micro_tables.load_all(folder)
        markdown = micro_tables.tradeoffs_table(data)
        header = markdown.splitlines()[0]
        self.assertEqual([h.strip() for h in header.strip("|").split("|")], [
            "payload", "container", "insert at random positions, ns", "traverse full, ns", "traverse half, ns",
            "access at random positions, ns", "bytes per element (traverse full)"])
        self.assertEqual(rows_of(markdown), [
            ["77", "PAL", "**100**", "0.900", "**1.00**", "**1.20**", "876.0"],
            ["77", "vector", "160–176", "**0.700**", "1.10", "–", "**138.2**"],
            ["870", "PAL", "**100**", "–", "–", "–", "–"],
            ["870", "vector", "1,500", "–", "–", "–", "–"]])
        with self.assertRaisesRegex(reader.ReadError, "needs micro_life.json"):
            micro_tables.tradeoffs_table(self.data_without_life())

    def test_the_count_table_gives_the_winner_by_record_size_and_count(self):
        # Known answers: at the start the list leads at 256, the deque from
        # 2,283 on, and at 870 bytes and 20,000 the PAL cannot hold the count;
        # at random positions the PAL wins wherever it runs, but by no clear
        # margin over the deque at 870 bytes and 256 elements, and the vector
        # where the PAL cannot run. Two runs at 20,000 pooled.
        def cells(n):
            out = {}
            for size, capacity in ((77, 23809), (870, 2283)):
                fits = n <= capacity
                out[("insert", "start", size, n)] = {
                    "pal": 60.0 * n / 256 if fits else holds(capacity), "vector": 9000.0 if n < 20000 else projects(1e5),
                    "list": 40.0, "deque": 25.0 if n > 256 else 50.0}
                out[("insert", "rand", size, n)] = {
                    "pal": 30.0 if fits else holds(capacity), "vector": 90.0, "list": 300.0,
                    "deque": 30.45 if (size, n) == (870, 256) else 95.0}
            return out
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            shutil.copy(TESTDATA / "micro_tiny.json", folder / "micro_batches.json")
            for name, n in (("micro_decision.json", 2283), ("micro_decision_n256.json", 256),
                            ("micro_decision_n20000.json", 20000), ("micro_decision_n20000_run2.json", 20000)):
                (folder / name).write_text(json.dumps(synthetic_runs.decision_run(cells(n), processes=4)))
            data = micro_tables.load_all(folder)
        self.assertEqual([p.name for p in data["paths"]["decision_n20000"]],
                         ["micro_decision_n20000.json", "micro_decision_n20000_run2.json"])
        markdown = micro_tables.count_winners_table(data)
        start, rand = markdown.split("**insert at random positions**")
        self.assertIn("| bytes | 256 elements | 2,283 elements | 20,000 elements |\n|---:|---:|---:|---:|\n", start)
        self.assertEqual(rows_of(start), [["77", "list", "deque", "deque"], ["870", "list", "deque", "deque†"]])
        self.assertEqual(rows_of(rand), [["77", "PAL", "PAL", "PAL"], ["870", "PAL?", "PAL", "vector†"]])
        # The decision table holds every run, its count, and the pairs of each command.
        decision = micro_tables.decision_table(data)
        self.assertEqual([row[:2] for row in rows_of(decision)], [
            ["`micro_decision.json`", "2,283"], ["`micro_decision_n20000.json`", "20,000"],
            ["`micro_decision_n20000_run2.json`", "20,000"], ["`micro_decision_n256.json`", "256"]])
        self.assertIn("`micro_decision_n20000`, runs 1 and 2: the same leader in 4 of 4 cells; a different "
                      "container called clear in 0.", decision)

    def test_the_projections_table_compares_each_projected_batch_with_the_one_timed(self):
        # At 20,000 elements every batch of 1,000 ns an operation lasts 20 ms:
        # the list was projected at half its time, the vector at 1.2 times,
        # the deque as it was; the end's batches, 2 ms, are left out.
        cells = {("insert", "rand", 77, 20000): {"pal": 1000.0, "vector": 3000.0, "list": 2000.0, "deque": 1500.0},
                 ("insert", "end", 77, 20000): {"pal": 100.0, "vector": 100.0, "list": 100.0, "deque": 100.0}}
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp)
            shutil.copy(TESTDATA / "micro_tiny.json", folder / "micro_batches.json")
            (folder / "micro_decision_n20000.json").write_text(json.dumps(synthetic_runs.decision_run(
                cells, processes=3, projection={"list": 0.5, "vector": 1.2})))
            data = micro_tables.load_all(folder)
        self.assertEqual(rows_of(micro_tables.projections_table(data)), [
            ["`micro_decision_n20000.json`", "12", "1.0", "0.50 (list in ratio/insert/rand/77/n:20000)",
             "1.2 (vector in ratio/insert/rand/77/n:20000)"]])

    def data_without_life(self):
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(TESTDATA / "micro_tiny.json", Path(tmp) / "micro_batches.json")
            return micro_tables.load_all(tmp)


if __name__ == "__main__":
    unittest.main()

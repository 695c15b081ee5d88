"""Runs palbench_micro on a few 77-byte cases and checks its JSON report: every
container, floor and counter is there, the counters equal values worked out
by hand, the time per operation agrees with the time per batch, the ratio
family holds every container's time and ratio to the PAL, and a run whose
iterations the harness planned keeps the plain names.

Usage: check_micro_json.py EXE CONTAINERS OPTIMISED
  CONTAINERS  the containers the build compares, separated by ';'
  OPTIMISED   1 when the build is optimised, else 0
"""

import ctypes
import json
import math
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

EXE, CONTAINERS, OPTIMISED = sys.argv[1], sys.argv[2].split(";"), sys.argv[3] == "1"
N = 2283
RECORD = 77
COUNTER = {
    "pal": "refs_moved",
    "stable_vector": "refs_moved",
    "floor_links": "refs_moved",
    "floor_links_oneway": "refs_moved",
    "vector": "bytes_moved",
    "deque": "bytes_moved",
    "devector": "bytes_moved",
    "floor_memmove": "bytes_moved",
    "list": "nodes_stepped",
    "static_vector": "bytes_moved",
    "pmr_list": "nodes_stepped",
    "index_vector": "refs_moved",
}
FLOORS = ["floor_links", "floor_links_oneway", "floor_memmove"]


def run(*flags, min_time=("--benchmark_min_time=0.01",)):
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "micro.json"
        subprocess.run(
            [EXE, *min_time, f"--benchmark_out={out}", "--benchmark_out_format=json", *flags],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        return json.loads(out.read_text())


def case(name):
    return name.removesuffix("/manual_time")


def triangle(n):
    """Elements behind index 0, summed over n operations at the start."""
    return n * (n - 1) // 2


def rand_shifted(n):
    """Elements behind each random insertion of a batch of n, drawn as the
    batch draws: the C library's rand() after srand(1), no draw at size 0."""
    libc = ctypes.CDLL(None)
    libc.srand(1)
    return sum(i - libc.rand() % i for i in range(1, n))


class MicroReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        report = run("--benchmark_filter=^(insert|delete)/(start|rand|end)/[a-z_]+/77/|^sweep/insert_(start|rand)/[a-z_]+/77/n:64/"
                     "|^ratio/(insert|delete)/(start|rand|end)/77/")
        cls.context = report["context"]
        cls.rows = {case(b["name"]): b for b in report["benchmarks"] if not b["name"].startswith("ratio/")}
        cls.ratios = {case(b["name"]): b for b in report["benchmarks"] if b["name"].startswith("ratio/")}
        repeated = run("--benchmark_filter=^sweep/insert_start/pal/77/n:64/|^ratio/insert/end/77/", "--benchmark_repetitions=3")
        cls.aggregates = {(case(b["run_name"]), b["aggregate_name"]): b for b in repeated["benchmarks"]
                          if b["run_type"] == "aggregate"}
        # No minimum time given: the harness plans the iterations. The filter
        # reaches past the case name, as Google Benchmark's own filters may.
        cls.planned = run("--benchmark_filter=^insert/end/(pal|pmr_list)/77/manual_time$", min_time=())

    def counter(self, name):
        container = name.split("/")[2]  # op/order/container/... or sweep/op_order/container/...
        return self.rows[name][COUNTER[container]]

    def test_every_container_and_floor_reports_time_and_its_counter(self):
        self.assertLessEqual({"pal", "vector", "list", "deque"}, set(CONTAINERS))
        for op in ["insert", "delete"]:
            for order in ["start", "rand", "end"]:
                for container in CONTAINERS + FLOORS:
                    name = f"{op}/{order}/{container}/{RECORD}"
                    with self.subTest(name):
                        self.assertIn(name, self.rows)
                        row = self.rows[name]
                        self.assertIn("ns_per_op", row)
                        self.assertIn(COUNTER[container], row)
                        others = set(COUNTER.values()) - {COUNTER[container]}
                        self.assertFalse(others & row.keys(), "a counter of another layout")
        for order in ["start", "rand"]:
            for container in CONTAINERS:
                self.assertIn(f"sweep/insert_{order}/{container}/{RECORD}/n:64", self.rows)

    def test_counters_equal_the_values_worked_out_by_hand(self):
        def at_start(prefix, suffix, n):
            # Every operation has all the other elements behind it; a
            # double-ended array and the list touch only the front.
            behind = triangle(n)
            each = {"pal": behind, "stable_vector": behind, "index_vector": behind, "vector": behind * RECORD,
                    "static_vector": behind * RECORD, "deque": 0, "devector": 0, "list": 0, "pmr_list": 0}
            return {f"{prefix}{c}/{RECORD}{suffix}": v for c, v in each.items() if c in CONTAINERS}

        self.assertEqual(triangle(N), 2_604_903)
        self.assertEqual(triangle(64), 2016)
        expected = at_start("insert/start/", "", N) | at_start("delete/start/", "", N)
        expected |= at_start("sweep/insert_start/", "/n:64", 64)
        expected |= {f"{op}/end/{c}/{RECORD}": 0 for op in ["insert", "delete"] for c in CONTAINERS}
        behind = rand_shifted(64)
        shifted = {"pal": behind, "vector": behind * RECORD, "index_vector": behind, "static_vector": behind * RECORD}
        expected |= {f"sweep/insert_rand/{c}/{RECORD}/n:64": v for c, v in shifted.items() if c in CONTAINERS}
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(self.counter(name), value)

    def test_random_positions_are_the_same_in_every_case(self):
        for op in ["insert", "delete"]:
            with self.subTest(op):
                links = self.counter(f"{op}/rand/pal/{RECORD}")
                self.assertGreater(links, 0)
                self.assertEqual(self.counter(f"{op}/rand/floor_links/{RECORD}"), links)
                self.assertEqual(self.counter(f"{op}/rand/floor_links_oneway/{RECORD}"), links)
                self.assertEqual(self.counter(f"{op}/rand/vector/{RECORD}"), links * RECORD)
                self.assertEqual(self.counter(f"{op}/rand/floor_memmove/{RECORD}"), links * RECORD)
                self.assertEqual(self.counter(f"{op}/rand/index_vector/{RECORD}"), links)
                if "stable_vector" in CONTAINERS:
                    self.assertEqual(self.counter(f"{op}/rand/stable_vector/{RECORD}"), links)
                if "static_vector" in CONTAINERS:
                    self.assertEqual(self.counter(f"{op}/rand/static_vector/{RECORD}"), links * RECORD)
                # Both lists walk to the same places.
                self.assertEqual(self.counter(f"{op}/rand/pmr_list/{RECORD}"), self.counter(f"{op}/rand/list/{RECORD}"))
                # The deque moves the part nearer an end: never more than the vector.
                self.assertGreater(self.counter(f"{op}/rand/deque/{RECORD}"), 0)
                self.assertLess(self.counter(f"{op}/rand/deque/{RECORD}"), links * RECORD)
                self.assertGreater(self.counter(f"{op}/rand/list/{RECORD}"), 0)

    def test_time_per_operation_is_the_batch_time_spread_over_its_operations(self):
        for name, row in self.rows.items():
            with self.subTest(name):
                self.assertEqual(row["time_unit"], "us")
                n = int(name.rsplit("n:", 1)[1]) if "/n:" in name else N
                self.assertGreater(row["real_time"], 0)
                self.assertTrue(math.isclose(row["ns_per_op"] * n, row["real_time"] * 1000, rel_tol=1e-6))

    def test_repetitions_give_median_and_cv_of_every_counter(self):
        sweep = f"sweep/insert_start/pal/{RECORD}/n:64"
        for aggregate in ["mean", "median", "stddev", "cv"]:
            with self.subTest(aggregate):
                self.assertIn("ns_per_op", self.aggregates[sweep, aggregate])
                self.assertIn("vector_over_pal", self.aggregates[f"ratio/insert/end/{RECORD}", aggregate])
        self.assertEqual(self.aggregates[sweep, "median"]["refs_moved"], triangle(64))
        self.assertEqual(self.aggregates[sweep, "cv"]["refs_moved"], 0)
        # The ratios' spread across repetitions; the PAL's to itself has none.
        self.assertEqual(self.aggregates[f"ratio/insert/end/{RECORD}", "cv"]["pal_over_pal"], 0)
        self.assertEqual(self.aggregates[f"ratio/insert/end/{RECORD}", "mean"]["pal_over_pal"], 1)

    def test_ratio_family_gives_every_container_its_time_and_ratio_to_the_pal(self):
        self.assertEqual(len(self.ratios), 6)
        for op in ["insert", "delete"]:
            for order in ["start", "rand", "end"]:
                name = f"ratio/{op}/{order}/{RECORD}"
                with self.subTest(name):
                    row = self.ratios[name]
                    self.assertEqual(row["pal_over_pal"], 1.0)
                    pal = row["pal_ns_per_op"]
                    self.assertGreater(pal, 0)
                    for container in CONTAINERS + FLOORS:
                        ns, ratio = row[f"{container}_ns_per_op"], row[f"{container}_over_pal"]
                        self.assertTrue(math.isclose(ratio, ns / pal, rel_tol=1e-9), container)
                    # The counters of one layout's cost belong to the single cases.
                    self.assertFalse(set(COUNTER.values()) & row.keys())

    def test_a_planned_run_keeps_the_plain_names(self):
        names = [b["name"] for b in self.planned["benchmarks"]]
        self.assertEqual(names, [f"insert/end/pal/{RECORD}/manual_time", f"insert/end/pmr_list/{RECORD}/manual_time"])
        self.assertTrue(self.planned["context"]["palbench_micro_iterations"].startswith("planned"))
        self.assertTrue(self.context["palbench_micro_iterations"].startswith("Google Benchmark"))
        for row in self.planned["benchmarks"]:
            with self.subTest(row["name"]):
                self.assertGreaterEqual(row["iterations"], 1)
                self.assertEqual(row["refs_moved" if "pal/" in row["name"] else "nodes_stepped"], 0)

    def test_the_report_says_whether_the_build_is_optimised(self):
        self.assertEqual(self.context["palbench_micro_build"] == "optimised", OPTIMISED)

    def test_the_report_names_the_machine(self):
        for key in ["cpu_model", "cpus_allowed", "compiler_version"]:
            with self.subTest(key):
                self.assertTrue(self.context[key])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

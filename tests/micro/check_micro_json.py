"""Runs palbench_micro on a few 77-byte cases and checks its JSON report: every
container, floor and counter is there, the counters equal values worked out
by hand, and the time per operation agrees with the time per batch.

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
    "vector": "bytes_moved",
    "deque": "bytes_moved",
    "devector": "bytes_moved",
    "floor_memmove": "bytes_moved",
    "list": "nodes_stepped",
}
FLOORS = ["floor_links", "floor_memmove"]


def run(*flags):
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "micro.json"
        subprocess.run(
            [EXE, "--benchmark_min_time=0.01", f"--benchmark_out={out}", "--benchmark_out_format=json", *flags],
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
        report = run("--benchmark_filter=^(insert|delete)/(start|rand|end)/[a-z_]+/77/|^sweep/insert_(start|rand)/[a-z_]+/77/n:64/")
        cls.context = report["context"]
        cls.rows = {case(b["name"]): b for b in report["benchmarks"]}
        repeated = run("--benchmark_filter=^sweep/insert_start/pal/77/n:64/", "--benchmark_repetitions=3")
        cls.aggregates = {b.get("aggregate_name"): b for b in repeated["benchmarks"] if b["run_type"] == "aggregate"}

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
            each = {"pal": behind, "stable_vector": behind, "vector": behind * RECORD, "deque": 0, "devector": 0, "list": 0}
            return {f"{prefix}{c}/{RECORD}{suffix}": v for c, v in each.items() if c in CONTAINERS}

        self.assertEqual(triangle(N), 2_604_903)
        self.assertEqual(triangle(64), 2016)
        expected = at_start("insert/start/", "", N) | at_start("delete/start/", "", N)
        expected |= at_start("sweep/insert_start/", "/n:64", 64)
        expected |= {f"{op}/end/{c}/{RECORD}": 0 for op in ["insert", "delete"] for c in CONTAINERS}
        behind = rand_shifted(64)
        expected[f"sweep/insert_rand/pal/{RECORD}/n:64"] = behind
        expected[f"sweep/insert_rand/vector/{RECORD}/n:64"] = behind * RECORD
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(self.counter(name), value)

    def test_random_positions_are_the_same_in_every_case(self):
        for op in ["insert", "delete"]:
            with self.subTest(op):
                links = self.counter(f"{op}/rand/pal/{RECORD}")
                self.assertGreater(links, 0)
                self.assertEqual(self.counter(f"{op}/rand/floor_links/{RECORD}"), links)
                self.assertEqual(self.counter(f"{op}/rand/vector/{RECORD}"), links * RECORD)
                self.assertEqual(self.counter(f"{op}/rand/floor_memmove/{RECORD}"), links * RECORD)
                if "stable_vector" in CONTAINERS:
                    self.assertEqual(self.counter(f"{op}/rand/stable_vector/{RECORD}"), links)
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
        for aggregate in ["mean", "median", "stddev", "cv"]:
            with self.subTest(aggregate):
                self.assertIn(aggregate, self.aggregates)
                self.assertIn("ns_per_op", self.aggregates[aggregate])
        self.assertEqual(self.aggregates["median"]["refs_moved"], triangle(64))
        self.assertEqual(self.aggregates["cv"]["refs_moved"], 0)

    def test_the_report_says_whether_the_build_is_optimised(self):
        self.assertEqual(self.context["palbench_micro_build"] == "optimised", OPTIMISED)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

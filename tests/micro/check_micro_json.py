"""Runs palbench_micro on a few 77-byte cases and checks its JSON report: every
container, floor and counter is there, the counters equal values worked out
by hand, the time per operation agrees with the time per batch, the ratio
family holds every container's time and ratio to the PAL, at other element
counts too, leaving out and saying so what cannot hold the count or would
move too much, and a run whose
iterations the harness planned keeps the plain names; the traversal, access
and mix cases of every container, what each traversed container holds, and
the list's walks to the positions drawn. Then its command line
and outputs: every output format for a filter that takes in cases with
different counters, exactly N batches with --palbench_batches, and one line
and status 2 for a value it cannot use or an output it cannot write. Then
its report file, written whole or not at all.

Usage: check_micro_json.py EXE OPTIMISED [EXTRA_SIZES]
  OPTIMISED     1 when the build is optimised, else 0
  EXTRA_SIZES   the record sizes the build adds (PALBENCH_MICRO_EXTRA_SIZES),
                comma-separated
The containers and floors, their roles and counters, and the orders the
floors run in are the ones the report's context names.
"""

import csv
import ctypes
import io
import json
import math
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

EXE, OPTIMISED = sys.argv[1], sys.argv[2] == "1"
EXTRA_SIZES = [int(s) for s in (sys.argv[3] if len(sys.argv) > 3 else "").replace(";", ",").split(",") if s]
N = 2283
RECORD = 77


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


def list_steps(op, n):
    """Nodes a list walks for a random batch of n, drawn as the batch draws:
    an insertion into i elements walks rand() % (i + 1) nodes, a deletion
    from c elements rand() % c."""
    libc = ctypes.CDLL(None)
    libc.srand(1)
    sizes = range(n) if op == "insert" else range(n, 0, -1)
    return sum(libc.rand() % (size + 1 if op == "insert" else size) for size in sizes)


def rand_shifted(n):
    """Elements behind each random insertion of a batch of n, drawn as the
    batch draws: the C library's rand() after srand(1), no draw at size 0."""
    libc = ctypes.CDLL(None)
    libc.srand(1)
    return sum(i - libc.rand() % i for i in range(1, n))


# The containers and floors of this build, as its report names them.
_CONTEXT = run("--benchmark_filter=^insert/end/pal/77$", "--palbench_batches=1", min_time=())["context"]
CONTAINERS = _CONTEXT["palbench_micro_containers"].split(",")
FLOORS = _CONTEXT["palbench_micro_floors"].split(",")
# What each container's and floor's batch moves, by the counter that counts it.
COUNTER = json.loads(_CONTEXT["palbench_micro_counters"])["moved"]
_FLOOR_ORDERS = json.loads(_CONTEXT["palbench_micro_families"])["batch"]["floor_order"]
# The largest element count it takes: the most any of its PALs holds.
MOST_COUNT = max(json.loads(_CONTEXT["palbench_micro_layout"])["capacity"].values())


def floors_at(order):
    """The floors that run in an order, as the report says (the end has none,
    where nothing moves)."""
    return FLOORS if order in _FLOOR_ORDERS else []


class MicroReport(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        report = run("--benchmark_filter=^(insert|delete)/(start|rand|end)/[a-z_]+/77/|^ratio/(insert|delete)/(start|rand|end)/77/")
        cls.context = report["context"]
        cls.rows = {case(b["name"]): b for b in report["benchmarks"] if not b["name"].startswith("ratio/")}
        cls.ratios = {case(b["name"]): b for b in report["benchmarks"] if b["name"].startswith("ratio/")}
        # One round: each ratio is that round's, the entry's batch over the PAL's.
        one_round = run("--benchmark_filter=^ratio/(insert|delete)/(start|end)/77/", "--palbench_batches=1", min_time=())
        cls.one_round = {case(b["name"]): b for b in one_round["benchmarks"]}
        repeated = run("--benchmark_filter=^insert/start/pal/77/|^ratio/insert/end/77/", "--benchmark_repetitions=3")
        cls.aggregates = {(case(b["run_name"]), b["aggregate_name"]): b for b in repeated["benchmarks"]
                          if b["run_type"] == "aggregate"}
        # The ratio family at 64 elements: what each entry's batch moves.
        at64 = run("--benchmark_filter=^ratio/insert/(start|rand)/77/", "--palbench_count=64", "--palbench_batches=1",
                   min_time=())
        cls.at64 = {case(b["name"]): b for b in at64["benchmarks"]}
        # No minimum time given: the harness plans the iterations. The filter
        # reaches past the case name, as Google Benchmark's own filters may.
        cls.planned = run("--benchmark_filter=^insert/end/(pal|pmr_list)/77/manual_time$", min_time=())

    def counter(self, name):
        container = name.split("/")[2]  # op/order/container/...
        return self.rows[name][COUNTER[container]]

    def test_every_container_and_floor_reports_time_and_its_counter(self):
        self.assertLessEqual({"pal", "vector", "list", "deque"}, set(CONTAINERS))
        self.assertEqual(set(COUNTER), set(CONTAINERS + FLOORS))
        self.assertEqual(set(COUNTER.values()), {"refs_moved", "bytes_moved", "nodes_stepped"})
        self.assertEqual(floors_at("end"), [])
        for op in ["insert", "delete"]:
            for order in ["start", "rand", "end"]:
                for container in CONTAINERS + floors_at(order):
                    name = f"{op}/{order}/{container}/{RECORD}"
                    with self.subTest(name):
                        self.assertIn(name, self.rows)
                        row = self.rows[name]
                        self.assertIn("ns_per_op", row)
                        self.assertIn(COUNTER[container], row)
                        others = set(COUNTER.values()) - {COUNTER[container]}
                        self.assertFalse(others & row.keys(), "a counter of another layout")

    def test_counters_equal_the_values_worked_out_by_hand(self):
        def at_start(prefix, suffix, n):
            # Every operation has all the other elements behind it; a
            # double-ended array and the list touch only the front.
            behind = triangle(n)
            each = {"pal": behind, "stable_vector": behind, "index_vector": behind, "vector": behind * RECORD,
                    "static_vector": behind * RECORD, "deque": 0, "devector": 0, "index_devector": 0, "list": 0,
                    "pmr_list": 0}
            return {f"{prefix}{c}/{RECORD}{suffix}": v for c, v in each.items() if c in CONTAINERS}

        self.assertEqual(triangle(N), 2_604_903)
        self.assertEqual(triangle(64), 2016)
        expected = at_start("insert/start/", "", N) | at_start("delete/start/", "", N)
        expected |= {f"{op}/end/{c}/{RECORD}": 0 for op in ["insert", "delete"] for c in CONTAINERS}
        for name, value in expected.items():
            with self.subTest(name):
                self.assertEqual(self.counter(name), value)
        # The ratio family at 64 elements gives each entry's moves by its own counter.
        behind, front = rand_shifted(64), triangle(64)
        moves = {"start": {"pal": front, "vector": front * RECORD, "list": 0, "deque": 0, "pmr_list": 0,
                           "floor_links": front, "floor_memmove": front * RECORD},
                 "rand": {"pal": behind, "vector": behind * RECORD, "index_vector": behind,
                          "static_vector": behind * RECORD, "floor_links": behind, "floor_memmove": behind * RECORD,
                          "list": list_steps("insert", 64), "pmr_list": list_steps("insert", 64)}}
        for order, values in moves.items():
            row = self.at64[f"ratio/insert/{order}/{RECORD}/n:64"]
            for entry, value in values.items():
                if entry in CONTAINERS + FLOORS:
                    with self.subTest(order=order, entry=entry):
                        self.assertEqual(row[f"{entry}_{COUNTER[entry]}"], value)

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
                # Both lists walk to the places the seed gives.
                self.assertEqual(self.counter(f"{op}/rand/list/{RECORD}"), list_steps(op, N))
                self.assertEqual(self.counter(f"{op}/rand/pmr_list/{RECORD}"), list_steps(op, N))
                # The deque moves the part nearer an end: never more than the vector.
                nearer = self.counter(f"{op}/rand/deque/{RECORD}")
                self.assertGreater(nearer, 0)
                self.assertLess(nearer, links * RECORD)
                # The double-ended arrays move the same part, of records or of slot numbers.
                if "devector" in CONTAINERS:
                    self.assertEqual(self.counter(f"{op}/rand/devector/{RECORD}"), nearer)
                    self.assertEqual(self.counter(f"{op}/rand/index_devector/{RECORD}") * RECORD, nearer)
                self.assertGreater(self.counter(f"{op}/rand/list/{RECORD}"), 0)

    def test_the_list_holds_every_case_of_the_families(self):
        listed = subprocess.run([EXE, "--benchmark_list_tests"], check=True, capture_output=True, text=True).stdout.split()
        axis = subprocess.run([EXE, "--benchmark_list_tests", "--palbench_count=axis"], check=True, capture_output=True,
                              text=True).stdout.split()
        capacity = int(json.loads(_CONTEXT["palbench_micro_layout"])["capacity"][str(RECORD)])
        for op in ["insert", "delete"]:
            for order in ["start", "rand", "end"]:
                with self.subTest(op=op, order=order):
                    # 64 doubling below the capacity, the workloads' 2,283 by its plain name, and the capacity last
                    counts = [int(name.rsplit("n:", 1)[1].removesuffix("/manual_time")) if "/n:" in name else N
                              for name in axis if name.startswith(f"ratio/{op}/{order}/{RECORD}/")]
                    self.assertEqual(counts, [64, 128, 256, 512, 1024, 2048, N, 4096, 8192, 16384, capacity])
                    self.assertFalse([name for name in listed if "/n:" in name], "only 2,283 unless told")
        for op in ["insert", "delete"]:
            for order in ["start", "rand", "end"]:
                self.assertIn(f"ratio/{op}/{order}/{RECORD}/manual_time", listed)
                for entry in CONTAINERS + floors_at(order):
                    self.assertIn(f"{op}/{order}/{entry}/{RECORD}/manual_time", listed)
                for floor in set(FLOORS) - set(floors_at(order)):
                    self.assertNotIn(f"{op}/{order}/{floor}/{RECORD}/manual_time", listed)

    def test_the_context_lists_the_containers_pal_first_and_the_floors(self):
        self.assertEqual(CONTAINERS[0], "pal")
        self.assertLessEqual({"vector", "list", "deque", "pmr_list", "index_vector"}, set(CONTAINERS))
        self.assertEqual(FLOORS, ["floor_links", "floor_links_oneway", "floor_memmove"])
        self.assertEqual(len(set(CONTAINERS + FLOORS)), len(CONTAINERS + FLOORS))
        # Each floor bounds the containers of its layout, and only containers of the list.
        bounds = dict(entry.split(":") for entry in _CONTEXT["palbench_micro_floor_bounds"].split(";"))
        self.assertEqual(list(bounds), FLOORS)
        self.assertEqual(bounds["floor_links"], "pal")
        self.assertEqual(bounds["floor_links_oneway"], "")
        self.assertLessEqual(set(bounds["floor_memmove"].split(",")), set(CONTAINERS))

    def test_time_per_operation_is_the_batch_time_spread_over_its_operations(self):
        for name, row in self.rows.items():
            with self.subTest(name):
                self.assertEqual(row["time_unit"], "us")
                n = int(name.rsplit("n:", 1)[1]) if "/n:" in name else N
                self.assertEqual(row["ops_per_batch"], n)
                self.assertGreater(row["real_time"], 0)
                self.assertTrue(math.isclose(row["ns_per_op"] * n, row["real_time"] * 1000, rel_tol=1e-6))

    def test_repetitions_give_median_and_cv_of_every_counter(self):
        single = f"insert/start/pal/{RECORD}"
        for aggregate in ["mean", "median", "stddev", "cv"]:
            with self.subTest(aggregate):
                self.assertIn("ns_per_op", self.aggregates[single, aggregate])
                self.assertIn("vector_over_pal", self.aggregates[f"ratio/insert/end/{RECORD}", aggregate])
        self.assertEqual(self.aggregates[single, "median"]["refs_moved"], triangle(N))
        self.assertEqual(self.aggregates[single, "cv"]["refs_moved"], 0)
        # The ratios' spread across repetitions; the PAL's to itself has none.
        self.assertEqual(self.aggregates[f"ratio/insert/end/{RECORD}", "cv"]["pal_over_pal"], 0)
        self.assertEqual(self.aggregates[f"ratio/insert/end/{RECORD}", "mean"]["pal_over_pal"], 1)

    def test_ratio_family_gives_every_container_its_time_and_ratio_to_the_pal(self):
        self.assertEqual(len(self.ratios), 6)
        self.assertEqual(sorted(self.one_round), sorted(f"ratio/{op}/{order}/{RECORD}" for op in ["insert", "delete"]
                                                       for order in ["start", "end"]))
        for op in ["insert", "delete"]:
            for order in ["start", "rand", "end"]:
                name = f"ratio/{op}/{order}/{RECORD}"
                with self.subTest(name):
                    row = self.ratios[name]
                    self.assertEqual(row["ops_per_batch"], N)
                    # At 2,283 every entry holds the batch. In an optimised
                    # build none goes over the budget either; a slow one (the
                    # debug build, the sanitizers', on a busy host) may put a
                    # quadratic batch past it, the PAL's too, and that entry
                    # is then projected, not timed. No PAL, no ratio to it.
                    entries = CONTAINERS + floors_at(order)
                    timed = [e for e in entries if f"{e}_ns_per_op" in row]
                    if OPTIMISED:
                        self.assertEqual(timed, entries)
                    for entry in set(entries) - set(timed):
                        self.assertGreater(row[f"{entry}_projected_ns_per_op"], 0, entry)
                        self.assertNotIn(f"{entry}_over_pal", row, entry)
                    if "pal" in timed:
                        self.assertEqual(row["pal_over_pal"], 1.0)
                    else:
                        self.assertFalse([k for k in row if k.endswith("_over_pal")])
                    for container in timed:
                        self.assertGreater(row[f"{container}_ns_per_op"], 0, container)
                        if "pal" in timed:
                            self.assertGreater(row[f"{container}_over_pal"], 0, container)
                    if name in self.one_round:
                        # One round: its time is the sum of its batches, each
                        # entry's the one batch it ran, ops_per_batch operations.
                        alone = self.one_round[name]
                        ran = [e for e in entries if f"{e}_ns_per_op" in alone]
                        for container in ran if "pal" in ran else []:  # no PAL, no ratio
                            ns, ratio = alone[f"{container}_ns_per_op"], alone[f"{container}_over_pal"]
                            self.assertTrue(math.isclose(ratio, ns / alone["pal_ns_per_op"], rel_tol=1e-9), container)
                        batches = sum(alone[f"{entry}_ns_per_op"] for entry in ran)
                        self.assertTrue(math.isclose(batches * alone["ops_per_batch"], alone["real_time"] * 1000,
                                                     rel_tol=1e-6), "a time per batch, not per operation")
                    for floor in set(FLOORS) - set(floors_at(order)):
                        self.assertNotIn(f"{floor}_ns_per_op", row)
                    # Each entry's moves come under its own name, not as a single case's counter.
                    self.assertFalse(set(COUNTER.values()) & row.keys())
                    for entry in CONTAINERS + floors_at(order):
                        self.assertIn(f"{entry}_{COUNTER[entry]}", row)
                    # Every entry, timed or not, carries what its batch projected.
                    self.assertFalse([k for k in row if k.endswith("_capacity")])
                    for entry in entries:
                        self.assertGreater(row[f"{entry}_projected_ns_per_op"], 0, entry)

    def test_a_count_past_a_capacity_or_the_budget_leaves_the_entry_out_and_says_why(self):
        # 12,000 records of 870 B: more than the PAL's arena holds (2,283),
        # and the containers that share its storage, and the pmr list's node
        # block; at the start the vector's batch would move 63 GB and is
        # projected, not timed, where the lists' batches take a millisecond
        # or so: out of the running.
        n, size = 12000, 870
        report = run(f"--benchmark_filter=^ratio/insert/start/{size}/", f"--palbench_count={n}", "--palbench_batches=1",
                     min_time=())
        [row] = report["benchmarks"]
        self.assertEqual(case(row["name"]), f"ratio/insert/start/{size}/n:{n}")
        self.assertEqual(row["ops_per_batch"], n)
        capacity = json.loads(report["context"]["palbench_micro_layout"])["capacity"][str(size)]
        held = {"pal", "static_vector", "index_vector", "index_devector", "floor_links", "floor_links_oneway"}
        for entry in held & set(CONTAINERS + FLOORS):
            with self.subTest(entry=entry):
                self.assertEqual(row[f"{entry}_capacity"], capacity)
                self.assertNotIn(f"{entry}_ns_per_op", row)
        self.assertLess(row["pmr_list_capacity"], n)
        self.assertLess(capacity, row["floor_memmove_capacity"], "a record takes less storage than a node")
        # No PAL, no ratio to it; the rest are timed, each with its moves.
        self.assertFalse([k for k in row if k.endswith("_over_pal")])
        self.assertEqual(row["vector_bytes_moved"], triangle(n) * size)
        self.assertNotIn("vector_ns_per_op", row)
        running = {e: row[f"{e}_ns_per_op"] for e in CONTAINERS + FLOORS if f"{e}_ns_per_op" in row}
        self.assertLessEqual({"list", "deque"}, set(running))
        self.assertGreater(row["vector_projected_ns_per_op"], max(running.values()))
        for entry in running:
            self.assertIn(f"{entry}_{COUNTER[entry]}", row)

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

    def test_the_report_names_the_word_size_the_executable_has(self):
        # An ELF file's fifth byte is its class: 1 for 32-bit, 2 for 64-bit.
        with open(EXE, "rb") as f:
            header = f.read(5)
        self.assertEqual(header[:4], b"\x7fELF")
        self.assertEqual(self.context["palbench_micro_word_bits"], {1: "32", 2: "64"}[header[4]])

    def test_the_report_names_the_machine(self):
        for key in ["cpu_model", "cpus_allowed", "compiler_version"]:
            with self.subTest(key):
                self.assertTrue(self.context[key])


def access_steps(n):
    """Nodes walked from the front to n positions of a full container of n,
    drawn as the access cases draw them: rand() % n after srand(1)."""
    libc = ctypes.CDLL(None)
    libc.srand(1)
    return sum(libc.rand() % n for _ in range(n))


# The shapes and mixes of this build, as its report names them, and the
# elements each shape leaves.
SHAPES = _CONTEXT["palbench_micro_shapes"].split(",")
MIXES = _CONTEXT["palbench_micro_mixes"].split(",")
SHAPE_ELEMENTS = {"full": N, "half": N // 2, "shuffled": N}
MEMORY = ["allocated_bytes", "object_bytes", "bytes_per_element"]
# Two pointers and a 77-byte record, padded to a pointer: 96 bytes at 64
# bits, 88 at 32.
POINTER = int(_CONTEXT["palbench_micro_word_bits"]) // 8
LIST_NODE = -(-(2 * POINTER + RECORD) // POINTER) * POINTER


class Vocabulary(unittest.TestCase):
    """The context's vocabulary: the names, counters and layout it publishes
    are the ones the harness uses, and the tools read each case by it as its
    name says."""

    FILTER = "--benchmark_filter=/(77|870)$"

    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
        from palbench_results import reader  # the standard library alone, until a median is asked for
        cls.reader = reader
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "micro.json"
            subprocess.run([EXE, "--palbench_batches=1", f"--benchmark_out={out}", "--benchmark_out_format=json",
                            cls.FILTER], check=True, stdout=subprocess.DEVNULL)
            cls.data = json.loads(out.read_text())
            cls.read = reader.read_report(out)
        cls.rows = {case(b["name"]): b for b in cls.data["benchmarks"]}
        context = cls.data["context"]
        cls.families = json.loads(context["palbench_micro_families"])
        cls.counters = json.loads(context["palbench_micro_counters"])
        cls.layout = json.loads(context["palbench_micro_layout"])

    def test_the_families_name_every_case_listed(self):
        families = self.families
        self.assertEqual(families["batch"]["container"], CONTAINERS)
        self.assertEqual(families["batch"]["floor"], FLOORS)
        self.assertEqual(families["batch"]["op"], ["insert", "delete"])
        self.assertEqual(families["batch"]["order"], ["start", "rand", "end"])
        self.assertEqual(families["traverse"]["order"], SHAPES)
        self.assertEqual(families["mix"]["order"], MIXES)
        self.assertEqual(families["ratio"]["entry"], CONTAINERS + FLOORS)
        self.assertEqual(families["batch"]["bytes"], [int(b) for b in _CONTEXT["palbench_micro_payloads"].split(",")])
        self.assertNotIn("sweep", families)
        self.assertEqual((families["ratio"]["count"], families["batch"]["count"]), (N, N))
        # Every name the harness lists, at every count of the axis, is one a
        # family's pattern makes from its published values (a count's n aside).
        made = set()
        for family in families.values():
            for op in family["op"]:
                for order in family["order"]:
                    for entry in family.get("container", [None]) + family.get("floor", []):
                        for size in family["bytes"]:
                            for pattern in (family["name"], family.get("count_name", family["name"])):
                                made.add(pattern.format(op=op, order=order, container=entry, bytes=size, n="N"))
        listed = subprocess.run([EXE, "--benchmark_list_tests", "--palbench_count=axis"], check=True,
                                capture_output=True, text=True).stdout
        self.assertIn("/n:", listed)
        unmade = [n for n in map(case, listed.split()) if n.split("/n:")[0] + ("/n:N" if "/n:" in n else "") not in made]
        self.assertEqual(unmade, [])

    def test_every_counter_reported_is_one_its_family_publishes(self):
        counters, families = self.counters, self.families
        for name, row in self.rows.items():
            head = name.split("/")[0]
            family = families[head if head in ("ratio", "traverse", "access", "mix") else "batch"]
            numbers = {k for k, v in row.items() if isinstance(v, float)} - {"real_time", "cpu_time"}
            if head == "ratio":
                running = [e for e in family["entry"] if counters["entry_time"].format(entry=e) in row]
                # The PAL runs in an optimised build, and first; where it does
                # not (a slow build past the budget), no entry has a ratio to it.
                if OPTIMISED:
                    self.assertEqual(running[0], "pal", name)
                ratios = ["entry_over_pal"] if running and running[0] == "pal" else []
                # An entry runs, or is out by its capacity or (in a slow build,
                # say under the sanitizers) by the budget: which one the row
                # shows, and it publishes that standing's counters alone.
                def published(entry, *kinds):
                    return {counters[p].format(entry=entry, moved=counters["moved"][entry]) for p in kinds}
                expected = set(family["counters"])
                for e in family["entry"]:
                    if e in running:
                        expected |= published(e, "entry_time", "entry_moved", "entry_projected", *ratios)
                    elif published(e, "entry_capacity") <= row.keys():
                        expected |= published(e, "entry_capacity")
                    elif published(e, "entry_projected") <= row.keys():
                        expected |= published(e, "entry_projected", "entry_moved")
                self.assertEqual(numbers, expected, name)
                self.assertLessEqual({counters[p] for p in ("entry_time", "entry_over_pal", "entry_capacity",
                                                            "entry_projected", "entry_moved")},
                                     set(family["entry_counters"]))
                continue
            self.assertLessEqual(numbers, set(family["counters"]), name)
            self.assertIn(counters["time"], row, name)
            if head not in ("traverse", "access", "mix"):
                self.assertIn(counters["moved"][name.split("/")[2]], row, name)

    def test_each_container_and_floor_has_a_role_the_tools_read(self):
        roles = self.read.roles
        self.assertEqual(list(roles.of), CONTAINERS + FLOORS)
        known = {self.reader.CONSOLE, self.reader.ADOPTABLE, self.reader.REFERENCE, self.reader.FLOOR}
        self.assertLessEqual({roles.role(name) for name in roles.of}, known)
        self.assertEqual(roles.console, ["pal", "vector", "list"])
        self.assertEqual(set(roles.reference), {"index_vector", "index_devector"} & set(CONTAINERS))
        self.assertNotIn("index_vector", roles.adoptable)
        self.assertIn("deque", roles.adoptable)
        self.assertEqual(roles.floor_of("pal"), "floor_links")
        self.assertEqual(roles.unbounding_floors("pal"), ["floor_links_oneway"])
        self.assertEqual(roles.layout_floors("vector"), ["floor_memmove"])

    def test_the_layout_is_the_pals_node_rule(self):
        layout = self.layout
        self.assertEqual((layout["arena_bytes"], layout["link_bytes"], layout["cache_line_bytes"]), (2_000_000, 4, 64))
        # Worked out by hand: the record rounded up to 4 bytes, then its link.
        self.assertEqual({k: layout["node_bytes"][k] for k in ("77", "435", "870")}, {"77": 84, "435": 440, "870": 876})
        self.assertEqual(layout["capacity"]["870"], N)
        self.assertEqual(layout["capacity"]["77"], 2_000_000 // 84)

    def test_the_tools_read_each_case_as_its_name_says(self):
        report = self.read
        # The harness writes the format version the tools read, so that they
        # take its vocabulary rather than guess by the keys present.
        self.assertEqual(self.reader.format_version(report.context), self.reader.FORMAT_VERSION)
        self.assertIsNot(report.vocabulary, self.reader.FALLBACK)
        self.assertEqual(report.containers, CONTAINERS)
        self.assertEqual(report.vocabulary.node_bytes(435), 440)
        ops = set()
        for name, got in report.cases.items():
            parts = name.split("/")
            if parts[0] == "ratio":
                n = int(parts[4].removeprefix("n:")) if len(parts) > 4 else N
                want = ("ratio", parts[1], parts[2], None, int(parts[3]), n)
            else:
                n = N if parts[0] in ("insert", "delete") else None
                want = ("batch", parts[0], parts[1], parts[2], int(parts[3]), n)
            self.assertEqual((got.kind, got.op, got.order, got.container, got.bytes, got.n), want, name)
            if got.kind != "ratio":
                self.assertIsNotNone(got.time(), name)
            elif OPTIMISED:
                self.assertIsNotNone(got.time("pal"), name)
            else:  # a slow build may put the PAL past the budget, not every entry
                self.assertTrue(any(got.time(e) is not None for e in CONTAINERS), name)
            ops.add(got.op)
        self.assertLessEqual({"insert", "delete", "traverse", "access", "mix"}, ops)
        listed = subprocess.run([EXE, "--benchmark_list_tests", self.FILTER], check=True, capture_output=True,
                                text=True).stdout.split()
        self.assertEqual(sorted(report.cases), sorted(map(case, listed)))


class MicroUses(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        report = run("--benchmark_filter=^(traverse|access|mix)/[a-z]+/[a-z_]+/77$", "--palbench_batches=2", min_time=())
        cls.rows = {case(b["name"]): b for b in report["benchmarks"]}

    def test_the_context_lists_the_shapes_mixes_and_record_sizes(self):
        self.assertEqual(SHAPES, list(SHAPE_ELEMENTS))
        self.assertEqual(MIXES, ["queue", "editor", "churn"])
        payloads = [int(b) for b in _CONTEXT["palbench_micro_payloads"].split(",")]
        # The workloads' sizes in increasing order, then those the build adds,
        # and the cases of exactly these sizes.
        own = payloads[:len(payloads) - len(EXTRA_SIZES)]
        self.assertEqual(payloads[len(own):], EXTRA_SIZES)
        self.assertTrue(own and own == sorted(set(own)), own)
        listed = subprocess.run([EXE, "--benchmark_list_tests"], check=True, capture_output=True, text=True).stdout
        sizes = {int(name.split("/")[3]) for name in listed.split() if name.startswith("traverse/full/pal/")}
        self.assertEqual(sizes, set(payloads))

    def test_every_container_has_each_case_timed_per_operation(self):
        names = [f"traverse/{shape}/{{}}/{RECORD}" for shape in SHAPES] + [f"access/rand/{{}}/{RECORD}"]
        names += [f"mix/{mix}/{{}}/{RECORD}" for mix in MIXES]
        self.assertEqual(len(self.rows), len(names) * len(CONTAINERS))
        for container in CONTAINERS:
            for name in (n.format(container) for n in names):
                with self.subTest(name):
                    row = self.rows[name]
                    shape = name.split("/")[1]
                    self.assertEqual(row["ops_per_batch"], SHAPE_ELEMENTS.get(shape, N))
                    self.assertGreater(row["real_time"], 0)
                    self.assertTrue(math.isclose(row["ns_per_op"] * row["ops_per_batch"], row["real_time"] * 1000,
                                                 rel_tol=1e-6))
                    self.assertEqual(name.startswith("traverse/"), set(MEMORY) <= row.keys())

    def test_a_traversed_container_says_what_it_holds_per_element(self):
        def held(shape, container):
            return self.rows[f"traverse/{shape}/{container}/{RECORD}"]

        for shape, elements in SHAPE_ELEMENTS.items():
            for container in CONTAINERS:
                with self.subTest(shape=shape, container=container):
                    row = held(shape, container)
                    self.assertTrue(math.isclose(row["bytes_per_element"],
                                                 (row["allocated_bytes"] + row["object_bytes"]) / elements))
            # The PAL's arena is in its object, whatever it holds.
            self.assertEqual(held(shape, "pal")["allocated_bytes"], 0)
            self.assertEqual(held(shape, "pal")["object_bytes"], 2_000_016)
            # 2,283 records grow a vector to 4,096 by doubling; erasing keeps them.
            self.assertEqual(held(shape, "vector")["allocated_bytes"], 4096 * RECORD)
            self.assertEqual(held(shape, "list")["allocated_bytes"], elements * LIST_NODE)
            # The pmr list's resource gives nothing back.
            self.assertEqual(held(shape, "pmr_list")["allocated_bytes"], N * LIST_NODE)

    def test_only_a_list_walks_to_a_position_and_it_walks_to_the_ones_drawn(self):
        steps = access_steps(N)
        for container in CONTAINERS:
            with self.subTest(container):
                row = self.rows[f"access/rand/{container}/{RECORD}"]
                if container in ("list", "pmr_list"):
                    self.assertEqual(row["nodes_stepped"], steps)
                else:
                    self.assertNotIn("nodes_stepped", row)


FILTER_TWO_LAYOUTS = "--benchmark_filter=^insert/start/(pal|vector)/77$|^ratio/insert/end/77$"


def harness(*flags, stdout=subprocess.PIPE, preexec_fn=None):
    """Runs the harness; returns (status, stdout, stderr lines but the
    library's and the harness's own warnings about a debug build)."""
    done = subprocess.run([EXE, *flags], stdout=stdout, stderr=subprocess.PIPE, text=True, preexec_fn=preexec_fn)
    said = [line for line in done.stderr.splitlines() if "WARNING" not in line]
    return done.returncode, done.stdout, said


class CommandLine(unittest.TestCase):
    def test_heap_offset_recorded_and_a_bad_one_refused(self):
        report = run("--benchmark_filter=^delete/rand/pal/77$", "--palbench_batches=1", "--palbench_heap_offset=4096",
                     min_time=())
        self.assertEqual(report["context"]["palbench_micro_heap_offset"], "4096")
        self.assertEqual(run("--benchmark_filter=^delete/rand/pal/77$", "--palbench_batches=1",
                             min_time=())["context"]["palbench_micro_heap_offset"], "0")
        status, _, said = harness("--palbench_heap_offset=lots", "--benchmark_filter=^delete/rand/pal/77$")
        self.assertEqual(status, 2)
        self.assertEqual(said, ["palbench_micro: --palbench_heap_offset=lots: the heap offset must be a whole number "
                                "of bytes, at most 16777216"])

    def test_exactly_n_batches_per_repetition_under_the_plain_names(self):
        report = run("--benchmark_filter=^(delete/rand/(pal|list)/77|ratio/delete/end/77)$",
                     "--palbench_batches=3", "--benchmark_repetitions=2", min_time=())
        self.assertTrue(report["context"]["palbench_micro_iterations"].startswith("fixed: 3 "))
        runs = [b for b in report["benchmarks"] if b["run_type"] == "iteration"]
        self.assertEqual(sorted({b["name"] for b in runs}),
                         ["delete/rand/list/77/manual_time", "delete/rand/pal/77/manual_time",
                          "ratio/delete/end/77/manual_time"])
        self.assertEqual([b["iterations"] for b in runs], [3] * 6)

    def test_a_minimum_time_from_the_environment_leaves_the_iterations_to_the_library(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "micro.json"
            subprocess.run([EXE, "--benchmark_filter=^insert/end/pal/77$", f"--benchmark_out={out}"], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env=dict(os.environ, BENCHMARK_MIN_TIME="0.01"))
            iterations = json.loads(out.read_text())["context"]["palbench_micro_iterations"]
            self.assertTrue(iterations.startswith("Google Benchmark"), iterations)

    def test_every_output_format_holds_cases_with_different_counters(self):
        for where in ["display", "file"]:
            for fmt in ["console", "json", "csv"]:
                with self.subTest(where=where, format=fmt), tempfile.TemporaryDirectory() as tmp:
                    out = Path(tmp) / "report"
                    flags = [f"--benchmark_format={fmt}"] if where == "display" else [
                        f"--benchmark_out={out}", f"--benchmark_out_format={fmt}"]
                    status, shown, said = harness(FILTER_TWO_LAYOUTS, "--palbench_batches=2", *flags)
                    self.assertEqual(status, 0, said)
                    text = shown if where == "display" else out.read_text()
                    for name in ["insert/start/pal/77", "insert/start/vector/77", "ratio/insert/end/77"]:
                        # The console's table shows the names as the filter takes them.
                        self.assertIn(name + ("" if fmt == "console" else "/manual_time"), text)
                    if fmt == "csv":
                        self.check_csv(text)
                    if fmt == "json":
                        self.assertEqual(len(json.loads(text)["benchmarks"]), 3)
                    if fmt == "console":
                        # The ratio family's counters, a few entries a line, no SI suffixes.
                        ratio = text[text.index("ratio/insert/end/77"):]
                        self.assertLessEqual(max(len(line) for line in ratio.splitlines()), 120)
                        self.assertRegex(text, r"\bvector +[0-9][0-9.,]* +[0-9]+\.[0-9]{4}\b")

    def test_the_console_shows_one_line_a_case_and_no_nan(self):
        # At the end a list walks no node: its nodes_stepped is 0 in every
        # repetition, and its cv 0 / 0, which the library's console showed
        # as -nan%.
        status, shown, said = harness("--benchmark_filter=^insert/(end|rand)/(list|pal)/77$", "--palbench_batches=1",
                                      "--benchmark_repetitions=3", "--benchmark_display_aggregates_only=true")
        self.assertEqual(status, 0, said)
        self.assertNotIn("nan", shown.lower())
        lines = {line.split()[0]: line.split() for line in shown.splitlines() if "/77" in line}
        self.assertEqual(sorted(lines), ["insert/end/list/77", "insert/end/pal/77", "insert/rand/list/77",
                                         "insert/rand/pal/77"])
        self.assertEqual(lines["insert/end/list/77"][-2:], ["nodes_stepped", "0"])
        self.assertEqual(lines["insert/rand/list/77"][-2:], ["nodes_stepped", f"{list_steps('insert', N):,}"])
        self.assertRegex(lines["insert/rand/pal/77"][2], r"^[0-9.]+$")  # the time's cv, a number
        # Shown as they run, the repetitions are reported before their
        # aggregates: still one line a case, the median's with its cv.
        status, shown, said = harness("--benchmark_filter=^insert/rand/pal/77$", "--palbench_batches=1",
                                      "--benchmark_repetitions=3")
        self.assertEqual(status, 0, said)
        rows = [line.split() for line in shown.splitlines() if line.startswith("insert/rand/pal/77")]
        self.assertEqual(len(rows), 1, shown)
        self.assertRegex(rows[0][2], r"^[0-9.]+$")

    def check_csv(self, text):
        lines = text.splitlines()
        start = next(i for i, line in enumerate(lines) if line.startswith("name,"))  # the file begins with the context
        rows = list(csv.DictReader(io.StringIO("\n".join(lines[start:]))))
        self.assertEqual(len(rows), 3)
        by_name = {row["name"].removesuffix("/manual_time"): row for row in rows}
        self.assertEqual(float(by_name["insert/start/pal/77"]["refs_moved"]), triangle(N))
        self.assertEqual(by_name["insert/start/pal/77"]["bytes_moved"], "")
        self.assertEqual(float(by_name["insert/start/vector/77"]["bytes_moved"]), triangle(N) * RECORD)
        self.assertEqual(float(by_name["ratio/insert/end/77"]["pal_over_pal"]), 1.0)
        self.assertEqual(by_name["ratio/insert/end/77"]["refs_moved"], "")
        self.assertEqual({float(row["ops_per_batch"]) for row in rows}, {N})

    def test_a_value_the_harness_cannot_use_gives_one_line_and_status_2(self):
        # Each after a value that runs in a moment: one taken in its place
        # would end the run with status 0, not hang it.
        for flag in ["--benchmark_repetitions=-1", "--benchmark_repetitions=0", "--benchmark_repetitions=two",
                     "--benchmark_repetitions=99999999999",
                     "--palbench_batches=0", "--palbench_batches=-3", "--palbench_batches=", "--palbench_batches=2x",
                     "--palbench_batchesX3", "--palbench_batches3", "--palbench_batches=4294967297",
                     "--palbench_batches=1000000001", "--palbench_batches=99999999999999999999",
                     "--palbench_count=0", "--palbench_count=", "--palbench_count=-1", "--palbench_count=many",
                     "--palbench_count=3.5", f"--palbench_count={MOST_COUNT + 1}", "--palbench_countX",
                     "--palbench_count", "--palbench_batches",
                     "--benchmark_min_time=-1", "--benchmark_min_time=inf", "--benchmark_min_time=nan",
                     "--benchmark_min_time=1e300", "--benchmark_min_time=86401", "--benchmark_min_warmup_time=inf",
                     "--benchmark_min_warmup_time=-0.5", "--benchmark_format=xml", "--benchmark_out_format=yaml",
                     "--benchmark_time_unit=days", "--benchmark_filter=(", "--benchmark_filter=^nothing$",
                     "--no_such_flag"]:
            with self.subTest(flag):
                status, shown, said = harness("--benchmark_filter=^insert/end/pal/77$", "--palbench_batches=1", flag)
                self.assertEqual(status, 2, said)
                self.assertEqual(len(said), 1, said)
                self.assertTrue(said[0].startswith("palbench_micro: "), said)
                self.assertEqual(shown, "")

    def test_the_tools_refuse_a_count_the_harness_cannot_take_before_anything_runs(self):
        results = Path(__file__).resolve().parents[2] / "tools" / "results"
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "decision.json"
            for count, said in [(str(MOST_COUNT + 1), f"--count {MOST_COUNT + 1}: more elements than a PAL of "
                                                      f"this build holds at any record size ({MOST_COUNT}), so no case would hold "
                                                      "the PAL"),
                                ("0", "--count '0': an element count is a whole number above 0"),
                                ("many", "--count 'many': an element count is a whole number above 0")]:
                with self.subTest(count=count):
                    done = subprocess.run([sys.executable, str(results), "run", "--exe", EXE, "--decision",
                                           "--count", count, "--out", str(out)], capture_output=True, text=True,
                                          timeout=120)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stderr.splitlines(), [f"tools/results run: {said}"])
                    self.assertFalse(out.exists())

    def test_the_edges_of_every_range_are_taken(self):
        # A listing ends before any case runs.
        for flag in ["--benchmark_min_time=86400", "--benchmark_min_warmup_time=86400", "--benchmark_min_time=0",
                     "--palbench_batches=1000000000", "--palbench_count=1", f"--palbench_count={MOST_COUNT}",
                     "--palbench_count=axis", "--benchmark_time_unit=ns", "--benchmark_time_unit=us",
                     "--benchmark_time_unit=ms", "--benchmark_time_unit=s"]:
            with self.subTest(flag):
                status, shown, said = harness("--benchmark_filter=^insert/end/pal/77$", flag, "--benchmark_list_tests")
                self.assertEqual((status, said), (0, []))
                self.assertEqual(shown, "insert/end/pal/77/manual_time\n")

    def test_an_output_that_cannot_be_written_gives_one_line_and_status_2(self):
        one = ["--benchmark_filter=^insert/end/pal/77$", "--palbench_batches=1"]
        reader, writer = os.pipe()
        os.close(reader)
        try:
            with open("/dev/full", "w") as full:
                # Each with the line it ends with: what could not be written, and why.
                cases = {
                    "standard output full": dict(flags=one, stdout=full, why="No space left on device"),
                    "standard output closed": dict(flags=one, stdout=None, preexec_fn=lambda: os.close(1),
                                                   why="it is closed"),
                    # The child gets SIGPIPE's default action back (restore_signals).
                    "standard output a pipe without a reader": dict(flags=one, stdout=writer, why="Broken pipe"),
                    "listing to a full standard output": dict(flags=one + ["--benchmark_list_tests"], stdout=full,
                                                              why="No space left on device"),
                    "usage to a full standard output": dict(flags=["--help"], stdout=full,
                                                            why="No space left on device"),
                    "the report file on a full device": dict(flags=one + ["--benchmark_out=/dev/full"],
                                                             stdout=subprocess.DEVNULL, why="No space left on device",
                                                             what="the report file /dev/full"),
                }
                for what, case in cases.items():
                    with self.subTest(what):
                        status, _, said = harness(*case["flags"], stdout=case["stdout"],
                                                  preexec_fn=case.get("preexec_fn"))
                        self.assertEqual(status, 2, said)
                        self.assertEqual(len([line for line in said if line.startswith("palbench_micro: ")]), 1, said)
                        self.assertEqual(said[-1], f"palbench_micro: could not write "
                                                   f"{case.get('what', 'standard output')}: {case['why']}")
        finally:
            os.close(writer)


def started(*flags, **popen):
    """The harness started on a case that runs for minutes, with flags."""
    return subprocess.Popen([EXE, "--benchmark_filter=^insert/start/vector/870$", "--palbench_batches=1000000", *flags],
                            stderr=subprocess.DEVNULL, **popen)


def wait_for_writing(directory, process):
    """Waits until the report is being written to a file beside the target:
    the context is there, the first case has not ended."""
    for _ in range(600):
        parts = [p for p in directory.iterdir() if p.name.endswith(".part") and p.stat().st_size > 0]
        if parts or process.poll() is not None:
            return parts
        time.sleep(0.1)
    return []


class ReportFile(unittest.TestCase):
    """--benchmark_out=FILE is written whole or not at all: a run that does
    not end well leaves the FILE that was there as it was."""

    EARLIER = b'{"an earlier report": "kept for years"}\n'
    ONE = ["--benchmark_filter=^insert/end/pal/77$", "--palbench_batches=1"]

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = Path(self.tmp.name)
        self.target = self.dir / "micro.json"
        self.target.write_bytes(self.EARLIER)

    def tearDown(self):
        self.tmp.cleanup()

    def leftovers(self):
        return sorted(p.name for p in self.dir.iterdir() if p.name != self.target.name)

    def test_a_run_that_fails_leaves_the_earlier_file_and_nothing_beside_it(self):
        out = f"--benchmark_out={self.target}"
        reader, writer = os.pipe()
        os.close(reader)

        def big_files_fail():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))  # the context alone is more
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        try:
            with open("/dev/full", "w") as full:
                cases = {
                    "standard output full": dict(flags=self.ONE + [out], stdout=full),
                    "standard output a pipe without a reader": dict(flags=self.ONE + [out], stdout=writer),
                    "the report's write fails": dict(flags=self.ONE + [out], preexec_fn=big_files_fail,
                                                     why=f"could not write the report file {self.target}: "
                                                         "File too large"),
                    "no case matches": dict(flags=["--benchmark_filter=^nothing$", out]),
                    "a listing": dict(flags=self.ONE + ["--benchmark_list_tests", out]),
                }
                for what, case in cases.items():
                    with self.subTest(what):
                        status, _, said = harness(*case["flags"], stdout=case.get("stdout", subprocess.DEVNULL),
                                                  preexec_fn=case.get("preexec_fn"))
                        self.assertEqual(status, 2, said)
                        self.assertEqual(len([line for line in said if line.startswith("palbench_micro: ")]), 1, said)
                        if "why" in case:
                            self.assertEqual(said[-1], f"palbench_micro: {case['why']}")
                        self.assertEqual(self.target.read_bytes(), self.EARLIER)
                        self.assertEqual(self.leftovers(), [])
        finally:
            os.close(writer)

    def test_a_listing_creates_no_file(self):
        self.target.unlink()
        status, _, said = harness(*self.ONE, "--benchmark_list_tests", f"--benchmark_out={self.target}")
        self.assertEqual(status, 2, said)
        self.assertEqual(list(self.dir.iterdir()), [])

    def test_a_run_stopped_while_it_writes_leaves_the_earlier_file(self):
        for ending in [signal.SIGINT, signal.SIGTERM, signal.SIGKILL]:
            with self.subTest(ending.name):
                process = started(f"--benchmark_out={self.target}", stdout=subprocess.DEVNULL)
                try:
                    self.assertTrue(wait_for_writing(self.dir, process), "no report being written beside the target")
                    # A second thread would make malloc take its locks, in the
                    # containers' batches too.
                    self.assertEqual(len(os.listdir(f"/proc/{process.pid}/task")), 1, "the run is not on one thread")
                finally:
                    process.send_signal(ending)
                    self.assertEqual(process.wait(), -ending)
                self.assertEqual(self.target.read_bytes(), self.EARLIER)
                for part in self.dir.glob("*.part"):
                    part.unlink()

    def test_a_run_that_ends_well_replaces_the_file_and_keeps_its_mode(self):
        os.chmod(self.target, 0o640)
        link = self.dir / "latest.json"
        link.symlink_to(self.target.name)
        for given in [self.target, link]:
            with self.subTest(given.name):
                self.target.write_bytes(self.EARLIER)
                status, _, said = harness(*self.ONE, f"--benchmark_out={given}", stdout=subprocess.DEVNULL)
                self.assertEqual(status, 0, said)
                self.assertEqual(len(json.loads(self.target.read_text())["benchmarks"]), 1)
                self.assertEqual(stat.S_IMODE(self.target.stat().st_mode), 0o640)
                self.assertTrue(link.is_symlink())
                self.assertEqual(sorted(self.leftovers()), ["latest.json"])

    def test_a_new_file_has_the_mode_the_umask_gives(self):
        self.target.unlink()
        status, _, said = harness(*self.ONE, f"--benchmark_out={self.target}", stdout=subprocess.DEVNULL,
                                  preexec_fn=lambda: os.umask(0o027))
        self.assertEqual(status, 0, said)
        self.assertEqual(stat.S_IMODE(self.target.stat().st_mode), 0o640)
        self.assertEqual(self.leftovers(), [])

    def test_a_pipe_is_written_as_it_is_and_a_directory_refused(self):
        # A pipe stands for the devices too, which a fault here would replace
        # with a file: none of the machine's is put at stake.
        fifo = self.dir / "fifo"
        os.mkfifo(fifo)
        with subprocess.Popen(["cat", str(fifo)], stdout=subprocess.PIPE) as reader:
            status, _, said = harness(*self.ONE, f"--benchmark_out={fifo}", stdout=subprocess.DEVNULL)
            self.assertEqual(status, 0, said)
            self.assertEqual(len(json.loads(reader.communicate()[0])["benchmarks"]), 1)
        self.assertTrue(stat.S_ISFIFO(fifo.lstat().st_mode))
        status, _, said = harness(*self.ONE, f"--benchmark_out={self.dir}", stdout=subprocess.DEVNULL)
        self.assertEqual(status, 2)
        self.assertEqual(said, [f"palbench_micro: could not write the report file {self.dir}: Is a directory"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

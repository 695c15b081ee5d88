"""The counts tool on small synthetic inputs whose answer is known: callgrind
files, the division per operation, the machine's caches from a fake sysfs,
the gate on synthetic baselines, and unreadable input.

    /usr/bin/python3 -m unittest discover -s tools -p test_counts.py
"""

import contextlib
import copy
import io
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from unittest import mock

from palbench_results import counts, counts_gate, counts_report, output, reader
from palbench_results import tables as micro_tables
from palbench_results import counts_callgrind as callgrind
from test_results_ab import alive, ended, reaped

RESULTS = Path(__file__).parent / "results"

# Two parts (as after a dump), the second leaving its trailing zeros off, as
# callgrind does.
CALLGRIND_FILE = """\
# callgrind format
version: 1
creator: callgrind-3.19.0
desc: I1 cache: 32768 B, 64 B, 8-way associative
desc: D1 cache: 32768 B, 64 B, 8-way associative
desc: LL cache: 1048576 B, 64 B, 16-way associative
positions: line
events: Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw
summary: 99999 1 1 1 1 1 1 1 1

fn=(1) main
0 1000 200 100 3 40 20 1 4 2
totals: 1000 200 100 3 40 20 1 4 2
events: Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw
fn=(1)
0 500 50 50 2 10
totals: 500 50 50 2 10
"""
CALLGRIND_TOTALS = {"Ir": 1500, "Dr": 250, "Dw": 150, "I1mr": 5, "D1mr": 50, "D1mw": 20, "ILmr": 1, "DLmr": 4,
                    "DLmw": 2}


class Callgrind(unittest.TestCase):
    def test_totals_are_summed_over_parts(self):
        self.assertEqual(callgrind.parse(CALLGRIND_FILE, callgrind.REFERENCE), CALLGRIND_TOTALS)

    def test_unusable_files_are_refused(self):
        other_ll = dict(callgrind.REFERENCE, LL=callgrind.Cache(8388608, 16, 64))
        cases = {
            "other geometry": (CALLGRIND_FILE, other_ll),
            "no totals": (CALLGRIND_FILE.replace("totals:", "total:"), None),
            "no cache events": (CALLGRIND_FILE.replace(" I1mr D1mr D1mw ILmr DLmr DLmw", ""), None),
            "garbled totals": (CALLGRIND_FILE.replace("totals: 500", "totals: 5x0"), None),
            "empty": ("", None),
        }
        for name, (text, geometry) in cases.items():
            with self.subTest(name), self.assertRaises(callgrind.CallgrindError):
                callgrind.parse(text, geometry)

    def test_command_gives_every_cache_and_collects_only_when_asked(self):
        cmd = callgrind.command("valgrind", "./palbench_micro", callgrind.REFERENCE, "out", ["--x"])
        self.assertIn("--collect-atstart=no", cmd)
        self.assertIn("--cache-sim=yes", cmd)
        self.assertEqual([a for a in cmd if a.startswith(("--I1=", "--D1=", "--LL="))],
                         ["--I1=32768,8,64", "--D1=32768,8,64", "--LL=1048576,16,64"])
        self.assertEqual(cmd[-2:], ["./palbench_micro", "--x"])


def fake_sysfs(root, caches):
    for i, (level, kind, size, ways) in enumerate(caches):
        d = Path(root, f"index{i}")
        d.mkdir()
        for name, value in (("level", level), ("type", kind), ("size", size), ("ways_of_associativity", ways),
                            ("coherency_line_size", 64)):
            (d / name).write_text(f"{value}\n")


class MachineGeometry(unittest.TestCase):
    def test_l1s_and_the_last_level(self):
        with tempfile.TemporaryDirectory() as root:
            fake_sysfs(root, [(1, "Data", "48K", 12), (1, "Instruction", "32K", 8), (2, "Unified", "1024K", 16),
                              (3, "Unified", "32768K", 16)])
            geometry, named = callgrind.machine_geometry(Path(root))
        self.assertEqual({k: c.option() for k, c in geometry.items()},
                         {"I1": "32768,8,64", "D1": "49152,12,64", "LL": "33554432,16,64"})
        self.assertIn("LL = L3", named)
        self.assertIn("L2 not simulated", named)

    def test_caches_callgrind_cannot_simulate_are_refused(self):
        cases = {
            "sets not a power of two": [(1, "Data", "48K", 8), (1, "Instruction", "32K", 8), (2, "Unified", "1M", 16)],
            "no last level": [(1, "Data", "32K", 8), (1, "Instruction", "32K", 8)],
        }
        for name, caches in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                fake_sysfs(root, caches)
                with self.assertRaises(callgrind.CallgrindError):
                    callgrind.machine_geometry(Path(root))


class PerOperation(unittest.TestCase):
    def test_metrics_of_known_totals(self):
        # L1 misses 75, RAM accesses 7: L1 hits 1825, LL hits 68.
        self.assertEqual(counts.per_op(CALLGRIND_TOTALS, 10), {
            "instructions_per_op": 150.0,
            "d1_misses_per_op": 7.0,
            "ll_misses_per_op": 0.7,
            "estimated_cycles_per_op": (1825 + 5 * 68 + 35 * 7) / 10,
        })

    def test_make_counts_divides_by_the_counted_batches(self):
        """Batch 1 is never counted: N batches of ops_per_batch give
        (N - 1) * ops_per_batch operations."""
        context = {"compiler_version": "12.2.0", "palbench_micro_build": "optimised",
                   "palbench_micro_containers": "pal,vector", "palbench_micro_floors": "floor_links"}
        ops = {"insert/start/pal/77/manual_time": 2283, "delete/end/vector/77/manual_time": 64}
        seen = []

        def run_case(valgrind, exe, name, geometry, batches, folder, children):
            seen.append((name, batches))
            # The path's length moves the stack and the simulated misses: the
            # same on every machine, whatever TMPDIR says.
            self.assertRegex(str(folder), r"^/tmp/palbench_counts\.[^/]{8}/\d{5}$")
            return {e: 0 for e in callgrind.EVENTS} | {"Ir": 4 * ops[name] * 1000}, ops[name], context

        cases = [(counts_report.case_key(name), name) for name in ops]
        with mock.patch.object(counts, "run_case", run_case), \
                mock.patch.object(counts.shutil, "which", return_value="/usr/bin/valgrind"), \
                mock.patch.object(counts, "valgrind_version", return_value="valgrind-3.19.0"), \
                mock.patch.object(tempfile, "tempdir", "/tmp/a/much/longer/temporary/folder"):
            report = counts.make_counts("palbench_micro", cases, callgrind.REFERENCE, "reference", 5, 2)
        self.assertEqual(sorted(seen), sorted((name, 5) for name in ops))
        self.assertEqual(list(report["cases"]), ["insert/start/pal/77", "delete/end/vector/77"])
        for values in report["cases"].values():
            self.assertEqual(values["instructions_per_op"], 1000.0)
        c = report["context"]
        self.assertEqual((c["toolchain"], c["valgrind"], c["batches"], c["geometry"]["LL"]),
                         ("12.2.0", "valgrind-3.19.0", 5, "1048576,16,64"))
        counts_report.check_counts(report)

    def test_a_signal_ends_every_case_running(self):
        # Stand-ins for the harness (it lists two cases) and for valgrind,
        # which hangs, writing its pid.
        with tempfile.TemporaryDirectory() as tmp:
            pids = Path(tmp, "pids")
            exe, valgrind = Path(tmp, "palbench_micro"), Path(tmp, "bin", "valgrind")
            valgrind.parent.mkdir()
            exe.write_text("#!/bin/sh\necho insert/start/pal/77/manual_time\necho insert/rand/pal/77/manual_time\n")
            valgrind.write_text(f'#!/bin/sh\n[ "$1" = --version ] && {{ echo valgrind-3.19.0; exit 0; }}\n'
                                f'echo $$ >>{pids}\nexec sleep 60\n')
            for path in (exe, valgrind):
                path.chmod(0o755)
            # The harness named as the shell would run it, from the folder it is in.
            tool = reaped(self, subprocess.Popen(
                [sys.executable, str(RESULTS), "counts", "--filter", "pal", "--exe", "./palbench_micro", "--out",
                 "counts.json", "--jobs", "2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tmp,
                env=dict(os.environ, PATH=f"{valgrind.parent}:{os.environ['PATH']}")))
            for _ in range(600):
                if pids.exists() and len(pids.read_text().split()) == 2:
                    break
                time.sleep(0.05)
            running = [int(p) for p in pids.read_text().split()]
            tool.send_signal(signal.SIGTERM)
            _, err = ended(tool, 30)
            self.assertEqual((tool.returncode, err), (143, "tools/results counts: stopped by SIGTERM\n"))
            for pid in running:
                self.assertFalse(alive(pid), f"valgrind {pid} outlived the command")
            self.assertFalse(Path(tmp, "counts.json").exists())

    def test_harness_reports_the_counts_cannot_use(self):
        name = "insert/start/pal/77/manual_time"
        good = {"name": name, "run_name": name, "run_type": "iteration", "iterations": 3, "ops_per_batch": 2283,
                "real_time": 1.0, "time_unit": "ns"}
        other = dict(good, name="insert/start/vector/77/manual_time", run_name="insert/start/vector/77/manual_time")
        cases = {
            "other batch count": [dict(good, iterations=4)],
            "no ops_per_batch": [{k: v for k, v in good.items() if k != "ops_per_batch"}],
            "zero ops_per_batch": [dict(good, ops_per_batch=0)],
            "two repetitions": [good, good],
            "another case beside it": [good, other],
            "another case alone": [other],
        }

        def run(rows):
            return reader.run_of({"context": {}, "benchmarks": rows}, "case.json")

        self.assertEqual(counts._harness_case(run([good]), name, 3), 2283)
        for what, rows in cases.items():
            with self.subTest(what), self.assertRaises(counts_report.CountsError):
                counts._harness_case(run(rows), name, 3)


def report(**cases):
    """A counts report of the cases given as key=(instructions, d1, ll)."""
    return {
        "context": {"toolchain": "12.2.0", "valgrind": "valgrind-3.19.0", "palbench_micro_build": "optimised",
                    "geometry": {"I1": "32768,8,64", "D1": "32768,8,64", "LL": "1048576,16,64"},
                    "palbench_micro_containers": "pal,vector,list", "palbench_micro_floors": "floor_links,floor_memmove"},
        "cases": {key.replace("__", "/"): dict(zip(counts_report.METRICS, (*values, sum(values))))
                  for key, values in cases.items()},
    }


BASE = report(insert__start__pal__77=(6331.0, 510.0, 0.0), insert__start__floor_links__77=(6331.0, 513.0, 0.0),
              insert__start__vector__77=(8437.0, 1268.0, 1.0), delete__rand__pal__870=(6554.0, 567.0, 13.0))


def changed(base, key, metric, factor=None, to=None):
    out = copy.deepcopy(base)
    v = out["cases"][key][metric]
    out["cases"][key][metric] = to if to is not None else v * factor
    return out


class Gate(unittest.TestCase):
    def test_verdicts(self):
        cases = [
            # name, after, exit status, the case each failure line names
            ("+1.5 % PAL instructions", changed(BASE, "insert/start/pal/77", "instructions_per_op", 1.015), 1,
             ["insert/start/pal/77"]),
            ("+0.5 % PAL instructions", changed(BASE, "insert/start/pal/77", "instructions_per_op", 1.005), 0, []),
            ("+3 % floor D1 misses", changed(BASE, "insert/start/floor_links/77", "d1_misses_per_op", 1.03), 1,
             ["insert/start/floor_links/77"]),
            ("+5 % PAL LL misses, 0.65 per operation", changed(BASE, "delete/rand/pal/870", "ll_misses_per_op", 1.05),
             1, ["delete/rand/pal/870"]),
            ("+2 % PAL LL misses, 0.26 per operation", changed(BASE, "delete/rand/pal/870", "ll_misses_per_op", 1.02),
             0, []),
            ("+2 % PAL instructions", changed(BASE, "delete/rand/pal/870", "instructions_per_op", 1.02), 1,
             ["delete/rand/pal/870"]),
            ("a count near zero gains a few events", changed(BASE, "insert/start/pal/77", "ll_misses_per_op", to=0.02),
             0, []),
            ("+20 % peer instructions", changed(BASE, "insert/start/vector/77", "instructions_per_op", 1.2), 0, []),
            ("-5 % PAL instructions", changed(BASE, "insert/start/pal/77", "instructions_per_op", 0.95), 0, []),
            ("only the estimate rises", changed(BASE, "insert/start/pal/77", "estimated_cycles_per_op", 1.5), 0, []),
        ]
        for name, after, status, failing in cases:
            with self.subTest(name):
                result = counts_gate.gate(BASE, after, 1.0)
                self.assertEqual(result.exit_status, status)
                self.assertEqual(len(result.failures), len(failing))
                for line, key in zip(result.failures, failing):
                    self.assertTrue(line.startswith(key + ": "), line)
                self.assertEqual(result.compared, 4)

    def test_a_miss_count_is_called_past_half_a_miss_per_operation_not_at_it(self):
        # (before, after) of the PAL's D1 and LL misses per operation, each
        # rise more than 1 %: called only past MIN_CHANGE's half a miss.
        for metric in ("d1_misses_per_op", "ll_misses_per_op"):
            for before, after, status in [(20.0, 20.625, 1), (20.0, 20.375, 0), (4.0, 4.5, 0), (4.0, 4.53125, 1)]:
                with self.subTest(metric, before=before, after=after):
                    base = changed(BASE, "insert/start/pal/77", metric, to=before)
                    result = counts_gate.gate(base, changed(base, "insert/start/pal/77", metric, to=after), 1.0)
                    self.assertEqual(result.exit_status, status, result.lines())
        # Instructions: past 0.05 per operation (and 1 %).
        for before, after, status in [(2.0, 2.0625, 1), (2.0, 2.03125, 0)]:
            with self.subTest("instructions", before=before, after=after):
                base = changed(BASE, "insert/start/pal/77", "instructions_per_op", to=before)
                result = counts_gate.gate(base, changed(base, "insert/start/pal/77", "instructions_per_op", to=after), 1.0)
                self.assertEqual(result.exit_status, status, result.lines())

    def test_a_sub_miss_count_that_follows_the_layout_passes(self):
        """One floor case's LL misses per operation as five machines read
        them from one tree: where memory landed, not a change of code."""
        readings = (0.45, 0.17, 0.21, 0.02, 0.0)
        for before in readings:
            for after in readings:
                with self.subTest(before=before, after=after):
                    result = counts_gate.gate(changed(BASE, "insert/start/floor_links/77", "ll_misses_per_op", to=before),
                                         changed(BASE, "insert/start/floor_links/77", "ll_misses_per_op", to=after))
                    self.assertEqual((result.exit_status, result.failures), (0, []))

    def test_thresholds_that_would_gate_nothing_are_refused(self):
        after = changed(BASE, "insert/start/pal/77", "instructions_per_op", 2.0)
        for threshold in (float("nan"), float("inf"), 0.0, -1.0):
            with self.subTest(threshold=threshold):
                err = io.StringIO()
                self.assertEqual(counts_gate.compare_counts(BASE, after, threshold, out=io.StringIO(), err=err), (None, 2))
                self.assertEqual(len(err.getvalue().splitlines()), 1)
        for text in ("nan", "inf", "-inf", "0", "-2", "1e400", "x"):
            with self.subTest(text=text), contextlib.redirect_stderr(io.StringIO()):
                with self.assertRaises(SystemExit) as exited:
                    counts.main(["--out", "/nonexistent/out.json", "--threshold", text])
                self.assertEqual(exited.exception.code, 2)

    def test_a_gate_that_cannot_be_applied_fails_in_ci_and_out(self):
        after = copy.deepcopy(BASE)
        after["context"]["geometry"] = {"I1": "32768,8,64", "D1": "32768,8,64", "LL": "2097152,16,64"}
        for ci in ("true", "", None):
            with self.subTest(CI=ci), mock.patch.dict("os.environ", {} if ci is None else {"CI": ci}, clear=True):
                err = io.StringIO()
                self.assertEqual(counts_gate.compare_counts(BASE, after, out=io.StringIO(), err=err)[1], 2)
                self.assertEqual(len(err.getvalue().splitlines()), 1)
                self.assertIn("geometry differs", err.getvalue())
                self.assertIn(counts_gate.REFRESH, err.getvalue())

    def test_failure_line_names_the_change(self):
        result = counts_gate.gate(BASE, changed(BASE, "insert/start/pal/77", "instructions_per_op", to=6426.0))
        self.assertEqual(result.failures, ["insert/start/pal/77: instructions_per_op +1.50 % "
                                           "(6,331.00 -> 6,426.00): over the 1 % limit"])
        self.assertIn("FAILED", result.lines()[-1])

    def test_peer_changes_are_reported_not_gated(self):
        result = counts_gate.gate(BASE, changed(BASE, "insert/start/vector/77", "d1_misses_per_op", 1.2))
        self.assertEqual(result.failures, [])
        self.assertEqual([n for n in result.notes if "insert/start/vector/77" in n and "peer" in n and "+20.00 %" in n],
                         result.notes)

    def test_another_toolchain_is_reported_and_judges_nothing(self):
        after = changed(BASE, "insert/start/pal/77", "instructions_per_op", 1.1)
        after["context"]["toolchain"] = "Debian Clang 14.0.6"
        result = counts_gate.gate(BASE, after)
        self.assertEqual(result.exit_status, 2)
        self.assertFalse(result.gated)
        self.assertIn("toolchain differs", result.lines()[0])
        self.assertTrue(any(line.startswith("insert/start/pal/77: ") for line in result.lines()))
        self.assertIn("not applied", result.lines()[-1])

    def test_cases_without_a_baseline_are_named_four_at_most(self):
        for new, said in [(4, ""), (5, " and 1 more"), (6, " and 2 more")]:
            with self.subTest(new=new):
                after = copy.deepcopy(BASE)
                for i in range(new):
                    after["cases"][f"insert/end/pal/{i}"] = after["cases"]["insert/start/pal/77"]
                notes = [n for n in counts_gate.gate(BASE, after).notes if "have no baseline" in n]
                self.assertEqual(notes, [f"counts: {new} case(s) have no baseline: insert/end/pal/0, insert/end/pal/1, "
                                         f"insert/end/pal/2, insert/end/pal/3{said}"])

    def test_a_gated_case_missing_from_the_new_counts_fails(self):
        after = copy.deepcopy(BASE)
        del after["cases"]["insert/start/floor_links/77"]
        del after["cases"]["insert/start/vector/77"]
        result = counts_gate.gate(BASE, after)
        self.assertEqual(result.exit_status, 1)
        self.assertEqual(result.failures, ["insert/start/floor_links/77: in the baseline, missing from the new counts"])


class UnreadableInput(unittest.TestCase):
    def test_exit_2_with_one_line(self):
        good = json.dumps(BASE)
        cases = {
            "not JSON": "{",
            "a harness report": json.dumps({"context": {}, "benchmarks": []}),
            "no cases": json.dumps(dict(BASE, cases={})),
            "a count that is text": good.replace("6331.0", '"6331"', 1),
            "no floors in the context": good.replace('"palbench_micro_floors"', '"floors"'),
            "a layout later than this tool's": json.dumps({counts_report.SCHEMA_KEY: counts_report.SCHEMA_VERSION + 1, **BASE}),
            "a layout that is not a number": json.dumps({counts_report.SCHEMA_KEY: "1", **BASE}),
            "a layout before the first": json.dumps({counts_report.SCHEMA_KEY: 0, **BASE}),
        }
        with tempfile.TemporaryDirectory() as tmp:
            for name, text in cases.items():
                with self.subTest(name):
                    path = Path(tmp, "baseline.json")
                    path.write_text(text)
                    err = io.StringIO()
                    with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
                        status = counts.main(["--gate", str(path), "--out", str(Path(tmp, "out.json")),
                                              "--exe", "/nonexistent/palbench_micro"])
                    self.assertEqual(status, 2)
                    self.assertEqual(len(err.getvalue().splitlines()), 1, err.getvalue())
            self.assertFalse(Path(tmp, "out.json").exists())

    def test_an_output_that_is_an_input_is_refused_before_counting(self):
        with tempfile.TemporaryDirectory() as tmp:
            baseline, exe = Path(tmp, "B.json"), Path(tmp, "palbench_micro")
            baseline.write_text(json.dumps(BASE))
            exe.write_text("#!/bin/sh\nexit 3\n")
            for out, args in [(baseline, ["--gate", str(baseline)]), (exe, [])]:
                with self.subTest(out.name):
                    err = io.StringIO()
                    with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
                        status = counts.main(["--filter", "pal", "--out", str(out), "--exe", str(exe), *args])
                    self.assertEqual(status, 2)
                    self.assertIn("also an input of this command", err.getvalue())
            self.assertEqual((json.loads(baseline.read_text()), exe.read_text()), (BASE, "#!/bin/sh\nexit 3\n"))

    def test_compare_of_reports_that_are_not_counts(self):
        """As compare calls it, on what the reader made of each file."""
        missing = copy.deepcopy(BASE)
        del missing["cases"]["insert/start/pal/77"]["d1_misses_per_op"]
        for name, after in {"no cases": dict(BASE, cases={}), "a harness report": {"benchmarks": []},
                            "a count missing": missing}.items():
            with self.subTest(name):
                err, out = io.StringIO(), io.StringIO()
                self.assertEqual(counts_gate.compare_counts(BASE, after, 1.0, out=out, err=err), (None, 2))
                self.assertEqual(len(err.getvalue().splitlines()), 1)
                self.assertEqual(out.getvalue(), "")

    def test_compare_prints_the_gate(self):
        out = io.StringIO()
        result, status = counts_gate.compare_counts(BASE, changed(BASE, "insert/start/pal/77", "instructions_per_op", 1.1),
                                               out=out)
        self.assertEqual(status, 1)
        self.assertEqual(out.getvalue().splitlines(), result.lines())

    def test_outputs_that_are_not_files_and_filters_that_are_not_patterns(self):
        with tempfile.TemporaryDirectory() as tmp:
            fifo, folder, under = Path(tmp, "fifo"), Path(tmp, "folder"), Path(tmp, "file")
            os.mkfifo(fifo)
            folder.mkdir()
            under.write_text("a file")
            for out in (fifo, folder, under / "out.json", ""):
                with self.subTest(out=str(out)):
                    with self.assertRaises(output.WriteError):
                        counts_report.write_report(BASE, out)
            self.assertTrue(fifo.is_fifo() and folder.is_dir() and under.read_text() == "a file")
            kept = Path(tmp, "kept.json")
            kept.write_text("old")
            with mock.patch("os.replace", side_effect=OSError(28, "No space left on device")):
                with self.assertRaises(output.WriteError):
                    counts_report.write_report(BASE, kept)
            self.assertEqual((kept.read_text(), sorted(p.name for p in Path(tmp).iterdir())),
                             ("old", ["fifo", "file", "folder", "kept.json"]))
            counts_report.write_report(BASE, kept)
            self.assertEqual(json.loads(kept.read_text()), {counts_report.SCHEMA_KEY: counts_report.SCHEMA_VERSION, **BASE})
            # A report of the first layout, with no version, reads as one.
            old = Path(tmp, "old.json")
            old.write_text(json.dumps(BASE))
            self.assertEqual(counts_report.read_counts(old)["cases"], counts_report.read_counts(kept)["cases"])
        err = io.StringIO()
        with contextlib.redirect_stderr(err), self.assertRaises(SystemExit) as exited:
            counts.main(["--out", "/nonexistent/out.json", "--filter", "("])
        self.assertEqual(exited.exception.code, 2)
        self.assertIn("not a regular expression", err.getvalue())

    def test_missing_file(self):
        with self.assertRaises(counts_report.CountsError):
            counts_report.read_counts("/nonexistent/counts.json")


class Summary(unittest.TestCase):
    def test_figures_of_every_case_or_of_the_pal_alone(self):
        lines = counts.summary_lines(BASE)
        self.assertEqual(lines[0], "counts per operation:")
        self.assertEqual(len(lines), 1 + len(BASE["cases"]))
        self.assertIn("insert/start/pal/77", lines[1])
        self.assertIn("6,331 instructions, 510 D1 misses, 0.00 LL misses", lines[1])
        many = copy.deepcopy(BASE)
        for k in range(counts.SHOWN_CASES):
            many["cases"][f"insert/rand/vector/{100 + k}"] = BASE["cases"]["insert/start/vector/77"]
        lines = counts.summary_lines(many)
        shown = [line.split()[0] for line in lines[1:-1]]
        self.assertEqual(shown, ["insert/start/pal/77", "delete/rand/pal/870"])
        self.assertIn(f"2 of {len(many['cases'])} cases", lines[-1])


class Table(unittest.TestCase):
    def test_rows_ratio_and_what_made_them(self):
        data = report(insert__start__pal__77=(6331.0, 510.0, 0.0009), insert__start__floor_links__77=(6000.0, 513.0, 0.0004),
                      insert__start__pal__870=(6555.0, 762.0, 13.2), insert__start__floor_links__870=(6439.0, 739.0, 13.1),
                      delete__start__pal__870=(6309.0, 693.0, 0.6), delete__start__floor_links__870=(6300.0, 690.0, 0.5),
                      insert__start__vector__870=(94816.0, 15570.0, 10992.0))
        data["context"].update(valgrind="valgrind-3.19.0", geometry_source="reference", batches_counted=1,
                               geometry_described="I1 32 KiB 8-way, 64 B lines; D1 ...; LL 1 MiB 16-way, 64 B lines")
        text = micro_tables.counts_table_markdown(data)
        self.assertIn("toolchain 12.2.0", text)
        self.assertIn("LL 1 MiB 16-way", text)
        rows = {tuple(c.strip() for c in line.strip("|").split("|")[:2]): [c.strip() for c in line.strip("|").split("|")]
                for line in text.splitlines() if line.startswith(("| insert", "| delete"))}
        self.assertEqual(rows[("insert/start 77 B", "instructions")][2:4], ["6,331", "6,000"])
        self.assertEqual(rows[("insert/start 77 B", "instructions")][-1], "1.055")
        self.assertEqual(rows[("insert/start 870 B", "LL misses")][4], "10,992")
        # LL misses: 13.2 over 13.1 is a ratio; 0.0009 over 0.0004, below
        # the half miss the gate resolves, is none
        self.assertEqual(rows[("insert/start 870 B", "LL misses")][-1], "1.008")
        self.assertEqual(rows[("insert/start 77 B", "LL misses")][-1], "–")
        self.assertEqual(rows[("delete/start 870 B", "LL misses")][-1], "1.200")  # from the half miss itself
        self.assertIn("Not in these counts: list, index_vector, index_devector", text)


if __name__ == "__main__":
    unittest.main()

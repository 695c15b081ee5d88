"""tools/results run and ab against a stand-in for palbench_micro whose
times are known: each process's layout moves every case of it by a known
factor, a build can be made slower on chosen cases, and it can be made to
fail. Checks the one report of every process, the layouts drawn and
recorded, the paired schedule, the verdicts and exit statuses, and one line
with status 2 for a run that fails.
"""

import fcntl
import hashlib
import io
import json
import math
import os
import random
import re
import signal
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
from unittest import mock
from pathlib import Path

import numpy as np

from palbench_results import ab, ab_result, builds, compare, reader, runstate, stats, verdicts
from palbench_results import run as run_module

TOOLS = Path(__file__).parent
RESULTS = TOOLS / "results"
CASES = ["insert/start/pal/77", "insert/start/vector/77", "delete/rand/pal/77", "delete/rand/vector/77"]
VERDICT_WORDS = set(verdicts.VERDICTS)

# The stand-in: lists its cases, or writes a report of the cases its filter
# selects, each repetition's time the case's base, times a factor drawn from
# its heap offset (the process's layout), times SLOWER for the cases
# matching SLOW, times a little round-to-round noise, and for the cases
# matching NOISY much more, drawn apart in each build; for those matching
# MODAL, 2.2 times slower in one process of three; for the cases matching
# LAYOUT, 10 % more or less by the seed its folder names (odd or even), as
# a build's code layout moves a case its change does not touch; with
# FOREIGN, a row of a name not the harness's, which a reader leaves out
# with a warning. Each process it runs is counted in the file "runs" beside
# it, and its pid added to "pids"; AT = (n, what) makes the n-th (from 1)
# hang for a minute ("hang"), fail ("fail"), die of SIGSEGV ("segv") or
# find the folder of its report removed ("rmdir").
STAND_IN = textwrap.dedent('''\
    #!/usr/bin/python3
    import datetime, json, os, random, re, shutil, signal, sys, time
    CASES = {cases!r}
    SLOWER, SLOW, FAIL, NOISY, FOREIGN, AT = {slower!r}, {slow!r}, {fail!r}, {noisy!r}, {foreign!r}, {at!r}
    LAYOUT, MODAL = {layout!r}, {modal!r}
    args = dict(a[2:].split("=", 1) for a in sys.argv[1:] if "=" in a)
    chosen = [c for c in CASES if re.search(args.get("benchmark_filter", "."), c)]
    if args.get("benchmark_list_tests") == "true":
        print("\\n".join(c + "/manual_time" for c in chosen))
        sys.exit(0)
    if FAIL:
        print("palbench_micro: " + FAIL, file=sys.stderr)
        sys.exit(2)
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    with open(os.path.join(here, "runs"), "a+") as counter:
        counter.seek(0)
        run = len(counter.read()) + 1
        counter.write("x")
    with open(os.path.join(here, "pids"), "a") as pids:
        print(os.getpid(), file=pids)
    if AT and AT[0] == run:
        if AT[1] == "hang":
            time.sleep(60)
        if AT[1] == "segv":
            os.kill(os.getpid(), signal.SIGSEGV)
        if AT[1] == "fail":
            print("palbench_micro: failed as the test asked", file=sys.stderr)
            sys.exit(2)
        if AT[1] == "rmdir":  # another program removes the folder of the report
            shutil.rmtree(os.path.dirname(args["benchmark_out"]))
    offset = int(args["palbench_heap_offset"])
    layout = random.Random(offset).gauss(1.0, 0.05)
    noise = random.Random(offset * 7 + len(os.environ.get("PALBENCH_LAYOUT_PAD", "")))
    own = random.Random(str(offset) + os.path.basename(sys.argv[0]))  # the build, not the folder it is in
    rows = []
    for i, case in enumerate(chosen):
        base = 100.0 * (i + 1) * layout * (SLOWER if re.search(SLOW, case) else 1.0)
        base *= own.gauss(1.0, 0.3) if re.search(NOISY, case) else 1.0
        base *= 2.2 if re.search(MODAL, case) and own.random() < 1 / 3 else 1.0
        folder = os.path.basename(os.path.dirname(sys.argv[0]))
        if re.search(LAYOUT, case) and folder.startswith("layout-"):
            base *= 1.1 if int(folder.split("-")[1]) % 2 else 0.9
        for r in range(int(args.get("benchmark_repetitions", 1))):
            print(case + "/manual_time   1 us")
            rows.append({{"name": case + "/manual_time", "run_name": case + "/manual_time", "run_type": "iteration",
                         "repetition_index": r, "time_unit": "us", "real_time": 1.0,
                         "ns_per_op": base * noise.gauss(1.0, 0.002)}})
    if FOREIGN:
        rows.append(dict(rows[0], name="BM_other", run_name="BM_other"))
    context = {{"host_name": "stand-in", "cpu_model": "Fixture CPU", "executable": sys.argv[0],
                "palbench_micro_heap_offset": str(offset), "date": datetime.datetime.now().isoformat()}}
    try:
        with open(args["benchmark_out"], "w") as out:
            json.dump({{"context": context, "benchmarks": rows}}, out)
    except OSError as e:
        sys.exit(f"palbench_micro: could not write the report file {{args['benchmark_out']}}: {{e.strerror}}")
    ''')


class StandIn(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def exe(self, name, slower=1.0, slow="^$", fail="", noisy="^$", foreign=False, at=None, layout="^$",
            modal="^$", cases=CASES):
        path = self.folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(STAND_IN.format(cases=cases, slower=slower, slow=slow, fail=fail, noisy=noisy,
                                        foreign=foreign, at=at, layout=layout, modal=modal))
        path.chmod(path.stat().st_mode | stat.S_IXUSR)
        return path

    def layouts(self, name, seeds, distinct=False, **build):
        """A folder of builds as tools/results builds writes it, each
        layout the stand-in in a folder of its own; distinct: each of bytes
        of its own, as real layouts are, else all one file's bytes."""
        def made(s):
            exe = self.exe(f"{name}/layout-{s}/palbench_micro", **build)
            if distinct:
                exe.write_text(exe.read_text() + f"# layout {s}\n")
            return builds.sha256(exe)
        entries = [{"seed": s, "executable": f"layout-{s}/palbench_micro", "sha256": made(s)} for s in seeds]
        (self.folder / name / builds.MANIFEST).write_text(json.dumps({"format": 1, "layouts": entries}))
        return self.folder / name

    def results(self, *args):
        return subprocess.run([sys.executable, str(RESULTS), *map(str, args)], capture_output=True, text=True,
                              env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"), timeout=120, cwd=self.folder)


class Warnings(StandIn):
    def test_what_a_report_leaves_out_is_said_once_though_it_is_read_twice(self):
        # run reads its pilot and then the whole run; ab each build's
        # report after the first stage and after the second.
        old, new = self.exe("old", foreign=True, noisy="insert/start/pal"), self.exe("new", foreign=True,
                                                                                     noisy="insert/start/pal")
        out = self.folder / "run.json"
        for command, names in [(("run", "--exe", old, "--processes", 3, "--target", 4, "--budget", 60, "--out", out),
                                [out]),
                               (("ab", old, new, "--processes", 4, "--chunk", 1, "--budget", 120),
                                [Path("old.json"), Path("new.json")])]:
            with self.subTest(command[0]):
                done = self.results(*command, "--seed", 3)
                self.assertIn(done.returncode, (0, 1), done.stderr)
                self.assertIn("more", done.stderr)  # the second read happened
                warnings = [re.sub(r"left out \d+ rows", "left out N rows", line)
                            for line in done.stderr.splitlines() if line.startswith("warning:")]
                self.assertEqual(warnings, [f"warning: {name}: left out N rows whose names are not the harness's"
                                            for name in names])
        # One foreign row in each process's report.
        processes = len(json.loads(out.read_text())["context"][reader.PROCESSES_KEY])
        self.assertIn(f"left out {processes} rows whose", self.results("floors", out).stderr)


class Run(StandIn):
    def test_one_report_of_every_process_each_with_its_layout(self):
        out = self.folder / "run.json"
        done = self.results("run", "--exe", self.exe("micro"), "--processes", 4, "--seed", 11, "--repetitions", 3,
                            "--filter", "insert", "--out", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("4/4 processes, 8/8 cases", done.stderr)
        data = json.loads(out.read_text())
        self.assertEqual([p for p in os.listdir(self.folder) if p.endswith(".tmp")], [])
        run_context, processes = data["context"][reader.RUN_KEY], data["context"][reader.PROCESSES_KEY]
        self.assertEqual(run_context["seed"], 11)
        self.assertIn(run_context["cpu"], os.sched_getaffinity(0))
        self.assertEqual(sorted(run_context["order"]), [0, 1, 2, 3])
        self.assertIn("load_avg", run_context["start"])
        self.assertEqual(len({(p["heap_offset"], p["environment_pad"]) for p in processes}), 4)
        # The report is dated when its first process ran, whichever index it has.
        self.assertNotEqual(run_context["order"][0], 0)
        self.assertEqual(data["context"]["date"], min(p["date"] for p in processes))
        # Every repetition is tagged with the process that measured it, and
        # that process ran with the heap offset recorded for it.
        run = reader.read_report(out)
        metric = run.cases["insert/start/pal/77"].metrics["ns_per_op"]
        self.assertEqual(sorted(metric.processes), [p for p in range(4) for _ in range(3)])
        self.assertEqual(sorted(run.cases), ["insert/start/pal/77", "insert/start/vector/77"])
        # The same seed draws the same layouts and order.
        again = self.folder / "again.json"
        self.results("run", "--exe", self.exe("micro"), "--processes", 4, "--seed", 11, "--out", again)
        self.assertEqual([(p["heap_offset"], p["environment_pad"]) for p in processes],
                         [(p["heap_offset"], p["environment_pad"])
                          for p in json.loads(again.read_text())["context"][reader.PROCESSES_KEY]])

    def test_processes_drawn_across_the_layouts_of_a_folder_of_builds(self):
        out = self.folder / "run.json"
        done = self.results("run", "--exe", self.layouts("builds", [3, 4, 5]), "--processes", 7, "--seed", 2,
                            "--out", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        context = json.loads(out.read_text())["context"]
        ran = sorted((p["process"], Path(p["executable"]).parent.name) for p in context["palbench_processes"])
        self.assertEqual(ran, [(i, f"layout-{3 + i % 3}") for i in range(7)])
        # The stand-in's layouts are one file's bytes: one build, its digest.
        self.assertEqual(context[reader.EXECUTABLE_DIGEST_KEY],
                         builds.sha256(self.folder / "builds" / "layout-3" / "palbench_micro"))

    def test_a_run_over_layouts_is_read_with_a_layout_level(self):
        # Three layouts of bytes of their own, six processes: each process's
        # record names its executable's digest, each repetition is read with
        # its layout, and the intervals resample the layouts. The vector's
        # layouts move it by 10 % up or down, which more processes of the
        # same three cannot average away, and the advice says so.
        folder = self.layouts("builds", [1, 2, 3], distinct=True, layout="insert/start/vector")
        digests = {s: builds.sha256(folder / f"layout-{s}" / "palbench_micro") for s in (1, 2, 3)}
        outs = [self.folder / "run.json", self.folder / "again.json"]
        for seed, out in enumerate(outs):
            done = self.results("run", "--exe", folder, "--processes", 6, "--repetitions", 2, "--seed", seed,
                                "--filter", "insert/start", "--target", 2, "--out", out)
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("the 3 code layouts it ran differ more than that", done.stderr)
        run = reader.read_report(outs[0])
        metric = run.cases["insert/start/vector/77"].metrics["ns_per_op"]
        self.assertEqual(sorted(set(zip(metric.processes, metric.layouts))),
                         [(i, digests[1 + i % 3]) for i in range(6)])
        groups, level = stats.replicates(metric)
        self.assertEqual((len(groups), level), (3, stats.LAYOUTS))
        # Two runs over the same builds pool into one of the same three
        # layouts, each run's processes its own.
        pooled, = reader.pool([run, reader.read_report(outs[1])])
        metric = pooled.cases["insert/start/vector/77"].metrics["ns_per_op"]
        self.assertEqual(len(set(metric.processes)), 12)
        self.assertEqual(set(metric.layouts), set(digests.values()))
        self.assertEqual(sorted(map(len, stats.replicates(metric)[0])), [4, 4, 4])

    def test_one_round_a_process_gives_no_advice_and_ends_well(self):
        # As the decision run: a round per process splits no case's noise.
        out = self.folder / "run.json"
        done = self.results("run", "--exe", self.exe("micro"), "--processes", 3, "--repetitions", 1, "--out", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, rf"\nrun: wrote {re.escape(str(out))}: 3 processes in \d+ s \(seed \d+\)\n")
        self.assertNotIn("error", done.stderr)

    def test_target_and_budget_add_the_processes_the_pilot_asks_for(self):
        # The stand-in's processes differ by 5 %: a 4 % half-width needs
        # more than the 3 processes of the pilot; the extra ones run the
        # rounds the advice names.
        out = self.folder / "run.json"
        done = self.results("run", "--exe", self.exe("micro"), "--processes", 3, "--seed", 2, "--filter", "insert",
                            "--target", 4, "--budget", 60, "--out", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        more, advised = map(int, re.search(r"run: (\d+) more processes of (\d+) rounds for ±4 %", done.stderr).groups())
        processes = json.loads(out.read_text())["context"][reader.PROCESSES_KEY]
        self.assertEqual(len(processes), 3 + more)
        metric = reader.read_report(out).cases["insert/start/pal/77"].metrics["ns_per_op"]
        rounds = [metric.processes.count(p) for p in sorted(set(metric.processes))]
        self.assertEqual(rounds, [3] * 3 + [advised] * more)

    def test_a_run_no_count_of_processes_can_narrow_enough_is_called_sound_with_what_more_would_buy(self):
        out = self.folder / "run.json"
        for noisy, rounds, reached in (("insert", 3, False),  # processes 30 % apart: not even 200 bring ±2 %
                                       ("^$", 1, True)):  # one round each, 5 % apart: no split, an outlook
            with self.subTest(noisy=noisy, rounds=rounds):
                done = self.results("run", "--exe", self.exe("micro", noisy=noisy), "--processes", 3, "--seed", 2,
                                    "--filter", "insert", "--repetitions", rounds, "--out", out)
                self.assertEqual(done.returncode, 0, done.stderr)
                said = done.stderr.strip().splitlines()[-1]
                self.assertTrue(said.startswith("run: the run is sound and its report whole."), said)
                widths = re.search(rf"±([\d.]+) % with 3 processes of {rounds} rounds; it would be ±([\d.]+) % "
                                   r"with 6 \((\d+) % of the cases within ±2 %\) and ±([\d.]+) % with 200 \((\d+) %",
                                   said)
                self.assertIsNotNone(widths, said)
                now, six, _, many, share = map(float, widths.groups())
                self.assertGreater(now, six)
                self.assertGreater(six, many)
                self.assertEqual(share >= 100 * run_module.ADVISED_SHARE, reached, said)
                self.assertEqual(bool(re.search(r"; --processes \d+ would bring 90 % of them within ±2 %$", said)),
                                 reached, said)

    def test_the_least_busy_cpu_is_chosen_and_waiting_on_io_is_idle(self):
        from palbench_results import run
        # user nice system idle iowait irq softirq: cpu0 is busy 20 of 100
        # jiffies, its 10 of iowait idle as its 70 of idle are.
        stat_text = ("cpu  30 0 30 140 10 0 0 0 0 0\n"
                     "cpu0 10 0 10 70 10 0 0 0 0 0\ncpu1 20 0 20 70 0 0 0 0 0 0\nintr 1 2 3\n")
        with mock.patch.object(run.Path, "read_text", return_value=stat_text):
            self.assertEqual(run.cpu_times(), {0: (20, 100), 1: (40, 110)})
        with mock.patch.object(run.os, "sched_getaffinity", return_value={0, 1, 2, 3}):
            self.assertEqual(run.choose_cpu({"cpu_busy": {"0": 0.9, "1": 0.2, "2": 0.5, "3": 0.6}}), 1)
            # Of two as idle, the higher-numbered.
            self.assertEqual(run.choose_cpu({"cpu_busy": {"0": 0.1, "1": 0.4, "2": 0.1, "3": 0.4}}), 2)

    def test_costs_share_a_processes_time_outside_its_rounds_among_its_cases(self):
        from palbench_results import run

        def rows(name, *seconds):
            return [{"run_name": f"{name}/manual_time", "time_unit": "ms", "real_time": 1000.0 * s, "iterations": 1}
                    for s in seconds]
        layout = run.Layout(0, 0)
        # 10 s, of which A's one round of 2 s and B's two of 1 s: 6 s
        # outside them, 3 s for each case. 6 s with A's one round of 1 s:
        # 5 s outside it.
        first = run.Process(0, Path("exe"), layout, ["A", "B"], seconds=10.0, rows=rows("A", 2.0) + rows("B", 1.0, 1.0))
        second = run.Process(1, Path("exe"), layout, ["A"], seconds=6.0, rows=rows("A", 1.0))
        costs = run.costs([first, second])
        self.assertEqual(costs.keys(), {"A", "B"})
        self.assertAlmostEqual(costs["A"][0], 4.0)
        self.assertAlmostEqual(costs["A"][1], 1.5)
        self.assertAlmostEqual(costs["B"][0], 3.0)
        self.assertAlmostEqual(costs["B"][1], 1.0)

    def test_harness_arguments_and_a_passed_deadline(self):
        import argparse
        import io
        from palbench_results import run
        self.assertEqual(run.harness_args(argparse.Namespace(repetitions=3, batches=None)),
                         ["--benchmark_repetitions=3"])
        self.assertEqual(run.harness_args(argparse.Namespace(repetitions=1, batches=5)),
                         ["--benchmark_repetitions=1", "--palbench_batches=5"])
        # --decision and --life set their options, and one given after wins.
        parser = argparse.ArgumentParser()
        run.add_arguments(parser)
        for words, cases, processes, batches in [
                (["--decision"], "^ratio/", 9, 13), (["--processes", "4", "--decision"], "^ratio/", 9, 13),
                (["--decision", "--processes", "4", "--batches", "2"], "^ratio/", 4, 2),
                (["--life"], run.LIFE["filter"], 9, 13), (["--decision", "--life"], run.LIFE["filter"], 9, 13),
                (["--life", "--filter", "^mix/"], "^mix/", 9, 13)]:
            with self.subTest(words=words):
                args = parser.parse_args(words + ["--out", "x.json"])
                self.assertEqual((args.filter, args.processes), (cases, processes))
                self.assertEqual(run.harness_args(args), ["--benchmark_repetitions=1", f"--palbench_batches={batches}"])
        # Past the deadline no process starts, and those not run are dropped.
        processes = [run.Process(i, self.exe("micro"), run.Layout(0, 0), CASES[:1]) for i in range(2)]
        state = runstate.State.open(self.folder / "state", "run", {}, 1, False)
        run.run_all(processes, [], 0, state, io.StringIO(), deadline=time.monotonic() - 1)
        self.assertEqual(processes, [])

    def test_advice_takes_the_median_cases_rounds_and_the_fewest_processes_that_reach_the_share(self):
        import numpy as np
        from palbench_results import run, stats
        # Three cases whose processes differ by 1 %, 2 % and 4 % about
        # rounds that differ by 3 %: each asks for its own rounds.
        rng = np.random.default_rng(4)
        rows, costs = [], {}
        for name, between in [("insert/start/pal/77", 0.01), ("insert/start/vector/77", 0.02),
                              ("delete/rand/pal/77", 0.04)]:
            for process in range(8):
                centre = 100 * np.exp(rng.normal(0, between))
                rows += [{"name": f"{name}/manual_time", "run_name": f"{name}/manual_time", "run_type": "iteration",
                          "time_unit": "us", "real_time": 1.0, "ns_per_op": centre * np.exp(rng.normal(0, 0.03)),
                          reader.PROCESS_KEY: process} for _ in range(4)]
            costs[name] = (4.0, 1.0)
        measured = reader.run_of({"context": {}, "benchmarks": rows}, Path("run.json"))
        splits = [stats.variance_split(stats.process_groups(c.metrics["ns_per_op"])) for c in measured.cases.values()]
        planned = sorted(stats.plan(s, 3.0, 4.0, 1.0)[1] for s in splits)
        self.assertEqual(len(set(planned)), 3, planned)
        processes, rounds, seconds = run.advise(measured, costs, 3.0)
        self.assertEqual(rounds, planned[1])

        def met(k):
            return sum(100 * stats.predicted_half_width(s, k, rounds) <= 3.0 for s in splits)
        # Nine cases in ten of three is all three.
        self.assertEqual((met(processes), met(processes - 1) < 3), (3, True))
        self.assertAlmostEqual(seconds, processes * 3 * (4.0 + rounds * 1.0))
        # A share met exactly is met: two cases in three of three is two.
        with mock.patch.object(run, "ADVISED_SHARE", 2 / 3):
            fewer = run.advise(measured, costs, 3.0)[0]
        self.assertEqual((met(fewer) >= 2, met(fewer - 1) < 2), (True, True))
        self.assertLess(fewer, processes)

    def test_a_budget_runs_no_more_processes_than_the_advice_names(self):
        import argparse
        import io
        from unittest import mock
        from palbench_results import run
        out = self.folder / "run.json"
        args = argparse.Namespace(exe=str(self.exe("micro")), filter="insert", processes=3, repetitions=2, batches=None,
                                  cpu=None, seed=5, out=str(out), target=2.0, budget=600.0, huge_pages=False,
                                  state=None, resume=False)
        # Advice of 7 processes of 4 rounds, 1 s each: 4 more within the budget.
        with mock.patch.object(run, "advise", return_value=(7, 4, 7.0)):
            self.assertEqual(run.run(args, err=io.StringIO()), 0)
        processes = json.loads(out.read_text())["context"][reader.PROCESSES_KEY]
        self.assertEqual(len(processes), 7)
        metric = reader.read_report(out).cases["insert/start/pal/77"].metrics["ns_per_op"]
        self.assertEqual([metric.processes.count(p) for p in range(7)], [2] * 3 + [4] * 4)

    def test_huge_pages_join_the_tunables_already_set(self):
        from unittest import mock
        from palbench_results import run
        self.assertEqual(run.environment(False), {})
        with mock.patch.dict(os.environ, {"GLIBC_TUNABLES": "glibc.malloc.arena_max=1"}):
            self.assertEqual(run.environment(True),
                             {"GLIBC_TUNABLES": "glibc.malloc.arena_max=1:" + run.HUGE_PAGES_TUNABLE})
        with mock.patch.dict(os.environ, {}, clear=True):
            self.assertEqual(run.environment(True), {"GLIBC_TUNABLES": run.HUGE_PAGES_TUNABLE})

    def test_failures_end_with_one_line_and_status_2(self):
        out = self.folder / "run.json"
        for args, said in [
            (["--exe", self.exe("broken", fail="cannot map the storage block")], "cannot map the storage block"),
            # Both commands a tree with no build needs, in the order it needs them.
            (["--exe", self.folder / "missing"],
             "no such executable (configure and build it: cmake --preset release && cmake --build --preset release)"),
            (["--exe", self.exe("micro"), "--filter", "nothing"], "no case matches"),
            (["--exe", self.exe("micro"), "--processes", 0], "--processes 0: from 1 to 200"),
            (["--exe", self.exe("micro"), "--processes", 100_000_000], "--processes 1e+08: from 1 to 200"),
            # The harness's own plan is no --batches at all, never --batches 0.
            (["--exe", self.exe("micro"), "--batches", 0], "--batches 0: must be at least 1"),
            (["--exe", self.exe("micro"), "--repetitions", 0], "--repetitions 0: must be at least 1"),
            (["--exe", self.exe("micro"), "--target", "nan"], "--target nan: a target is a half-width"),
            (["--exe", self.exe("micro"), "--target", -1], "--target -1: a target is a half-width"),
            (["--exe", self.exe("micro"), "--target", "inf"], "--target inf: a target is a half-width"),
            (["--exe", self.exe("micro"), "--budget", "nan"], "--budget nan: a budget is a finite number"),
            (["--exe", self.exe("micro"), "--budget", "inf"], "--budget inf: a budget is a finite number"),
            (["--exe", self.exe("micro"), "--budget", 0], "--budget 0: a budget is a finite number"),
            (["--exe", self.exe("killed", at=(1, "segv"))], "was killed by SIGSEGV"),
            (["--exe", self.exe("micro"), "--decision", "--count", 0], "--count '0': an element count is a whole"),
            (["--exe", self.exe("micro"), "--decision", "--count", "2e4"], "--count '2e4': an element count"),
        ]:
            with self.subTest(said):
                done = self.results("run", *args, "--out", out)
                self.assertEqual(done.returncode, 2)
                line = done.stderr.strip().splitlines()[-1]
                self.assertIn(said, line)
                self.assertNotIn("Traceback", done.stderr)
                self.assertFalse(out.exists())
                self.assertFalse(runstate.default_folder(out).exists())

    def test_a_decision_at_a_count_takes_its_rounds_and_processes_from_it_unless_told(self):
        from palbench_results import run
        for given, count, expected in [({}, "256", (117, 27)), ({}, "20000", (3, 9)), ({}, "2283", (13, 9)),
                                       ({"batches": 40}, "256", (40, 27)), ({"processes": 5}, "64", (469, 5))]:
            with self.subTest(given=given, count=count):
                args = run.argparse.Namespace(**(dict(run.DECISION, decision=True, count=count) | given))
                run.check_count(args)
                self.assertEqual((args.batches, args.processes), expected)
                self.assertEqual(args.count, int(count))

    def test_a_run_of_one_round_a_process_ends_well_without_an_outlook(self):
        # One round a process, as the decision runs, splits no variance.
        out = self.folder / "run.json"
        done = self.results("run", "--exe", self.exe("micro"), "--processes", 3, "--repetitions", 1, "--out", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("Traceback", done.stderr)
        self.assertTrue(out.exists())

    def test_a_record_size_the_harness_cannot_hold_is_refused_before_anything_is_built(self):
        # The size is checked against the harness's own assertions, compiled
        # alone: one line with the harness's reason, and no build folder.
        out = self.folder / "run.json"
        build = TOOLS.parent / "build"
        for size, said in [("0", "--bytes '0': a record size is a whole number of bytes above 0"),
                           ("400,-1", "--bytes '-1': a record size is a whole number of bytes above 0"),
                           ("four", "--bytes 'four': a record size is a whole number of bytes above 0"),
                           ("873", "--bytes 873: a record larger than 872 bytes leaves the PAL fewer than 2,283 nodes"),
                           ("400,7", "--bytes 7: a record holds at least its 8-byte key"),
                           ("400 alone", "--bytes goes with --decision: it runs the decision at those record sizes")]:
            with self.subTest(size=size):
                before = sorted(build.glob("release-bytes-*")) if build.is_dir() else []
                decision = [] if size.endswith(" alone") else ["--decision"]
                done = self.results("run", *decision, "--bytes", size.removesuffix(" alone"), "--out", out)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stderr.splitlines(), [f"tools/results run: {said}"])
                self.assertEqual(sorted(build.glob("release-bytes-*")) if build.is_dir() else [], before)
                self.assertFalse(out.exists())


class Coverage(unittest.TestCase):
    EXPERIMENTS = 200

    def test_the_interval_covers_a_known_change_of_processes_in_two_modes(self):
        # Each process 20 ns, or 45 in one of three, times a 2 % noise of its
        # own, the new build 1.3 times the old; over 8 pairs each side's
        # layout moves the pair's processes by 3 % more. At ab's slot
        # counts: its 16 first slots, over one build a side and over 8
        # pairs, and after a second stage of 128 more.
        rng = np.random.default_rng(4)
        change = 1.3

        def process():
            return (45.0 if rng.random() < 1 / 3 else 20.0) * math.exp(rng.normal(0, 0.02))

        for slots, pairs in [(16, 1), (16, 8), (144, 8)]:
            with self.subTest(slots=slots, pairs=pairs):
                covered = 0
                for _ in range(self.EXPERIMENTS):
                    old_layout, new_layout = (np.exp(rng.normal(0, 0.03 if pairs > 1 else 0.0, pairs))
                                              for _ in range(2))
                    olds = [[process() * old_layout[s % pairs]] for s in range(slots)]
                    news = [[change * process() * new_layout[s % pairs]] for s in range(slots)]
                    interval = ab.change_of(list(range(slots)), olds, news, pairs)
                    covered += interval.low <= change <= interval.high
                self.assertGreaterEqual(covered / self.EXPERIMENTS, 0.94)


class ResultFormat(unittest.TestCase):
    """ab's compact result is read back only as it was written: a later
    version, or a row whose interval or levels are not of their form, is
    refused in one line naming the file."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.path = Path(folder.name) / "result.json"

    def result(self, **row):
        side = {"given": "x", "digest": "d", "layouts": [{"executable": "x", "sha256": "d", "seed": None}]}
        return {ab_result.FORMAT_KEY: ab_result.FORMAT_VERSION,
                "context": {"machine": {"text": "m"}, "host": {"start": None, "end": None},
                            "sides": {"old": side, "new": side}, "settings": {}, "slots": {"pairs": 1}},
                "rows": [{"case": "insert/start/pal/77", "figure": "ns/op", "old": 10.0, "new": 11.0,
                          "change": [1.1, 1.05, 1.16], "verdict": verdicts.SLOWER.word,
                          "modes": [10.0, 20.0, 6, 4], "levels": {"layout": 0.01, "process": 0.02, "round": None}}
                         | row]}

    def test_written_and_read_back(self):
        ab_result.write(self.result(), self.path)
        # A row a line, as a diff of a committed result reads best.
        self.assertIn("  " + json.dumps(self.result()["rows"][0], separators=(",", ":")),
                      self.path.read_text().splitlines())
        read = ab_result.read(self.path)
        row, = read.rows
        self.assertEqual((row["change"].estimate, row["change"].low, row["change"].high), (1.1, 1.05, 1.16))
        self.assertEqual(row["modes"], stats.Modes(10.0, 20.0, 6, 4))
        self.assertEqual(row["levels"], stats.Levels(0.01, 0.02, None))

    def test_what_is_not_of_its_form_is_refused(self):
        later = self.result()
        later[ab_result.FORMAT_KEY] = ab_result.FORMAT_VERSION + 1
        for name, data, said in [
            ("a later version", later, f"{ab_result.FORMAT_KEY} {ab_result.FORMAT_VERSION + 1}: these tools read"),
            ("a harness report", {"context": {}, "benchmarks": []}, "not a result of tools/results ab"),
            ("an interval not about its estimate", self.result(change=[1.1, 1.12, 1.2]), "row 0: a change's interval"),
            ("a verdict of no word", self.result(verdict="worse"), "row 0: not a row of a case with a verdict"),
            ("levels of another form", self.result(levels={"layout": -1.0, "process": 0.1, "round": None}),
             "row 0: levels are"),
            ("modes of another form", self.result(modes=[10.0, 20.0, 0, 4]), "row 0: modes are"),
            ("modes of no time", self.result(modes=[0.0, 20.0, 6, 4]), "row 0: modes are"),
            ("a change of no estimate", self.result(change=[None, 1.05, 1.16]), "row 0: a change is [estimate"),
            ("a version that is no number", dict(self.result(), **{ab_result.FORMAT_KEY: True}), "these tools read"),
            ("no rows", dict(self.result(), rows=[]), "no context and rows"),
        ]:
            with self.subTest(name):
                self.path.write_text(json.dumps(data))
                with self.assertRaises(ab_result.ResultError) as caught:
                    ab_result.read(self.path)
                self.assertIn(said, str(caught.exception))
                self.assertTrue(str(caught.exception).startswith(str(self.path)))
                self.assertNotIn("\n", str(caught.exception))


class Outputs(StandIn):
    def test_an_output_that_cannot_be_written_is_refused_before_any_process_runs(self):
        exe, other = self.exe("micro"), self.exe("other")
        notes = self.folder / "notes.txt"
        notes.write_text("kept\n")
        (self.folder / "folder").mkdir()
        os.link(exe, self.folder / "linked")
        (self.folder / "named").symlink_to(exe)
        listing = sorted(self.folder.rglob("*"))
        one = ("--processes", 2, "--filter", "insert/start/pal")
        for args, said in [
            (("run", "--exe", exe, "--out", exe, *one), "also an input"),
            (("run", "--exe", exe, "--out", self.folder / "linked", *one), "also an input"),
            (("run", "--exe", exe, "--out", self.folder / "named", *one), "also an input"),
            (("run", "--exe", exe, "--out", self.folder / "folder", *one), "not a regular file"),
            (("run", "--exe", exe, "--out", notes / "run.json", *one), "is not a folder"),
            (("run", "--exe", exe, "--out", self.folder / "run.json", "--state", notes, *one), "not a folder"),
            (("ab", exe, other, "--save", notes, *one), "is not a folder"),
            (("ab", exe, other, "--html", other, *one), "also an input"),
            (("ab", exe, other, "--html", self.folder / "folder", *one), "not a regular file"),
        ]:
            with self.subTest(args[:1] + args[-len(one) - 2:-len(one)]):
                done = self.results(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(said, done.stderr.strip().splitlines()[-1])
                self.assertNotIn("Traceback", done.stderr)
                self.assertFalse((self.folder / "runs").exists(), "a process ran")
                self.assertEqual(sorted(self.folder.rglob("*")), listing)
        self.assertEqual(notes.read_text(), "kept\n")

    def test_a_relative_executable_runs_as_the_shell_runs_it(self):
        self.exe("palbench_micro")
        (self.folder / "bin").mkdir()
        os.link(self.exe("other"), self.folder / "bin" / "on_path")
        one = ("--processes", 2, "--filter", "insert/start/pal", "--seed", 1)
        path = dict(os.environ, PATH=f"{self.folder / 'bin'}:{os.environ['PATH']}")
        for args in [("run", "--exe", "./palbench_micro", "--out", "run.json", *one),
                     ("ab", "./palbench_micro", "../" + self.folder.name + "/other", *one, "--budget", 0),
                     ("run", "--exe", "on_path", "--out", "path.json", *one)]:
            with self.subTest(args):
                done = subprocess.run([sys.executable, str(RESULTS), *map(str, args)], capture_output=True, text=True,
                                      cwd=self.folder, env=path, timeout=120)
                self.assertIn(done.returncode, (0, 1), done.stderr)
        processes = json.loads((self.folder / "path.json").read_text())["context"]["palbench_processes"]
        self.assertEqual({p["executable"] for p in processes}, {str(self.folder / "bin" / "on_path")})
        # A bare name is looked for on PATH alone, as the shell does.
        done = self.results("run", "--exe", "palbench_micro", "--out", "x.json", *one)
        self.assertEqual(done.returncode, 2)
        self.assertIn("palbench_micro: no such executable on PATH (./palbench_micro names the one in this folder",
                      done.stderr)


class AB(StandIn):
    def test_schedule_pairs_every_chunk_in_alternating_order(self):
        cases = [f"c{i}" for i in range(5)]
        order = ab.schedule(cases, 3, 2, random.Random(1))
        self.assertEqual(len(order), 3 * 3 * 2)
        pairs = [order[i:i + 2] for i in range(0, len(order), 2)]
        for (slot_a, build_a, chunk_a), (slot_b, build_b, chunk_b) in pairs:
            self.assertEqual((slot_a, chunk_a), (slot_b, chunk_b))
            self.assertEqual({build_a, build_b}, {"old", "new"})
        self.assertEqual([pair[0][1] for pair in pairs], ["old", "new"] * 4 + ["old"])
        for slot in range(3):
            ran = [c for s, b, chunk in order if s == slot and b == "old" for c in chunk]
            self.assertEqual(sorted(ran), cases)

    def test_verdicts_and_exit_status(self):
        old, slower = self.exe("old"), self.exe("slower", slower=1.10, slow="vector")
        for new, status, verdicts in [
            # The same build: the layouts move every process by 5 %, but
            # each pair shares its layout, so nothing is called.
            (self.exe("same"), 0, {"unchanged": 4}),
            (slower, 1, {"unchanged": 2, "slower": 2}),
            (self.exe("faster", slower=0.8, slow="insert/start/pal"), 0, {"unchanged": 3, "faster": 1}),
        ]:
            with self.subTest(new.name):
                done = self.results("ab", old, new, "--processes", 4, "--chunk", 3, "--seed", 5, "--all")
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                counted = {v: sum(line.startswith(v + " ") for line in done.stdout.splitlines())
                           for v in ("faster", "slower", "unchanged", "unstable")}
                self.assertEqual({v: n for v, n in counted.items() if n}, verdicts, done.stdout)
                # One build a side and one round: no level told apart, no split shown.
                self.assertNotIn("variance", done.stdout)
        page = self.folder / "ab.html"
        done = self.results("ab", old, slower, "--processes", 4, "--seed", 5, "--html", page)
        self.assertRegex(done.stdout, r"slower +insert/start/vector/77 ns/op: .* \+10\.00 %")
        # The page leads with the verdict and its exit status, the slower figures first.
        text = page.read_text()
        self.assertIn("2 times per operation slower beyond 5 %: exit status 1", text)
        self.assertIn("Made by tools/results ab", text)
        # It names both executables, each with its digest, and the seed, and
        # warns of nothing that runs made apart would need.
        for exe in (old, slower):
            self.assertIn(f"{exe}, sha256 {hashlib.sha256(exe.read_bytes()).hexdigest()}", text)
        self.assertIn(f"<title>palbench_micro: {old} against {slower}</title>", text)
        self.assertIn("seed 5 (--seed 5 draws", text)
        self.assertNotIn(compare.APART, text)
        table = text[text.index('id="comparison"'):]
        self.assertLess(table.index("slower"), table.index("unchanged"))

    def test_the_compact_result_holds_the_rows_printed_and_what_the_run_was(self):
        # Two layouts a side, the new side's PAL 30 % slower at the start.
        old, new = self.layouts("a", [1, 2]), self.layouts("b", [7, 8], slower=1.3, slow="insert/start/pal")
        result = self.folder / "result.json"
        done = self.results("ab", old, new, "--processes", 6, "--chunk", 2, "--seed", 3, "--budget", 0, "--all",
                            "--result", result)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        read = ab_result.read(result)
        printed = {tuple(line.split()[:2]) for line in done.stdout.splitlines() if line.split()[0] in VERDICT_WORDS}
        self.assertEqual({(r["verdict"], r["case"]) for r in read.rows}, printed)
        self.assertEqual(len(printed), len(CASES))
        self.assertIn(verdicts.tally_text(read.rows), done.stdout)
        slower, = [r for r in read.rows if r["verdict"] == verdicts.SLOWER.word]
        self.assertAlmostEqual(slower["change"].estimate, 1.3, places=4)
        self.assertIsNotNone(slower["levels"].layout)
        context = read.context
        self.assertEqual((read.seeds("old"), read.seeds("new")), ([1, 2], [7, 8]))
        for side, folder in (("old", old), ("new", new)):
            exes = sorted(folder.glob("layout-*/palbench_micro"))
            self.assertEqual([layout["sha256"] for layout in context["sides"][side]["layouts"]],
                             [builds.sha256(e) for e in exes])
            self.assertEqual(context["sides"][side]["digest"], builds.digest(exes))
        self.assertEqual((context["seed"], context["exit"], read.pairs), (3, 1, 2))
        self.assertEqual(context["slots"], {"first": 6, "later": 0, "later_cases": 0, "pairs": 2})
        self.assertEqual(context["settings"]["chunk"], 2)
        self.assertGreater(context["wall_seconds"], 0)
        self.assertIsNotNone(read.load("start"))
        self.assertIsNotNone(read.load("end"))
        self.assertEqual(context["machine"]["cpu_model"], "Fixture CPU")

    def test_the_cases_unstable_after_the_first_slots_get_the_later_ones(self):
        # One case's two builds differ by 30 % from process to process: four
        # slots cannot tell it, and the budget then buys it the most later
        # slots there are (8 times 4); the others keep their four.
        old, new = self.exe("old", noisy="insert/start/pal"), self.exe("new", noisy="insert/start/pal")
        for budget, more in [(120, 32), (0, 0)]:
            with self.subTest(budget=budget):
                save = self.folder / f"saved{budget}"
                done = self.results("ab", old, new, "--processes", 4, "--chunk", 1, "--seed", 3, "--budget", budget,
                                    "--save", save, "--all")
                self.assertIn(done.returncode, (0, 1), done.stderr)
                if not budget:
                    # Unstable is no slower: it fails nothing.
                    self.assertIn("0 slower, 3 unchanged, 1 unstable", done.stdout)
                    self.assertEqual(done.returncode, 0)
                said = re.search(r"ab: (\d+) more slots for the 1 cases unstable after 4", done.stderr)
                self.assertEqual(int(said.group(1)) if said else 0, more, done.stderr)
                self.assertEqual(f"and {more} more for 1 cases unstable after them" in done.stdout, bool(more))
                for build in ("old", "new"):
                    run = reader.read_report(save / f"{build}.json")
                    slots = {c: len(set(run.cases[c].metrics["ns_per_op"].processes)) for c in CASES}
                    self.assertEqual(slots, {c: 4 + more if c == "insert/start/pal/77" else 4 for c in CASES})

    def test_pairs_are_compared_within_their_slot_and_a_figure_needs_two_slots(self):
        # The slots' levels differ by a factor of 2.75, and in each the new
        # build is 10 % slower: within each pair the change is plain, while
        # the two builds resampled apart could not tell it from the slots.
        levels = [100.0, 150.0, 220.0, 80.0]

        def run(build, factor):
            rows = [{"name": f"{case}/manual_time", "run_name": f"{case}/manual_time", "run_type": "iteration",
                     "time_unit": "us", "real_time": 1.0, "ns_per_op": level * factor * (1 + 0.001 * r),
                     reader.PROCESS_KEY: slot}
                    for slot, level in enumerate(levels) for r in range(3) for case in CASES[:1]]
            # The second case shares one slot of the two builds alone.
            rows += [{"name": f"{CASES[1]}/manual_time", "run_name": f"{CASES[1]}/manual_time",
                      "run_type": "iteration", "time_unit": "us", "real_time": 1.0, "ns_per_op": 100.0 * factor,
                      reader.PROCESS_KEY: slot} for slot in ((0, 1) if build == "old" else (1, 2))]
            return reader.run_of({"context": {}, "benchmarks": rows}, Path(f"{build}.json"))
        rows, only, left = ab.compare_slots(run("old", 1.0), run("new", 1.10), 5.0)
        self.assertEqual([(r["case"], r["verdict"]) for r in rows], [(CASES[0], "slower")])
        self.assertAlmostEqual(rows[0]["change"].estimate, 1.10, places=6)
        self.assertLess(rows[0]["change"].high, 1.11)
        self.assertEqual((only, left), ([], [f"{CASES[1]} ns/op"]))
        # The command says what it left out, once, on standard error.
        import argparse
        from contextlib import redirect_stderr
        args = argparse.Namespace(threshold=5.0, old="old", new="new", all=False, html=None, result=None, processes=4)
        err = io.StringIO()
        with redirect_stderr(err):
            self.assertEqual(ab.report(run("old", 1.0), run("new", 1.10), 1, ([], 0), 1, 1.0,
                                       {"old": [Path("old")], "new": [Path("new")]}, args, io.StringIO()), 1)
        self.assertEqual(err.getvalue(), f"warning: left out 1 figures of cases both builds ran, in one build only or "
                                         f"in fewer than two slots of both: {CASES[1]} ns/op\n")
        # Past three, the first three and an ellipsis.
        with redirect_stderr(err), mock.patch.object(ab, "compare_slots", return_value=(
                ab.compare_slots(run("old", 1.0), run("new", 1.10), 5.0)[0], [], ["a x", "b x", "c x", "d x"])):
            ab.report(run("old", 1.0), run("new", 1.10), 1, ([], 0), 1, 1.0, {"old": [Path("old")], "new": [Path("new")]},
                      args, io.StringIO())
        self.assertTrue(err.getvalue().endswith("warning: left out 4 figures of cases both builds ran, in one build "
                                                "only or in fewer than two slots of both: a x, b x, c x ...\n"))

    def test_the_later_slots_fit_both_builds_in_what_the_budget_leaves(self):
        from palbench_results import run
        # Four processes of one case each, 2 s apiece: a later slot of one
        # case runs it in both builds, 4 s.
        first = [run.Process(i, Path("exe"), run.Layout(0, 0), ["a"], seconds=2.0) for i in range(4)]
        self.assertEqual(ab.later_slots(first, ["a"], 20.0, 4), 5)
        self.assertEqual(ab.later_slots(first, ["a", "b"], 20.0, 4), 2)
        self.assertEqual(ab.later_slots(first, ["a"], 1000.0, 4), 4 * ab.MOST_LATER_SLOTS_FACTOR)
        self.assertEqual(ab.later_slots(first, ["a"], -5.0, 4), 0)
        self.assertEqual(ab.later_slots(first, [], 20.0, 4), 0)

    def test_the_second_stage_stops_at_the_budgets_deadline(self):
        # On a clock the test drives: every process of the first stage takes
        # 10 s and of the second 20 s, the host having grown busier. The
        # first stage's 32 processes (4 slots of 4 one-case chunks in two
        # builds) end at 320 s of a 520 s budget; the one unstable case gets
        # the 200 s left at its first stage's 20 s a slot: 10 slots, 20
        # processes. At 20 s each, the 11th starts at 520 s, and no later
        # one starts.
        from palbench_results import run
        clock = [0.0]
        noisy = random.Random(4)

        def run_process(process, cpu, harness_args, state, progress, extra_env=None):
            second = process.index >= 4
            clock[0] += 20.0 if second else 10.0
            process.seconds, process.context = (20.0 if second else 10.0), {}
            for case in process.cases:
                value = 100.0 * (noisy.gauss(1.0, 0.3) if case == CASES[0] else 1.0 + process.index / 10)
                process.rows.append({"name": f"{case}/manual_time", "run_name": f"{case}/manual_time",
                                     "run_type": "iteration", "time_unit": "us", "real_time": 1.0,
                                     "ns_per_op": value, reader.PROCESS_KEY: process.index})

        import argparse
        args = argparse.Namespace(filter=".", processes=4, chunk=1, huge_pages=False, repetitions=1, batches=3,
                                  cpu=None, threshold=5.0, budget=520.0, save=None)
        state = runstate.State.open(self.folder / "state", "ab", {}, 3, False)
        exe = self.exe("micro")
        with mock.patch("time.monotonic", lambda: clock[0]), mock.patch.object(run, "run_process", run_process), \
                mock.patch.object(run, "host_state", return_value={"cpu_busy": {}}):
            old, new, _, (again, more), _, _ = ab.measure({"old": [exe], "new": [exe]}, args, state, io.StringIO())
        self.assertEqual((again, more), ([CASES[0]], 10))
        ran = len(old.context[reader.PROCESSES_KEY]) + len(new.context[reader.PROCESSES_KEY])
        self.assertEqual(ran, 32 + 11)
        self.assertEqual(clock[0], 320.0 + 11 * 20.0)

    def test_a_layout_that_moves_a_case_is_no_verdict_over_several_layouts(self):
        # The layout moves insert/start/vector 10 % up or down. One layout a side reads that as
        # the change; eight a side, slots spread over them, see the
        # layouts differ and call nothing, and say how much of the
        # variance is the layout's.
        moved = "insert/start/vector"
        one = self.results("ab", self.exe("a/layout-2/palbench_micro", layout=moved),
                           self.exe("b/layout-9/palbench_micro", layout=moved), "--processes", 16, "--chunk", 4,
                           "--seed", 5, "--all", "--budget", 0)
        self.assertRegex(one.stdout, f"(faster|slower) +{moved}/77")
        old, new = self.layouts("a", range(1, 9), layout=moved), self.layouts("b", range(9, 17), layout=moved)
        save = self.folder / "saved"
        done = self.results("ab", old, new, "--processes", 16, "--chunk", 4, "--seed", 5, "--all", "--budget", 0,
                            "--save", save)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRegex(done.stdout, f"(unchanged|unstable) +{moved}/77 .*two-level|variance: layout")
        self.assertNotRegex(done.stdout, r"^(faster|slower) ")
        self.assertIn("16 slots over 8 build pairs", done.stdout)
        shares = re.search(r"variance: layout (\d+) %", next(line for line in done.stdout.splitlines()
                                                              if moved + "/77" in line))
        # The layout's 10 % against the processes' own 5 % (their heap
        # offsets'): 0.1^2 / (0.1^2 + 0.05^2) = 80 %, from two processes of
        # each of eight builds.
        self.assertTrue(60 <= int(shares.group(1)) <= 95, shares.group(0))
        # Each family's share is the median of its cases' shares.
        per_case = {}
        for line in done.stdout.splitlines():
            found = re.match(r"^\w+ +(\w+/\w+)/\S+ .*variance: layout (\d+) %", line)
            if found:
                per_case.setdefault(found.group(1), []).append(int(found.group(2)))
        family = re.search(r"variance from the code layout, median of each family's cases: (.*)", done.stdout)
        printed = dict(re.findall(r"(\w+/\w+) (\d+) %", family.group(1)))
        self.assertEqual(set(printed), set(per_case))
        for name, shares in per_case.items():
            self.assertAlmostEqual(int(printed[name]), float(np.median(shares)), delta=1)
        # Slot s ran each side's layout s % 8.
        processes = json.loads((save / "new.json").read_text())["context"]["palbench_processes"]
        self.assertEqual({(p["process"], Path(p["executable"]).parent.name) for p in processes},
                         {(s, f"layout-{9 + s % 8}") for s in range(16)})

    def test_a_case_whose_processes_fall_into_modes_is_never_called(self):
        # insert/start/pal lands 2.2 times slower in one process of three,
        # in both builds, and the new build is also 40 % slower there: the
        # modes are named, the case is not called either way, and it gets
        # none of the budget's later slots. The vector, 40 % slower and in
        # one mode, is.
        modal = "insert/start/pal"
        old = self.exe("old", modal=modal)
        new = self.exe("new", modal=modal, slower=1.4, slow="insert/start/(pal|vector)")
        done = self.results("ab", old, new, "--processes", 24, "--chunk", 4, "--seed", 9, "--all", "--budget", 60)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        line, = [line for line in done.stdout.splitlines() if f"{modal}/77" in line]
        self.assertRegex(line, r"^unstable .*processes in two modes \(\d+ processes at [\d.]+, \d+ at [\d.]+\), so "
                               r"not called")
        self.assertRegex(done.stdout, r"(?m)^slower +insert/start/vector/77")
        self.assertNotIn("more slots", done.stderr)
        self.assertIn("(1 of them for modes)", done.stdout)

    def test_failures_end_with_one_line_and_status_2(self):
        old = self.exe("old")
        for args, said in [
            ([old, self.exe("broken", fail="bad flag")], "bad flag"),
            ([old, self.folder / "missing"], "no such executable"),
            ([old, self.folder], "no builds.json in it"),
            ([self.layouts("two", [1, 2]), self.layouts("three", [3, 4, 5])], "has 2 code layouts and"),
            ([old, old, "--processes", 1], "pairing needs two slots"),
            ([old, old, "--budget", -1], "--budget -1: a budget is a finite number of seconds"),
            ([old, old, "--budget", "nan"], "--budget nan: a budget is a finite number of seconds"),
            ([old, old, "--budget", "inf"], "--budget inf: a budget is a finite number of seconds"),
            ([old, old, "--chunk", 0], "--chunk 0: must be at least 1"),
            ([old, old, "--threshold", "inf"], "--threshold inf: a threshold is a percentage from 0 to below 100"),
            ([old, old, "--threshold", "nan"], "--threshold nan: a threshold is a percentage"),
            ([old, old, "--processes", 201], "--processes 201: from 1 to 200"),
            ([old, old, "--filter", "nothing"], "no case matches"),
            ([self.exe("some", cases=CASES[:2]), self.exe("others", cases=CASES[2:])], "share no case of --filter ."),
        ]:
            with self.subTest(said):
                done = self.results("ab", *args)
                self.assertEqual(done.returncode, 2, done.stdout)
                self.assertIn(said, done.stderr.strip().splitlines()[-1])
                self.assertNotIn("Traceback", done.stderr)


def ended(tool, timeout=60):
    """(standard output, standard error) of a command started with Popen,
    once it ends; one that does not end in time (that ignored its signal)
    is killed, so as not to outlive the test, and fails it."""
    try:
        return tool.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        tool.kill()
        tool.communicate()
        raise AssertionError(f"{' '.join(map(str, tool.args[1:3]))} did not end within {timeout} s") from None


def reaped(test, tool):
    """tool, killed when the test ends should it still run (a test that
    failed before waiting for it)."""
    test.addCleanup(lambda: tool.poll() is None and (tool.kill(), tool.communicate()))
    return tool


def alive(pid):
    """Whether pid is a process still running (not a zombie)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def kept(folder):
    """(how many process records a run's folder holds, its other files)."""
    names = sorted(p.name for p in folder.iterdir())
    return len([n for n in names if re.fullmatch(r"\d+\.json", n)]), [n for n in names if not n[0].isdigit()]


class Resume(StandIn):
    """A run that was stopped, killed or lost a process is continued by
    --resume from its folder of process reports, and equals in its plan and
    processes a run of the same seed that was not interrupted."""

    RUN = ("--processes", 6, "--repetitions", 2, "--seed", 8)
    AB = ("--processes", 3, "--chunk", 2, "--seed", 8, "--budget", 0)

    def command(self, kind, exes, out):
        if kind == "run":
            return ("run", "--exe", exes[0], "--out", out, *self.RUN)
        return ("ab", *exes, "--save", out, *self.AB)

    def start(self, *args):
        return reaped(self, subprocess.Popen([sys.executable, str(RESULTS), *map(str, args)], stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, text=True, cwd=self.folder,
                                             env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1", TMPDIR=str(self.tmp))))

    def pids(self):
        path = self.folder / "pids"
        return path.read_text().split() if path.exists() else []

    def wait_for_process(self, n, tool):
        """Waits until the n-th process of the stand-in has started."""
        for _ in range(600):
            if len(self.pids()) >= n or tool.poll() is not None:
                break
            time.sleep(0.05)
        self.assertEqual(len(self.pids()), n, tool.poll())
        return self.pids()[-1]

    def setUp(self):
        super().setUp()
        self.tmp = self.folder / "tmp"
        self.tmp.mkdir()

    def plan_and_processes(self, kind, out):
        """What must agree between two runs of one seed: the plan (seed,
        order, each process's layout and cases) and every repetition."""
        reports = [out] if kind == "run" else [out / "old.json", out / "new.json"]
        kept = []
        for path in reports:
            data = json.loads(path.read_text())
            run_context = data["context"]["palbench_run"]
            kept.append(({k: run_context.get(k) for k in ("seed", "order")},
                         [{k: p[k] for k in ("process", "label", "executable", "cases", "heap_offset",
                                             "environment_pad")} for p in data["context"]["palbench_processes"]],
                         [{k: r[k] for k in ("name", "repetition_index", "ns_per_op", reader.PROCESS_KEY)}
                          for r in data["benchmarks"]]))
        return kept

    def test_a_run_resumed_equals_one_not_interrupted(self):
        # The third process of each run hangs and the command is killed,
        # or the third fails, dies of a signal, or finds its folder gone.
        for kind in ("run", "ab"):
            for what in ("killed", "fail", "segv", "rmdir"):
                with self.subTest(kind, what=what):
                    for old in ("runs", "pids"):
                        (self.folder / old).unlink(missing_ok=True)
                    at = (3, "hang" if what == "killed" else what)
                    exes = [self.exe("old", at=at), self.exe("new", at=at)]
                    out = self.folder / f"{kind}_{what}{'.json' if kind == 'run' else ''}"
                    folder = runstate.default_folder(out)
                    tool = self.start(*self.command(kind, exes, out))
                    if what == "killed":
                        hung = self.wait_for_process(3, tool)
                        tool.kill()
                        ended(tool)
                        # The child dies with the command that started it.
                        for _ in range(100):
                            if not alive(hung):
                                break
                            time.sleep(0.05)
                        self.assertFalse(alive(hung), "the hung process outlived its run")
                    else:
                        _, stderr = ended(tool, 120)
                        self.assertEqual(tool.returncode, 2, stderr)
                        said = stderr.strip().splitlines()[-1]
                        self.assertIn({"fail": "exited with status 2: palbench_micro: failed as the test asked",
                                       "segv": "was killed by SIGSEGV",
                                       "rmdir": f"{folder} was removed during the run, and is made again"}[what],
                                      said)
                        self.assertIn(f"2 processes' reports kept in {folder}: --resume continues the run", said)
                        self.assertNotIn("Traceback", stderr)
                    self.assertFalse(out.exists())
                    self.assertEqual(kept(folder), (2, ["lock", "plan.json"]))
                    done = self.results(*self.command(kind, exes, out), "--resume")
                    self.assertIn(done.returncode, (0, 1), done.stderr)
                    self.assertIn("2 processes done", done.stderr)
                    self.assertFalse(folder.exists(), "a finished run removes its folder")
                    self.assertEqual(len(self.pids()), 3 + (6 if kind == "run" else 12) - 2,
                                     "only the processes not done ran again")
                    whole = self.folder / f"whole_{kind}{'.json' if kind == 'run' else ''}"
                    self.assertIn(self.results(*self.command(kind, exes, whole)).returncode, (0, 1))
                    self.assertEqual(self.plan_and_processes(kind, out), self.plan_and_processes(kind, whole))
                    self.assertEqual(list(self.tmp.iterdir()), [])

    def test_ctrl_c_and_sigterm_end_the_child_and_keep_what_is_done(self):
        for ending, status, name in [(signal.SIGINT, 130, "Ctrl-C"), (signal.SIGTERM, 143, "SIGTERM")]:
            for at in (1, 3):
                with self.subTest(name, at=at):
                    for old in ("runs", "pids"):
                        (self.folder / old).unlink(missing_ok=True)
                    exe = self.exe("micro", at=(at, "hang"))
                    out = self.folder / f"stopped{at}.json"
                    tool = self.start(*self.command("run", [exe], out))
                    hung = self.wait_for_process(at, tool)
                    time.sleep(0.2)
                    tool.send_signal(ending)
                    _, stderr = ended(tool)
                    self.assertEqual(tool.returncode, status, stderr)
                    self.assertNotIn("Traceback", stderr)
                    said = stderr.strip().splitlines()[-1]
                    self.assertFalse(alive(hung), "the child outlived the command")
                    folder = runstate.default_folder(out)
                    if at == 1:
                        # Nothing done: nothing kept.
                        self.assertEqual(said, f"tools/results run: stopped by {name}")
                        self.assertFalse(folder.exists())
                    else:
                        self.assertEqual(said, f"tools/results run: stopped by {name}; 2 processes' reports kept in "
                                               f"{folder}: --resume continues the run")
                        self.assertEqual(kept(folder), (2, ["lock", "plan.json"]))
                    self.assertFalse(out.exists())
                    self.assertEqual(list(self.tmp.iterdir()), [])

    def test_a_resumed_budget_keeps_the_later_processes_its_pilot_decided(self):
        # The pilot's 3 processes ask for more (the stand-in's processes
        # differ by 5 %); the run is killed in the later ones, and the
        # resume runs the ones decided, with their rounds, not a new plan.
        exe = self.exe("micro", at=(5, "hang"))
        out = self.folder / "budget.json"
        command = ("run", "--exe", exe, "--out", out, "--processes", 3, "--seed", 2, "--filter", "insert",
                   "--target", 4, "--budget", 60)
        tool = self.start(*command)
        self.wait_for_process(5, tool)
        tool.kill()
        ended(tool)
        plan = json.loads((runstate.default_folder(out) / "plan.json").read_text())
        more, rounds, _ = plan["decisions"]["later"]
        self.assertGreater(more, 2)
        done = self.results(*command, "--resume")
        self.assertEqual(done.returncode, 0, done.stderr)
        metric = reader.read_report(out).cases["insert/start/pal/77"].metrics["ns_per_op"]
        self.assertEqual([metric.processes.count(p) for p in range(3 + more)], [3] * 3 + [rounds] * more)

    def test_a_resume_takes_only_the_run_it_continues(self):
        exe = self.exe("micro", at=(2, "fail"))
        out = self.folder / "run.json"
        self.assertEqual(self.results(*self.command("run", [exe], out)).returncode, 2)
        folder = runstate.default_folder(out)
        for args, said in [
            (("--processes", 5), "its run was of processes 6, not 5"),
            (("--seed", 9), "its run has seed 8, not 9"),
            (("--filter", "insert"), "its run was of filter '.', not 'insert'"),
        ]:
            with self.subTest(said):
                done = self.results(*self.command("run", [exe], out), *args, "--resume")
                self.assertEqual(done.returncode, 2)
                self.assertIn(said, done.stderr.strip().splitlines()[-1])
        # Another build under the same name is another run.
        exe.write_text(exe.read_text() + "# rebuilt\n")
        done = self.results(*self.command("run", [exe], out), "--resume")
        self.assertEqual(done.returncode, 2)
        self.assertIn("exe_sha256", done.stderr)
        self.assertTrue((folder / "plan.json").exists(), "a refused resume keeps the run")
        plan = (folder / "plan.json").read_text()
        for what, text, said in [
            ("cut short", plan[:40], f"{folder / 'plan.json'}: cannot read it"),
            ("of a later version", plan.replace('"version": 1', '"version": 2'), "not a plan of this tool's"),
            ("of another format", plan.replace('"format": "palbench run state"', '"format": "other"'),
             "not a plan of this tool's"),
            ("of another command", plan.replace('"command": "run"', '"command": "ab"'), "holds a run of tools/results ab"),
        ]:
            with self.subTest(f"a plan {what}"):
                (folder / "plan.json").write_text(text)
                done = self.results(*self.command("run", [exe], out), "--resume")
                self.assertEqual(done.returncode, 2)
                self.assertIn(said, done.stderr)
        (folder / "plan.json").write_text(plan)
        # One at a time: a folder in use is not taken by a second run.
        with open(folder / "lock") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            done = self.results(*self.command("run", [exe], out))
        self.assertEqual(done.returncode, 2)
        self.assertIn(f"{folder}: in use by a run still going", done.stderr)
        # Begun anew, a run replaces the one kept, saying so.
        done = self.results(*self.command("run", [exe], out))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("held a run that stopped before its end", done.stderr)
        self.assertFalse(folder.exists())
        for args, said in [((), "no run to resume here"),
                           (("--state", self.folder), "holds files of no run's")]:
            with self.subTest(said):
                done = self.results(*self.command("run", [exe], out), "--resume", *args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(said, done.stderr)
        self.assertTrue(exe.exists())


if __name__ == "__main__":
    unittest.main()

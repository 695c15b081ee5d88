"""CI's own scripts (.ci/) on inputs planted with the faults they are there
to reject: a check that cannot fail checks nothing. The checks of the counts
gate and of compare, the planting of the nop, and the stage times of
.ci/run, each on a small input whose answer is known.
"""

import json
import shutil
import subprocess
import sys
import tempfile
import types
import unittest
from unittest import mock
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
CI = REPO / ".ci"


def bash(script, *args, cwd=None):
    """Runs script in bash from the source tree with args as $1...; returns
    (status, standard output, standard error)."""
    done = subprocess.run(["bash", "-c", script, "test_ci", *map(str, args)], capture_output=True, text=True,
                          cwd=cwd or REPO, timeout=60)
    return done.returncode, done.stdout, done.stderr


class Folder(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = Path(tmp.name)

    def write(self, name, text):
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text if isinstance(text, str) else json.dumps(text))
        return path

    def check(self, sourced, call, *args):
        """(status, standard error) of a check of a sourced script."""
        status, _, err = bash(f"source .ci/{sourced}; {call} \"$@\"", *args)
        return status, err


# What the gate prints on the planted nop, as tools/results counts does.
PLANTED = {"insert/start/pal/77": "+16.10 %", "delete/rand/floor_links/870": "+17.02 %",
           "traverse/full/pal/435": "+43.00 %"}


def gate_lines(changes):
    return "".join(f"{case}: instructions_per_op {pct} (1.00 -> 2.00): over the 1 % limit\n"
                   for case, pct in changes.items()) + "counts gate: FAILED: ...\n"


class CountsChecks(Folder):
    def test_the_gate_must_have_run_and_passed(self):
        for text, status in [("counts gate: passed: no count per operation of the PAL or a floor rose\n", 0),
                             ("counts per operation:\n  insert/start/pal/77 ...\n", 1),  # run without --gate
                             ("counts gate: not applied (4 cases compared, 1 would fail)\n", 1),
                             ("counts gate: FAILED: 1 case(s) of the PAL or a floor rose\n", 1),
                             ("x counts gate: passed: in some other line\n", 1)]:
            with self.subTest(text):
                gate = self.write("gate.txt", text)
                got, err = self.check("counts_checks.sh", "gate_passed", gate)
                self.assertEqual(got, status)
                self.assertEqual(err, f"counts.sh: the counts were not gated against the baseline, or not passed: see "
                                      f"{gate}\n" if status else "")

    def test_the_planted_nop_must_fail_the_gate_with_status_1(self):
        for planted, status in [(1, 0), (0, 1), (2, 1), (3, 1)]:
            with self.subTest(planted=planted):
                status_, err = self.check("counts_checks.sh", "planted_failed", planted)
                self.assertEqual(status_, status, err)
                if status:
                    self.assertIn(f"the gate exited {planted} on the planted nop, not 1", err)

    def test_every_planted_case_must_be_called_for_a_rise_of_its_instructions(self):
        counts = self.write("planted.json", {"cases": {case: {} for case in PLANTED}})
        fell = dict(PLANTED, **{"traverse/full/pal/435": "-43.00 %"})
        missing = {k: v for k, v in PLANTED.items() if k != "delete/rand/floor_links/870"}
        for what, text, said in [
            ("each called", gate_lines(PLANTED), None),
            ("one whose instructions fell", gate_lines(fell), "did not call traverse/full/pal/435"),
            ("one not called", gate_lines(missing), "did not call delete/rand/floor_links/870"),
            ("called for its misses only", gate_lines(PLANTED).replace(
                "insert/start/pal/77: instructions_per_op", "insert/start/pal/77: d1_misses_per_op"),
             "did not call insert/start/pal/77"),
        ]:
            with self.subTest(what):
                status, err = self.check("counts_checks.sh", "planted_called", sys.executable, counts,
                                         self.write("planted.txt", text))
                self.assertEqual(status, 1 if said else 0, err)
                if said:
                    self.assertIn(said, err)
        # Both kinds of loop must be among the cases counted.
        for kind, cases in [("traversal", ["insert/start/pal/77"]), ("link moves", ["traverse/full/pal/435"])]:
            with self.subTest(f"no {kind}"):
                only = self.write("only.json", {"cases": {case: {} for case in cases}})
                status, err = self.check("counts_checks.sh", "planted_called", sys.executable, only,
                                         self.write("planted.txt", gate_lines(PLANTED)))
                self.assertEqual(status, 1)
                self.assertIn("the planted run counted no", err)
        self.assertEqual(self.check("counts_checks.sh", "planted_called", sys.executable,
                                    self.write("cut.json", "{"), self.write("planted.txt", gate_lines(PLANTED)))[0], 1)


VERDICTS = 'verdicts=(faster slower unchanged unstable); '


def tally_line(faster=0, slower=0, unchanged=0, unstable=0):
    return (f"29 figures compared (threshold 2 %, 95 % intervals): {faster} faster, {slower} slower, "
            f"{unchanged} unchanged, {unstable} unstable\n")


class CompareChecks(Folder):
    def compare_check(self, call, *args):
        status, _, err = bash(f"source .ci/compare_checks.sh; {VERDICTS}{call} \"$@\"", *args)
        return status, err

    def test_a_run_compared_with_itself_is_unchanged_in_every_figure(self):
        for what, status, text, expected in [
            ("every figure unchanged", 0, tally_line(unchanged=29), 0),
            ("one figure, unchanged", 0, tally_line(unchanged=1), 0),
            ("twenty, unchanged", 0, tally_line(unchanged=20), 0),
            ("exit 1", 1, tally_line(unchanged=29), 1),
            ("exit 2", 2, tally_line(unchanged=29), 1),
            ("one unstable", 0, tally_line(unchanged=28, unstable=1), 1),
            ("one faster", 0, tally_line(unchanged=28, faster=1), 1),
            ("nothing compared", 0, tally_line(), 1),
            ("no tally", 0, "before: a.json\n", 1),
        ]:
            with self.subTest(what):
                got, err = self.compare_check("self_compared", status, self.write("self.txt", text))
                self.assertEqual(got, expected)
                self.assertEqual(err.startswith("compare.sh: a run compared with itself "), bool(expected), err)

    def test_the_planted_slowdown_alone_is_called_slower_with_exit_1(self):
        case = "insert/start/pal/77"
        called = f"slower    {case} ns/op: 10 -> 20 +100.00 % [+90.00 %, +110.00 %]\n"
        for what, status, text, expected in [
            ("called", 1, called + tally_line(slower=1, unchanged=28), 0),
            ("called beside one unchanged", 1, called + tally_line(slower=1, unchanged=1), 0),
            ("exit 0", 0, called + tally_line(slower=1, unchanged=28), 1),
            ("exit 2", 2, called + tally_line(slower=1, unchanged=28), 1),
            ("another case slower", 1, called.replace(case, "insert/rand/pal/77") + tally_line(slower=1,
                                                                                                unchanged=28), 1),
            ("a second figure slower", 1, called + tally_line(slower=2, unchanged=27), 1),
            ("an unchanged case unstable", 1, called + tally_line(slower=1, unchanged=27, unstable=1), 1),
        ]:
            with self.subTest(what):
                got, err = self.compare_check("slowdown_called", status, self.write("slowed.txt", text), case)
                self.assertEqual(got, expected)
                self.assertEqual(err.startswith("compare.sh: "), bool(expected), err)

    def test_the_run_holds_its_rounds_of_every_case_the_ratio_familys_among_them(self):
        def report(rounds):
            return {"benchmarks": [{"run_name": name, "run_type": "iteration"} for name, n in rounds.items()
                                   for _ in range(n)] + [{"run_name": "ratio/insert/rand/77", "run_type": "aggregate"}]}
        for what, rounds, expected in [
            ("ten of each", {"insert/start/pal/77/manual_time": 10, "ratio/insert/rand/77": 10}, 0),
            ("the ratio family short", {"insert/start/pal/77/manual_time": 10, "ratio/insert/rand/77": 3}, 1),
            ("no ratio case", {"insert/start/pal/77/manual_time": 10}, 1),
        ]:
            with self.subTest(what):
                status, err = self.compare_check("holds_rounds", sys.executable, self.write("run.json", report(rounds)),
                                                 10)
                self.assertEqual(status, expected, err)
        self.assertEqual(self.compare_check("holds_rounds", sys.executable, self.write("cut.json", "{"), 10)[0], 1)


class PlantNop(Folder):
    """plant_nop.py plants in a copy of the sources it is given, and refuses
    a tree whose loops are not as it knows them."""

    FILES = ("pal/link_moves.hpp", "micro/reads.hpp")

    def tree(self, edit=None):
        tree = self.dir / "tree"
        shutil.rmtree(tree, ignore_errors=True)
        for name in self.FILES:
            text = (REPO / name).read_text()
            self.write(f"tree/{name}", edit(name, text) if edit else text)
        return tree

    def plant(self, tree):
        return subprocess.run([sys.executable, str(CI / "plant_nop.py"), str(tree)], capture_output=True, text=True,
                              timeout=60)

    def test_a_nop_in_every_loop_it_knows(self):
        sys.path.insert(0, str(CI))
        self.addCleanup(sys.path.remove, str(CI))
        import plant_nop
        tree = self.tree()
        done = self.plant(tree)
        self.assertEqual(done.returncode, 0, done.stderr)
        for name in self.FILES:
            before, after = (REPO / name).read_text(), (tree / name).read_text()
            planted = sum(loops for file, _, loops, _ in plant_nop.PLANTS if file == name)
            self.assertEqual(after.count(plant_nop.NOP), planted, name)
            self.assertEqual(after.replace(plant_nop.NOP, "").replace("{ ", "").replace(" }", ""),
                             before.replace("{ ", "").replace(" }", ""))

    def test_a_loop_found_another_number_of_times_is_refused_and_nothing_planted(self):
        body = "std::memcpy(to, to - stride, sizeof(Link));"
        for what, edit in [
            ("one loop gone", lambda name, text: text.replace(body, "/* moved */")),
            ("a loop twice", lambda name, text: text.replace(body, body + " " + body)),
            ("the traversal gone", lambda name, text: text.replace("f(keyAt(view.payload(view.link(i)).data()));",
                                                                   "f(0);")),
        ]:
            with self.subTest(what):
                tree = self.tree(edit)
                before = {name: (tree / name).read_text() for name in self.FILES}
                done = self.plant(tree)
                self.assertEqual(done.returncode, 2)
                self.assertIn("the loops changed", done.stderr)
                self.assertEqual({name: (tree / name).read_text() for name in self.FILES}, before)
        self.assertEqual(self.plant(self.dir / "nowhere").returncode, 2)


class WhereToChange(Folder):
    """The check of the README's "Where to change what" (the copy's build
    aside): a row's edit must write exactly the files the row names, and an
    edit that no longer finds its text is refused."""

    README = ("# x\n\n## Where to change what\n\n| to change | the place | what else follows it |\n|---|---|---|\n"
              "| a size | one line in `src/a.hpp` | the tests (`tests/b.hpp`, `tests/c.py`) |\n"
              "| a thing | `tools/d.py` | nothing |\n\n## After\n\n| not | `e/f.py` |\n")

    def setUp(self):
        super().setUp()
        sys.path.insert(0, str(CI / "where_to_change"))
        self.addCleanup(sys.path.remove, str(CI / "where_to_change"))
        import check
        self.where = check
        for name in ("src/a.hpp", "tests/b.hpp", "tests/c.py", "tools/d.py"):
            self.write(f"tree/{name}", "old\n")

    def edit(self, row, *files):
        def apply(edit):
            for name in files:
                edit.replace(name, "old", "new")
        return types.SimpleNamespace(__name__="planted", ROW=row, apply=apply)

    def test_the_rows_and_the_paths_each_names(self):
        rows = self.where.table_rows(self.write("README.md", self.README))
        self.assertEqual(rows, {"a size": {"src/a.hpp", "tests/b.hpp", "tests/c.py"}, "a thing": {"tools/d.py"}})

    def test_an_edit_must_write_exactly_the_files_its_row_names(self):
        rows = self.where.table_rows(self.write("README.md", self.README))
        tree = self.dir / "tree"
        for what, files, leave_out, says in [
            ("exactly them", ("src/a.hpp", "tests/b.hpp", "tests/c.py"), None, []),
            ("one more", ("src/a.hpp", "tests/b.hpp", "tests/c.py", "tools/d.py"), None,
             ["row 'a size': the change also needs tools/d.py, which the row does not name"]),
            ("one fewer", ("src/a.hpp", "tests/b.hpp"), None,
             ["row 'a size': names tests/c.py, which the change does not touch"]),
            ("one left out, as asked", ("src/a.hpp", "tests/b.hpp", "tests/c.py"), "tests/c.py", []),
        ]:
            with self.subTest(what):
                for name in ("src/a.hpp", "tests/b.hpp", "tests/c.py", "tools/d.py"):
                    (tree / name).write_text("old\n")
                self.assertEqual(self.where.apply_edits(tree, rows, leave_out, [self.edit("a size", *files)]), says)
                if leave_out:
                    self.assertEqual((tree / leave_out).read_text(), "old\n")
                    self.assertEqual((tree / "src/a.hpp").read_text(), "new\n")

    def test_an_edit_whose_text_or_row_is_gone_is_refused(self):
        rows = self.where.table_rows(self.write("README.md", self.README))
        tree = self.dir / "tree"
        (tree / "src/a.hpp").write_text("moved on\n")
        with self.assertRaisesRegex(self.where.EditError, "src/a.hpp: 'old' found 0 times"):
            self.where.apply_edits(tree, rows, None, [self.edit("a size", "src/a.hpp")])
        with self.assertRaisesRegex(self.where.EditError, "no row 'a colour'"):
            self.where.apply_edits(tree, rows, None, [self.edit("a colour", "tools/d.py")])

    def test_the_copy_is_kept_when_the_check_fails_and_removed_when_it_passes(self):
        made = []

        def built(copy, said):
            made.append(copy)
            self.assertTrue((copy / self.where.EDITED).exists())
            return said

        tmp = self.dir / "tmp"
        tmp.mkdir()
        for said, status in (([], 0), (["the copy: build failed"], 1)):
            with self.subTest(status=status), mock.patch.object(self.where, "build_and_test",
                                                                lambda copy, said=said: built(copy, said)), \
                    mock.patch.object(self.where.tempfile, "tempdir", str(tmp)), \
                    mock.patch.object(self.where, "apply_edits", lambda copy, rows, leave_out: []):
                self.assertEqual(self.where.main([]), status)
                self.assertEqual(made[-1].exists(), bool(status))
        kept = self.dir / "kept"
        with mock.patch.object(self.where, "build_and_test", lambda copy: []), \
                mock.patch.object(self.where, "apply_edits", lambda copy, rows, leave_out: []):
            self.assertEqual(self.where.main(["--copy", str(kept)]), 0)
            self.assertTrue((kept / self.where.EDITED).exists())
            self.assertEqual(self.where.main(["--copy", str(kept)]), 2)  # a folder that is not empty

    def test_the_committed_edits_write_what_their_rows_name(self):
        if (REPO / self.where.EDITED).exists():
            self.skipTest("this tree is the check's edited copy: its edits are in it already")
        tree = self.dir / "copy"
        tree.mkdir()
        self.where.copy_tree(tree)
        self.assertEqual(self.where.apply_edits(tree, self.where.table_rows(REPO / "README.md")), [])


class Stages(unittest.TestCase):
    """.ci/run's stage times, on a clock the test sets (bash's SECONDS)."""

    def run_stages(self, body):
        return bash(f"source .ci/stages.sh; trap 'stages_end $?' EXIT; {body}")

    def test_each_stage_prints_its_wall_time_and_all_of_them_at_the_end(self):
        status, out, _ = self.run_stages('SECONDS=0; stage "format"; SECONDS=5; stage "tests"; SECONDS=12')
        self.assertEqual(status, 0)
        self.assertEqual(out.splitlines(), ["== format", "== format: 5 s", "== tests", "== tests: 7 s",
                                            "== stage times", "     5 s  format", "     7 s  tests",
                                            "    12 s  in all"])

    def test_the_stage_that_failed_is_named_with_its_status(self):
        status, out, _ = self.run_stages('set -e; SECONDS=0; stage "format"; SECONDS=3; stage "tests"; SECONDS=4; '
                                         'exit 7')
        self.assertEqual(status, 7)
        self.assertEqual(out.splitlines()[-3:], ["     3 s  format", "     1 s  tests (failed, status 7)",
                                                 "     4 s  in all"])

    def test_ci_runs_its_stages_through_it(self):
        text = (CI / "run").read_text()
        self.assertIn("source .ci/stages.sh", text)
        self.assertNotRegex(text, r'\necho "== (?!CI passed)')  # a stage begun without its clock


if __name__ == "__main__":
    unittest.main()

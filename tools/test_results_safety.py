"""Nothing of the user's lost and no failure read as success: every writer of
tools/results goes through a temporary file beside its target, refuses
targets it would destroy, and leaves the earlier file whole when the write
is cut short; input that cannot be read and output that cannot be written
end in one line and status 2; baselines are never replaced unasked.
"""

import contextlib
import io
import json
import os
import signal
import stat
import subprocess
import sys
import time
import unittest
from pathlib import Path
from unittest import mock

from palbench_results import output, reader
from test_results_ab import alive, ended, reaped
from test_results_compare import TIGHT, Files, report as synthetic

TOOLS = Path(__file__).parent
RESULTS = TOOLS / "results"
FIXTURE = TOOLS / "testdata" / "micro_tiny.json"
RATIO_FIXTURE = TOOLS / "testdata" / "micro_ratio_tiny.json"
KEPT = "kept: the user's own\n"


class Folder(Files):
    def setUp(self):
        super().setUp()
        self.run_json = self.write("run.json", FIXTURE.read_text())

    def results(self, *args, env=None, **popen):
        return subprocess.run([sys.executable, str(RESULTS), *map(str, args)], capture_output="stdout" not in popen,
                              text=True, timeout=120, cwd=self.dir, **popen,
                              env=dict(os.environ, **{"PALBENCH_BASELINES": str(self.dir / "saved"), **(env or {})}))

    def device(self):
        """A character device to aim a writer at: /dev/full, or as root (who
        could replace /dev/full itself, should the refusal break) a node of
        the same device in the test's folder."""
        if os.geteuid() != 0:
            return Path("/dev/full")
        node = self.dir / "full"
        os.mknod(node, stat.S_IFCHR | 0o666, os.makedev(1, 7))
        return node

    def assert_one_line(self, done, *says):
        self.assertEqual(done.returncode, 2, (done.stdout, done.stderr))
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertNotIn("Traceback", done.stderr)
        for text in says:
            self.assertIn(str(text), lines[0])


def edited(data, edit):
    data = json.loads(json.dumps(data))
    for row in data["benchmarks"]:
        edit(row)
    return data


class Targets(Folder):
    """Each writer against each target it must not write: the target is
    named in one line, status 2, and left as it was."""

    def writers(self):
        results_folder = self.dir / "results"
        results_folder.mkdir()
        (results_folder / "micro_batches.json").write_text(FIXTURE.read_text())
        return {
            "report --out": lambda t: ("report", self.run_json, "--out", t),
            "report --screenshot": lambda t: ("report", self.run_json, "--out", self.dir / "page.html",
                                              "--screenshot", t),
            "compare --html": lambda t: ("compare", self.run_json, self.run_json, "--html", t),
            "tables --into": lambda t: ("tables", results_folder, "--into", t),
        }

    def test_refused_targets_are_named_and_left_as_they_were(self):
        notes = self.write("notes.txt", KEPT)
        folder = self.dir / "folder"
        folder.mkdir()
        targets = [
            ("a folder", folder, "not a regular file"),
            ("a device", self.device(), "not a regular file"),
            ("a path under a file", notes / "page.html", "is not a folder"),
            ("an empty name", "", "empty name"),
            ("the input itself", self.run_json, "also an input"),
            # Another name of the input's file: written over, the input would be too.
            ("a hard link of the input", self.dir / "linked.json", "also an input"),
        ]
        before = self.run_json.read_text()
        writers = self.writers()
        os.link(self.run_json, self.dir / "linked.json")
        os.link(self.dir / "results" / "micro_batches.json", self.dir / "linked_batches.json")
        listing = sorted(self.dir.rglob("*"))
        for writer, args_of in writers.items():
            for what, target, says in targets:
                if writer == "tables --into" and what == "the input itself":
                    target = self.dir / "results" / "micro_batches.json"
                if writer == "tables --into" and what == "a hard link of the input":
                    target = self.dir / "linked_batches.json"
                with self.subTest(writer=writer, target=what):
                    done = self.results(*args_of(target))
                    self.assert_one_line(done, says)
                    self.assertEqual(self.run_json.read_text(), before)
                    self.assertEqual(notes.read_text(), KEPT)
                    self.assertTrue(stat.S_ISCHR(os.stat(targets[1][1]).st_mode))
                    self.assertEqual(sorted(self.dir.rglob("*")), listing, "nothing written, nothing left")

    def test_a_missing_folder_is_made_unless_its_nearest_folder_takes_none(self):
        # Root may write anywhere, so the folder that refuses is a test's word.
        nearest = self.dir / "ro"
        nearest.mkdir()
        self.assertEqual(output.target(nearest / "new" / "deeper" / "p.html"), nearest / "new" / "deeper" / "p.html")
        refused = lambda path, mode: Path(path) != nearest and os.access(path, mode)
        with mock.patch.object(output.os, "access", side_effect=refused):
            with self.assertRaisesRegex(output.WriteError, f"its folder {nearest / 'new' / 'deeper'} is missing, and "
                                                           f"{nearest} takes no new folder"):
                output.target(nearest / "new" / "deeper" / "p.html")
            # A folder that exists is written into, or refused by the write itself.
            self.assertEqual(output.target(nearest / "p.html"), nearest / "p.html")

    def test_a_file_written_over_is_replaced_whole_not_rewritten_in_place(self):
        # A hard link to the earlier file keeps it: the new one is another
        # file, renamed over the name once whole.
        writers = self.writers()
        del writers["report --screenshot"]  # Chromium's: tools_report_browser
        writers["charts --out"] = lambda t: ("charts", self.run_json, "--out", t.parent)
        for writer, args_of in writers.items():
            with self.subTest(writer):
                folder = self.dir / writer.replace(" ", "_")
                folder.mkdir()
                earlier = KEPT + "<!-- micro_tables: machine -->\n<!-- /micro_tables: machine -->\n"
                target = self.write(f"{folder.name}/micro_insert_start.png", earlier)
                os.link(target, folder / "earlier")
                done = self.results(*args_of(target))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual((folder / "earlier").read_text(), earlier)
                self.assertFalse(os.path.samefile(target, folder / "earlier"))
                self.assertEqual([p.name for p in folder.glob(".*")], [])

    def test_charts_refuse_a_folder_they_cannot_write_into(self):
        notes = self.write("notes.txt", KEPT)
        self.assert_one_line(self.results("charts", self.run_json, "--out", notes), "notes.txt", "not a folder")
        (self.dir / "c").mkdir()
        (self.dir / "c" / "micro_ratio_insert.png").mkdir()  # the second chart of the two fixtures
        ratio = TOOLS / "testdata" / "micro_ratio_tiny.json"
        self.assert_one_line(self.results("charts", self.run_json, ratio, "--out", self.dir / "c"),
                             "micro_ratio_insert.png")
        self.assertEqual(list((self.dir / "c").iterdir()), [self.dir / "c" / "micro_ratio_insert.png"],
                         "every target is checked before the first is written")

    def test_charts_of_cases_without_a_time_per_operation_are_refused(self):
        timeless = edited(json.loads(FIXTURE.read_text()), lambda r: r.pop("ns_per_op", None))
        self.assert_one_line(self.results("charts", self.write("timeless.json", timeless), "--out", "c"),
                             "timeless.json", "no case to draw")

    @unittest.skipIf(os.geteuid() == 0, "root writes into a read-only folder")
    def test_a_read_only_folder_is_named(self):
        locked = self.dir / "locked"
        locked.mkdir()
        locked.chmod(0o555)
        self.addCleanup(locked.chmod, 0o755)
        self.assert_one_line(self.results("report", self.run_json, "--out", locked / "p.html"), "p.html")

    def test_a_failing_chromium_leaves_the_screenshot_target_whole(self):
        notes = self.write("notes.png", KEPT)
        done = self.results("report", self.run_json, "--out", "p.html", "--screenshot", notes,
                            env={"PALBENCH_CHROMIUM": "/bin/false"})
        self.assert_one_line(done, "chromium failed")
        self.assertEqual(notes.read_text(), KEPT)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir() if p.name.startswith(".")), [])

    def test_a_page_replaced_keeps_its_mode_and_a_new_one_gets_the_umasks(self):
        page = self.write("page.html", KEPT)
        page.chmod(0o640)
        self.assertEqual(self.results("report", self.run_json, "--out", page).returncode, 0)
        self.assertEqual(stat.S_IMODE(page.stat().st_mode), 0o640)
        self.assertNotEqual(page.read_text(), KEPT)
        for mask in (0o022, 0o077, 0o002):
            with self.subTest(umask=oct(mask)):
                before = os.umask(mask)
                try:
                    fresh = output.write_text(self.dir / f"fresh{mask:o}.txt", "x")
                finally:
                    os.umask(before)
                self.assertEqual(stat.S_IMODE(fresh.stat().st_mode), 0o666 & ~mask)
        # The bits beyond the permissions are kept too.
        shared = self.write("shared.txt", KEPT)
        shared.chmod(0o2775)
        output.write_text(shared, "x")
        self.assertEqual(stat.S_IMODE(shared.stat().st_mode), 0o2775)

    def test_a_link_is_followed_and_the_file_it_names_replaced(self):
        real = self.write("real.html", KEPT)
        link = self.dir / "link.html"
        link.symlink_to(real)
        self.assertEqual(self.results("report", self.run_json, "--out", link).returncode, 0)
        self.assertTrue(link.is_symlink())
        self.assertIn("<!DOCTYPE html>", real.read_text())


# A writer stopped mid-write: what it has written so far sits in the
# temporary file, never in the target.
SLOW_WRITER = """
import sys, time
sys.path.insert(0, sys.argv[1])
from palbench_results import output
with output.replacing(sys.argv[2]) as temporary:
    with open(temporary, "w") as f:
        f.write("half of a new page")
        f.flush()
        print("writing", flush=True)
        time.sleep(60)
"""


class Interrupted(Folder):
    def test_a_write_killed_halfway_leaves_the_earlier_file_whole(self):
        page = self.write("report.html", KEPT)
        writer = subprocess.Popen([sys.executable, "-c", SLOW_WRITER, str(TOOLS), str(page)],
                                  stdout=subprocess.PIPE, text=True)
        self.assertEqual(writer.stdout.readline(), "writing\n")
        writer.send_signal(signal.SIGKILL)
        writer.wait(timeout=30)
        writer.stdout.close()
        self.assertEqual(page.read_text(), KEPT)
        left = [p for p in self.dir.iterdir() if p.name.startswith(".report.html.")]
        self.assertEqual([p.read_text() for p in left], ["half of a new page"])

    def test_a_write_that_fails_leaves_the_earlier_file_and_no_temporary_one(self):
        page = self.write("report.html", KEPT)
        with self.assertRaises(ZeroDivisionError):
            with output.replacing(page) as temporary:
                temporary.write_text("half")
                1 / 0
        self.assertEqual(page.read_text(), KEPT)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["report.html", "run.json"])


class Inputs(Folder):
    """Reports that hold nothing to read end in one line, status 2, in every
    command that reads them; what the reader leaves out is counted."""

    def bad_reports(self):
        base = json.loads(FIXTURE.read_text())
        deep = "[" * 100_000 + "]" * 100_000

        def of_format(version):
            data = json.loads(json.dumps(base))
            data["context"][reader.FORMAT_KEY] = version
            return data

        def of_context(**keys):
            data = json.loads(json.dumps(base))
            data["context"].update({getattr(reader, k): v for k, v in keys.items()})
            return data

        return [
            ("a later format", of_format(str(reader.FORMAT_VERSION + 1)),
             f"a report of format {reader.FORMAT_VERSION + 1}, newer than these tools read"),
            ("a format that is no number", of_format("1.5"), f"{reader.FORMAT_KEY} '1.5' is not a format version"),
            # A versioned report publishes its vocabulary; the reader does not guess one.
            ("a versioned report without its vocabulary", of_format(str(reader.FORMAT_VERSION)),
             "vocabulary"),
            ("a word size the harness is not built for", of_context(WORD_BITS_KEY="16"),
             f"{reader.WORD_BITS_KEY} '16' is not a word size the harness is built for"),
            ("no rows", {"context": {}, "benchmarks": []}, "no case of palbench_micro's"),
            ("every figure NaN", edited(base, lambda r: r.update(ns_per_op=float("nan"))), "NaN or infinite"),
            ("every figure infinite", edited(base, lambda r: r.update(real_time=float("inf"))), "NaN or infinite"),
            ("no name of the harness's", edited(base, lambda r: r.update(name="BM_x", run_name="BM_x")),
             "names are not the harness's"),
            ("every time 0", edited(base, lambda r: r.update(ns_per_op=0, real_time=0)), "a time is more than 0"),
            ("a negative time", edited(base, lambda r: r.update(ns_per_op=-r.get("ns_per_op", 1))),
             "a time is more than 0"),
            ("nested 100,000 deep", deep, "nested too deep"),
            ("a number of 5,000 digits", json.dumps(base).replace('"ns_per_op": ', '"ns_per_op": ' + "9" * 5000 + ", "
                                                                  '"was": ', 1), "more than 4,300 digits"),
            ("every time 1e308", edited(base, lambda r: r.update(ns_per_op=1e308) if "ns_per_op" in r else None),
             "figure beyond ±1e+100"),
            ("every time an integer past any double", json.dumps(base).replace('"ns_per_op": ', '"ns_per_op": '
                                                                               + "9" * 400 + ', "was": '),
             "figure beyond ±1e+100"),
            ("every time text", edited(base, lambda r: r.update(ns_per_op=str(r.get("ns_per_op")))),
             "figure that is not a number"),
            ("every time null", edited(base, lambda r: r.update(real_time=None)), "figure that is not a number"),
            ("a ratio case's time 0", edited(json.loads(RATIO_FIXTURE.read_text()),
                                             lambda r: r.update(vector_ns_per_op=0.0)), "vector_ns_per_op is 0"),
            ("a ratio to the PAL below 0", edited(json.loads(RATIO_FIXTURE.read_text()),
                                                  lambda r: r.update(vector_over_pal=-1.0)), "vector_over_pal is -1"),
        ]

    def test_each_command_refuses_them_in_one_line(self):
        good = self.run_json
        for what, data, says in self.bad_reports():
            bad = self.write("bad.json", data)
            for command in [("report", bad, "--out", "p.html"), ("charts", bad, "--out", "c"),
                            ("compare", good, bad), ("compare", bad, good), ("floors", bad),
                            ("baseline", "save", "b", bad)]:
                with self.subTest(what, command=command[0]):
                    done = self.results(*command)
                    self.assert_one_line(done, "bad.json", says)
                    self.assertEqual(done.stdout, "")
        self.assertFalse((self.dir / "p.html").exists() or (self.dir / "c").exists() or (self.dir / "saved").exists())

    def test_rows_left_out_are_counted_in_one_warning(self):
        data = json.loads(FIXTURE.read_text())
        rows = data["benchmarks"]
        rows[0]["ns_per_op"] = float("nan")
        rows[1]["real_time"] = float("inf")
        rows.append(dict(rows[2], name="BM_other", run_name="BM_other"))
        rows.append(dict(rows[2], error_occurred=True))
        rows[3]["ns_per_op"] = "12.5"
        rows[4]["ns_per_op"] = None
        rows[7]["ns_per_op"] = 1e308
        # The cv of a counter that is always 0 is 0 / 0: a spread, not a figure left out.
        rows[6]["bytes_moved"] = float("nan")
        path = self.write("some.json", data)
        said = (f"warning: {path}: left out 1 rows the harness marked as failed, 2 repetitions with a NaN or infinite "
                "figure, 2 repetitions with a figure that is not a number, 1 repetitions with a figure beyond "
                "±1e+100, 1 rows whose names are not the harness's")
        for command in [("floors", path), ("compare", path, path, "--allow-missing"),
                        ("report", path, "--out", "p.html"), ("charts", path, "--out", "c"),
                        ("baseline", "save", "some", path)]:
            with self.subTest(command[0]):
                done = self.results(*command)
                warnings = [line for line in done.stderr.splitlines() if line.startswith("warning:")]
                self.assertEqual(warnings, [said] * (2 if command[0] == "compare" else 1), done.stderr)
        run = reader.read_report(FIXTURE)
        self.assertEqual(run.warnings, [])
        self.assertEqual(len(run.cases["insert/start/pal/77"].metrics["ns_per_op"].samples), 3)

    def test_a_huge_context_entry_is_shown_cut_short(self):
        data = json.loads(FIXTURE.read_text())
        data["context"]["host_name"] = "h" * 1_000_000
        run = reader.read_report(self.write("big.json", data))
        self.assertLess(len(run.machine()), 2 * reader.SHOWN_CHARS)
        self.assertTrue(run.machine().endswith("h…"))
        done = self.results("charts", self.dir / "big.json", "--out", "c")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_nothing_to_do_is_no_success(self):
        folder = self.dir / "results"
        folder.mkdir()
        (folder / "micro_batches.json").write_text(FIXTURE.read_text())
        plain = self.write("plain.md", KEPT)
        self.assert_one_line(self.results("tables", folder, "--into", plain), "plain.md", "marks no table")
        self.assertEqual(plain.read_text(), KEPT)
        notes = self.write("notes.txt", KEPT)
        for action in (["list"], ["path", "main"], ["save", "main", self.run_json]):
            with self.subTest(action[0]):
                self.assert_one_line(self.results("baseline", *action, env={"PALBENCH_BASELINES": str(notes)}),
                                     "notes.txt: not a folder")
        self.assertEqual(notes.read_text(), KEPT)

    def test_a_document_that_is_no_file_is_not_read(self):
        folder = self.dir / "results"
        folder.mkdir()
        (folder / "micro_batches.json").write_text(FIXTURE.read_text())
        device = self.device()
        self.assert_one_line(self.results("tables", folder, "--into", device), device, "not a regular")
        self.assert_one_line(self.results("tables", folder, "--into", "none.md"), "none.md", "no such file")


class InternalError(Folder):
    def test_a_fault_of_the_tools_own_is_one_line_naming_where_unless_the_trace_is_asked_for(self):
        from palbench_results import cli, floors
        err = io.StringIO()
        with mock.patch.object(floors, "judge", side_effect=IndexError("list index out of range")), \
                contextlib.redirect_stderr(err), mock.patch.dict(os.environ, {cli.TRACEBACK_VARIABLE: ""}):
            self.assertEqual(cli.main(["floors", str(self.run_json)]), 2)
        self.assertRegex(err.getvalue(), r"^tools/results floors: internal error, IndexError: list index out of range "
                                         r"\(mock\.py line \d+; PALBENCH_TRACEBACK=1 shows the trace\)\n$")
        with mock.patch.object(floors, "judge", side_effect=IndexError("x")), \
                mock.patch.dict(os.environ, {cli.TRACEBACK_VARIABLE: "1"}), self.assertRaises(IndexError):
            cli.main(["floors", str(self.run_json)])


class StandardOutput(Folder):
    def test_output_nobody_can_see_is_a_failure(self):
        self.assertEqual(self.results("baseline", "save", "main", self.run_json).returncode, 0)
        commands = [("compare", self.run_json, self.run_json), ("report", self.run_json, "--out", "p.html"),
                    ("charts", self.run_json, "--out", "c"), ("baseline", "path", "main")]
        for command in commands:
            with self.subTest(command[0], stdout="closed"):
                done = subprocess.run(
                    [sys.executable, str(RESULTS), *map(str, command)], cwd=self.dir, text=True, capture_output=False,
                    stderr=subprocess.PIPE, timeout=120, preexec_fn=lambda: os.close(1))
                self.assert_one_line(done, "standard output is closed")
            with self.subTest(command[0], stdout="/dev/full"), open("/dev/full", "w") as full:
                done = self.results(*command, stdout=full, stderr=subprocess.PIPE)
                self.assert_one_line(done, "cannot write to standard output", "No space left")
            # Buffered, as standard output to a pipe is by default: what is
            # printed reaches the pipe only when flushed.
            with self.subTest(command[0], stdout="a pipe nobody reads"), mock.patch.dict(os.environ):
                os.environ.pop("PYTHONUNBUFFERED", None)
                read, write = os.pipe()
                os.close(read)
                try:
                    done = self.results(*command, stdout=write, stderr=subprocess.PIPE)
                finally:
                    os.close(write)
                self.assert_one_line(done, "cannot write to standard output", "Broken pipe")


class Signals(Folder):
    def test_a_signal_ends_a_command_with_one_line_and_its_status(self):
        # Each command is stopped while it reads an input that is a pipe.
        fifo = self.dir / "fifo.json"
        os.mkfifo(fifo)
        for command in [("compare", fifo, self.run_json), ("report", fifo, "--out", "p.html"), ("floors", fifo)]:
            for ending, status, name in [(signal.SIGINT, 130, "Ctrl-C"), (signal.SIGTERM, 143, "SIGTERM")]:
                with self.subTest(command[0], signal=name):
                    tool = reaped(self, subprocess.Popen([sys.executable, str(RESULTS), *map(str, command)],
                                                         cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                                         text=True))
                    writer = None
                    for _ in range(600):  # until the command has the pipe open, reading
                        try:
                            writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                            break
                        except OSError:
                            time.sleep(0.05)
                    self.assertIsNotNone(writer, "the command never read its input")
                    time.sleep(0.1)
                    tool.send_signal(ending)
                    out, err = ended(tool)
                    os.close(writer)
                    self.assertEqual((tool.returncode, err), (status, f"tools/results {command[0]}: stopped by {name}\n"))
                    self.assertEqual(out, "")
        self.assertFalse((self.dir / "p.html").exists())


    def test_a_screenshot_stopped_ends_chromium_and_its_helpers(self):
        # A stand-in for Chromium that starts a helper, as Chromium does, and
        # waits on it; both write their pids.
        pids = self.dir / "pids"
        chromium = self.write("chromium", f"#!/bin/sh\necho $$ >>{pids}\nsleep 60 &\necho $! >>{pids}\nwait\n")
        chromium.chmod(0o755)
        png = self.write("shot.png", KEPT)
        for ending, status in [(signal.SIGTERM, 143), (signal.SIGKILL, -9)]:
            with self.subTest(signal=ending.name):
                pids.unlink(missing_ok=True)
                tool = reaped(self, subprocess.Popen(
                    [sys.executable, str(RESULTS), "report", str(self.run_json), "--out", "p.html", "--screenshot",
                     str(png)], cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                    env=dict(os.environ, PALBENCH_CHROMIUM=str(chromium), TMPDIR=str(self.dir))))
                for _ in range(600):
                    if pids.exists() and len(pids.read_text().split()) == 2:
                        break
                    time.sleep(0.05)
                started = [int(p) for p in pids.read_text().split()]
                tool.send_signal(ending)
                _, err = ended(tool)
                self.assertEqual(tool.returncode, status, err)
                # Killed, the command leaves the helper to Chromium, which
                # ends its own when it dies; stopped, it ends them both.
                for pid in started if ending == signal.SIGTERM else started[:1]:
                    for _ in range(100):
                        if not alive(pid):
                            break
                        time.sleep(0.05)
                    self.assertFalse(alive(pid), f"{pid} outlived the command")
                if ending == signal.SIGTERM:
                    self.assertEqual(err, "tools/results report: stopped by SIGTERM\n")
                    self.assertEqual(sorted(p.name for p in self.dir.iterdir() if p.name.startswith(".")
                                            or p.name.startswith("palbench-chromium")), [])
                self.assertEqual(png.read_text(), KEPT)
        for pid in started:  # the helper a SIGKILL left
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)


class Baselines(Folder):
    def test_a_name_is_saved_once_unless_forced(self):
        other = self.write("other.json", synthetic({"insert/rand/pal/77": TIGHT}))
        self.assertEqual(self.results("baseline", "save", "main", self.run_json).returncode, 0)
        saved = self.dir / "saved" / "main.json"
        self.assert_one_line(self.results("baseline", "save", "main", other), "main", "--force")
        self.assertEqual(saved.read_text(), self.run_json.read_text())
        self.assertEqual(self.results("baseline", "save", "main", other, "--force").returncode, 0)
        self.assertEqual(saved.read_text(), other.read_text())
        done = self.results("baseline", "path", "main")
        self.assertEqual((done.returncode, done.stdout), (0, f"{saved}\n"))
        self.assert_one_line(self.results("baseline", "path", "absent"), "no baseline absent")
        (self.dir / "saved" / ".main.json.k2j4.part.json").write_text("{")  # a save killed halfway
        (self.dir / "saved" / "notes.txt").write_text(KEPT)
        (self.dir / "saved" / "main copy.json").write_text(KEPT)  # no name a save makes
        self.assertEqual(self.results("baseline", "list").stdout, "main\n")
        self.assert_one_line(self.results("baseline", "save", "main", saved, "--force"), "also an input")
        self.assertEqual(saved.read_text(), other.read_text())

    def test_of_two_saves_of_one_name_at_once_one_is_refused_and_the_other_kept(self):
        runs = [self.write(f"run{i}.json", synthetic({"insert/rand/pal/77": [v + i for v in TIGHT]}))
                for i in range(2)]
        for attempt in range(6):
            name = f"race{attempt}"
            saves = [subprocess.Popen([sys.executable, str(RESULTS), "baseline", "save", name, str(run)],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                      env=dict(os.environ, PALBENCH_BASELINES=str(self.dir / "saved")))
                     for run in runs]
            ends = [(s.wait(timeout=120), *s.communicate()) for s in saves]
            with self.subTest(attempt=attempt):
                self.assertEqual(sorted(code for code, _, _ in ends), [0, 2], ends)
                kept = next(run for run, (code, _, _) in zip(runs, ends) if code == 0)
                self.assertEqual((self.dir / "saved" / f"{name}.json").read_text(), kept.read_text())
                self.assertTrue(all("Traceback" not in err for _, _, err in ends))
        self.assertEqual([p for p in (self.dir / "saved").iterdir() if not p.name.startswith("race")], [])

    def test_names_are_whole_words_of_the_allowed_characters(self):
        for name in ["../up", "main/x", "a b", "main\n", "_under", ".hidden", "", "n" * 201]:
            with self.subTest(name=name):
                self.assert_one_line(self.results("baseline", "save", name, self.run_json), "baseline name")
        self.assertFalse((self.dir / "saved").exists())
        self.assertEqual(self.results("baseline", "save", "n" * 200, self.run_json).returncode, 0)
        long = "a" * 300
        self.assert_one_line(self.results("compare", long, self.run_json), "cannot read it")

    def test_only_a_report_compare_reads_is_saved(self):
        walls = self.write("walls.json", {"commands": [{"command": "x", "seconds": 1.0}]})
        foreign = self.write("foreign.json", {"context": {}, "benchmarks": [
            {"name": "BM_memcpy/64", "run_type": "iteration", "real_time": 1.0, "time_unit": "ns"}]})
        for path, says in [(walls, "not a palbench_micro report"), (foreign, "no case of palbench_micro's")]:
            with self.subTest(path.name):
                self.assert_one_line(self.results("baseline", "save", "b", path), path.name, says)
        self.assertFalse((self.dir / "saved").exists())


if __name__ == "__main__":
    unittest.main()

"""plot_micro on a tiny report: the lines it draws hold exactly the report's
values (the median where a case was repeated), the image files appear where
they are asked for, and a python3 without matplotlib gets one line saying
what to install.

    python3 -m unittest discover -s tools -p 'test_*.py'   (a python3 with matplotlib)
"""

import contextlib
import io
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import matplotlib.pyplot as plt

import plot_micro

TOOL = Path(__file__).parent / "plot_micro.py"
FIXTURE = Path(__file__).parent / "testdata" / "micro_tiny.json"
PNG = b"\x89PNG\r\n\x1a\n"
RATIO_FIXTURE = Path(__file__).parent / "testdata" / "micro_ratio_tiny.json"


def lines_of(ax):
    return {line.get_label(): (list(line.get_xdata()), list(line.get_ydata())) for line in ax.get_lines()}


class PlotMicro(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cases = plot_micro.load(FIXTURE)

    def tearDown(self):
        plt.close("all")

    def test_time_and_ratio_panels_hold_the_reported_values(self):
        fig = plot_micro.chart_operation(self.cases, "insert", "start")
        time_ax, ratio_ax = fig.axes
        # pal/77 was repeated: its runs read 10, 11 and 30 ns, its median 11.
        self.assertEqual(lines_of(time_ax), {
            "pal": ([77, 870], [11.0, 20.0]),
            "vector": ([77, 870], [500.0, 4000.0]),
            "list": ([77, 870], [100.0, 150.0]),
            "floor_links": ([77, 870], [9.0, 18.0]),
            "floor_memmove": ([77], [400.0]),
        })
        self.assertEqual(lines_of(ratio_ax), {
            "pal": ([77, 870], [1.0, 1.0]),
            "vector": ([77, 870], [500.0 / 11.0, 4000.0 / 20.0]),
            "list": ([77, 870], [100.0 / 11.0, 150.0 / 20.0]),
            "floor_links": ([77, 870], [9.0 / 11.0, 18.0 / 20.0]),
            "floor_memmove": ([77], [400.0 / 11.0]),
        })
        self.assertEqual(time_ax.get_yscale(), "log")

    def test_sweep_panels_hold_the_reported_values_by_element_count(self):
        fig = plot_micro.chart_sweep(self.cases, "start")
        panels = {ax.get_title(): lines_of(ax) for ax in fig.axes if ax.get_visible()}
        self.assertEqual(panels, {
            "77-byte payload": {"pal": ([64, 128], [3.0, 5.0]), "vector": ([64, 128], [20.0, 40.0])},
            "870-byte payload": {"pal": ([64], [4.0])},
        })

    def test_writes_a_png_for_each_chart_with_data(self):
        with tempfile.TemporaryDirectory() as tmp:
            written = plot_micro.write_charts(self.cases, Path(tmp) / "img")
            self.assertEqual(sorted(p.name for p in written), ["micro_insert_start.png", "micro_sweep_start.png"])
            for path in written:
                self.assertEqual(path.read_bytes()[:8], PNG)

    def test_summary_gives_floor_ratios_and_the_median_cv_of_long_batches(self):
        self.assertEqual(plot_micro.summary(self.cases), [
            "insert/start/pal/77: 1.222 x floor_links",
            "insert/start/pal/870: 1.111 x floor_links",
            # floor_links/77 has a cv too, but its batches last 20 us.
            "median cv over 1 cases longer than 100 us: 4.00% (largest 4.00%)",
        ])

    def test_ratio_family_is_drawn_at_its_medians_with_its_spread(self):
        cases = plot_micro.load(RATIO_FIXTURE)
        self.assertEqual(set(cases), {"ratio/insert/rand/77", "ratio/insert/rand/870"})
        series = plot_micro.ratio_series(cases, "insert", "rand")
        # 870 was run once: its ratio is that run's, with no spread.
        self.assertEqual(series["vector"], ([77, 870], [2.0, 20.0], [0.02, None]))
        self.assertEqual(series["pal"], ([77, 870], [1.0, 1.0], [0.0, None]))
        fig = plot_micro.chart_ratios(cases, "insert")
        rand_ax = fig.axes[1]
        bars = {c.get_label(): c.lines[0] for c in rand_ax.containers}
        self.assertEqual((list(bars["list"].get_xdata()), list(bars["list"].get_ydata())), ([77, 870], [6.0, 6.0]))
        self.assertEqual(plot_micro.ratio_series(cases, "delete", "rand"), {})

    def test_ratio_cases_leave_the_batch_charts_and_summary_alone(self):
        cases = plot_micro.load(FIXTURE) | plot_micro.load(RATIO_FIXTURE)
        self.assertEqual(plot_micro.by_payload(cases, "insert", "rand"), {})
        self.assertEqual(plot_micro.summary(cases), plot_micro.summary(self.cases))
        with tempfile.TemporaryDirectory() as tmp:
            written = plot_micro.write_charts(cases, tmp)
            self.assertIn("micro_ratio_insert.png", [p.name for p in written])



@contextlib.contextmanager
def working_directory(path):
    before = os.getcwd()
    os.chdir(path)
    try:
        yield
    finally:
        os.chdir(before)


class CommandLine(unittest.TestCase):
    def tearDown(self):
        plt.close("all")

    def run_main(self, *argv):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            plot_micro.main([str(FIXTURE), *argv])
        return out.getvalue().splitlines()

    def test_charts_go_to_the_folder_named_or_to_micro_charts_in_the_working_directory(self):
        for argv, folder in [((), "micro_charts"), (("--out", "elsewhere/img"), "elsewhere/img")]:
            with self.subTest(argv=argv), tempfile.TemporaryDirectory() as tmp, working_directory(tmp):
                printed = self.run_main(*argv)
                expected = [f"{folder}/micro_insert_start.png", f"{folder}/micro_sweep_start.png"]
                self.assertEqual(sorted(printed), expected)
                # Nothing else is written: no docs/img, no other folder.
                written = sorted(str(p.relative_to(tmp)) for p in Path(tmp).rglob("*") if p.is_file())
                self.assertEqual(written, expected)
                for name in expected:
                    self.assertEqual((Path(tmp) / name).read_bytes()[:8], PNG)

    def test_summary_follows_the_file_names(self):
        with tempfile.TemporaryDirectory() as tmp, working_directory(tmp):
            printed = self.run_main("--summary")
        self.assertEqual(printed[2:], plot_micro.summary(plot_micro.load(FIXTURE)))

    def test_without_matplotlib_it_names_the_package_in_one_line_and_fails(self):
        # sys.modules[name] = None makes `import name` fail as a missing module does.
        hide = ("import runpy, sys; sys.modules['matplotlib'] = None; "
                "sys.argv = [sys.argv[1], sys.argv[2]]; runpy.run_path(sys.argv[0], run_name='__main__')")
        with tempfile.TemporaryDirectory() as tmp:
            done = subprocess.run([sys.executable, "-c", hide, str(TOOL), str(FIXTURE)], cwd=tmp,
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(list(Path(tmp).iterdir()), [])
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "")
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertIn("no module named 'matplotlib'", lines[0])
        self.assertIn("apt-get install python3-matplotlib", lines[0])


if __name__ == "__main__":
    unittest.main()

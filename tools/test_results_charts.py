"""tools/results charts on a tiny report: the lines hold exactly the
report's medians, the ratio panel divides by the PAL, the summary is
against the link floor, the legend sits outside the data, every series is
told apart, the caption names the machine, the files appear where asked,
and a python3 without matplotlib gets one line saying what to install.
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

from palbench_results import charts, cli, floors, reader

TOOLS = Path(__file__).parent
RESULTS = TOOLS / "results"
FIXTURE = TOOLS / "testdata" / "micro_tiny.json"
RATIO_FIXTURE = TOOLS / "testdata" / "micro_ratio_tiny.json"
PNG = b"\x89PNG\r\n\x1a\n"


def lines_of(ax):
    """{label: (x, y)} of the series lines, the unstable rings left out."""
    return {line.get_label(): (list(line.get_xdata()), list(line.get_ydata())) for line in ax.get_lines()
            if not line.get_label().startswith(("cv >", "_"))}


class Charts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.run_ = reader.read_report(FIXTURE)
        cls.cases = cls.run_.cases

    def tearDown(self):
        plt.close("all")

    def draw(self, runs=()):
        return charts.chart_operation(self.cases, "insert", "start", runs, self.run_.containers, self.run_.floors)

    def test_time_and_ratio_panels_hold_the_medians_and_the_ratio_to_the_pal(self):
        time_ax, ratio_ax = self.draw().axes
        # pal/77 was repeated: its runs read 10, 11 and 30 ns, its median 11 (its mean 17).
        self.assertEqual(lines_of(time_ax), {
            "pal": ([77, 870], [11.0, 20.0]),
            "vector": ([77, 870], [500.0, 4000.0]),
            "list": ([77, 870], [100.0, 150.0]),
            "floor_links": ([77, 870], [9.0, 18.0]),
            "floor_links_oneway": ([77, 870], [6.0, 12.0]),
            "floor_memmove": ([77], [400.0]),
        })
        # Above 1 reads slower than the PAL.
        self.assertEqual(lines_of(ratio_ax), {
            "pal": ([77, 870], [1.0, 1.0]),
            "vector": ([77, 870], [500.0 / 11.0, 4000.0 / 20.0]),
            "list": ([77, 870], [100.0 / 11.0, 150.0 / 20.0]),
            "floor_links": ([77, 870], [9.0 / 11.0, 18.0 / 20.0]),
            "floor_links_oneway": ([77, 870], [6.0 / 11.0, 12.0 / 20.0]),
            "floor_memmove": ([77], [400.0 / 11.0]),
        })
        self.assertEqual(time_ax.get_yscale(), "log")

    def test_noisy_points_of_containers_are_ringed(self):
        time_ax = self.draw().axes[0]
        rings = [line for line in time_ax.get_lines() if line.get_label().startswith("cv >")]
        # pal/77's repetitions spread by a cv of 66 %; floor_links/77's by 3 %, but a floor is a bound.
        self.assertEqual(len(rings), 1)
        self.assertEqual(sorted(zip(rings[0].get_xdata(), rings[0].get_ydata())), [(77, 11.0)])

    def test_legend_outside_the_data_every_series_its_own_style_and_the_machine_named(self):
        fig = self.draw([reader.read_report(RATIO_FIXTURE)])  # a report that names its CPU
        fig.canvas.draw()
        legend = fig.legends[0].get_window_extent()
        for ax in fig.axes:
            self.assertGreaterEqual(legend.x0, ax.get_window_extent().x1 - 1, "the legend overlaps a panel")
        series = [line for line in fig.axes[0].get_lines() if not line.get_label().startswith("cv >")]
        looks = {(line.get_marker(), line.get_linestyle(), line.get_color()) for line in series}
        self.assertEqual(len(looks), len(series), "two series drawn alike")
        floors = [line for line in series if line.get_label().startswith("floor")]
        self.assertTrue(all(line.get_linestyle() != "-" for line in floors))
        texts = " ".join(t.get_text() for t in fig.texts)
        self.assertIn("Fixture CPU (1/2)", texts)
        self.assertIn("palbench_micro optimised", texts)

    def test_the_caption_speaks_of_floors_only_where_they_are_or_cannot_be(self):
        no_floors = {name: case for name, case in self.cases.items() if "floor" not in name}
        for cases, order, note in [(self.cases, "start", "floors dashed"),
                                   (self.cases, "end", "no floors at the end"),
                                   (no_floors, "start", "Medians across repetitions.")]:
            with self.subTest(order=order, floors=cases is self.cases):
                fig = charts.chart_operation(cases, "insert", order, (), self.run_.containers, self.run_.floors)
                caption = fig.texts[0].get_text().splitlines()[0]
                self.assertIn(note, caption)
                if cases is no_floors:
                    self.assertNotIn("floor", caption)

    def test_summary_names_its_reports_and_judges_floors_only_on_the_interleaved_rounds(self):
        ratio = reader.read_report(RATIO_FIXTURE)
        cases, _ = reader.merge([self.run_, ratio])
        lines = charts.summary([self.run_, ratio], cases)
        self.assertEqual(lines[0], "rests on: batch cases from micro_tiny.json; ratio cases from "
                                   "micro_ratio_tiny.json")
        # The PAL over the link floor in the rounds, with its interval; the
        # single cases (11 ns over 9) are timed apart and say nothing.
        self.assertRegex(lines[1], r"^ratio/insert/rand/77: pal / floor_links = \d\.\d{3}, 95 % interval ")
        self.assertNotIn("insert/start/pal/77", "\n".join(lines))
        self.assertEqual(lines[2:-1], [floors.summary(floors.judge([ratio]))])
        # floor_links/77 has a cv too, but its batches last 20 us.
        self.assertEqual(lines[-1], "median cv over 1 cases longer than 100 us: 66.29% (largest 66.29%)")
        alone = charts.summary([self.run_], self.run_.cases)
        self.assertIn("floors: not judged, no ratio family", alone[1])

    def test_ratio_family_is_drawn_at_its_medians_with_their_95_percent_intervals(self):
        cases = reader.read_report(RATIO_FIXTURE).cases
        series = charts.ratio_series(cases, "insert", "rand")
        # 870 was run once: its ratio is that run's, with no interval.
        self.assertEqual(series["vector"][:2], ([77, 870], [2.0, 20.0]))
        low, high = series["vector"][2][0].low, series["vector"][2][0].high
        self.assertTrue(low < 2.0 < high)
        self.assertFalse(series["vector"][2][1].known)
        self.assertEqual(series["pal"][:2], ([77, 870], [1.0, 1.0]))
        fig = charts.chart_ratios(cases, "insert")
        bars = {c.get_label(): c for c in fig.axes[0].containers}
        self.assertEqual((list(bars["list"].lines[0].get_xdata()), list(bars["list"].lines[0].get_ydata())),
                         ([77, 870], [6.0, 6.0]))
        # The vector's bar at 77 spans its interval, not a stddev either side.
        segment = bars["vector"].lines[2][0].get_segments()[0]
        self.assertAlmostEqual(segment[0][1], low)
        self.assertAlmostEqual(segment[1][1], high)
        fig.canvas.draw()
        labels = [t.get_text() for t in fig.axes[0].yaxis.get_majorticklabels() if t.get_text()]
        self.assertTrue(labels)
        for label in labels:
            self.assertRegex(label, r"^[0-9][0-9,.]*$")  # 2, 5, 10, 20: whole values, no 10^1
        self.assertEqual(charts.ratio_series(cases, "delete", "rand"), {})

    def test_writes_a_png_for_each_chart_with_data(self):
        cases = self.cases | reader.read_report(RATIO_FIXTURE).cases
        with tempfile.TemporaryDirectory() as tmp:
            written = charts.write_charts(cases, Path(tmp) / "img", [self.run_])
            self.assertEqual(sorted(p.name for p in written),
                             ["micro_insert_start.png", "micro_ratio_insert.png"])
            for path in written:
                self.assertEqual(path.read_bytes()[:8], PNG)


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
            self.assertEqual(cli.main(["charts", str(FIXTURE), *argv]), 0)
        return out.getvalue().splitlines()

    def test_charts_go_to_the_folder_named_or_to_micro_charts_in_the_working_directory(self):
        for argv, folder in [((), "micro_charts"), (("--out", "elsewhere/img"), "elsewhere/img")]:
            with self.subTest(argv=argv), tempfile.TemporaryDirectory() as tmp, working_directory(tmp):
                printed = self.run_main(*argv)
                expected = [f"{folder}/micro_insert_start.png"]
                self.assertEqual(sorted(printed), expected)
                written = sorted(str(p.relative_to(tmp)) for p in Path(tmp).rglob("*") if p.is_file())
                self.assertEqual(written, expected)

    def test_summary_follows_the_file_names(self):
        with tempfile.TemporaryDirectory() as tmp, working_directory(tmp):
            printed = self.run_main("--summary")
        run = reader.read_report(FIXTURE)
        self.assertEqual(printed[1:], charts.summary([run], run.cases))

    def test_without_matplotlib_it_names_the_package_in_one_line_and_fails(self):
        # sys.modules[name] = None makes `import name` fail as a missing module does.
        hide = ("import runpy, sys; sys.modules['matplotlib'] = None; "
                "sys.argv = sys.argv[1:]; runpy.run_path(sys.argv[0], run_name='__main__')")
        with tempfile.TemporaryDirectory() as tmp:
            done = subprocess.run([sys.executable, "-c", hide, str(RESULTS), "charts", str(FIXTURE)], cwd=tmp,
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(list(Path(tmp).iterdir()), [])
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "")
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertIn("no module named 'matplotlib'", lines[0])
        self.assertIn("python3-matplotlib", lines[0])


if __name__ == "__main__":
    unittest.main()

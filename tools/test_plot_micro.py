"""plot_micro on a tiny report: the lines it draws hold exactly the report's
values (the median where a case was repeated) and the image files appear.

    /usr/bin/python3 -m unittest discover -s tools -p 'test_*.py'
"""

import tempfile
import unittest
from pathlib import Path

import matplotlib.pyplot as plt

import plot_micro

FIXTURE = Path(__file__).parent / "testdata" / "micro_tiny.json"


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
                self.assertEqual(path.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")

    def test_summary_gives_floor_ratios_and_the_median_cv_of_long_batches(self):
        self.assertEqual(plot_micro.summary(self.cases), [
            "insert/start/pal/77: 1.222 x floor_links",
            "insert/start/pal/870: 1.111 x floor_links",
            # floor_links/77 has a cv too, but its batches last 20 us.
            "median cv over 1 cases longer than 100 us: 4.00% (largest 4.00%)",
        ])


if __name__ == "__main__":
    unittest.main()

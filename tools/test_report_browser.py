"""The report page in a real browser: headless Chromium opens the page made
from the small committed reports from the file system, with no console
error; every chart is drawn with all its traces and points (counted in the
DOM once plotly has run), the decision table and the table of cases hold
their rows, and a screenshot is written.

Skipped when Debian's chromium is not installed (tools/install-deps report).
PALBENCH_SCREENSHOT=FILE keeps the screenshot there.
"""

import json
import os
import re
import shutil
import tempfile
import unittest
from pathlib import Path

from palbench_results import browser, reader, report

TESTDATA = Path(__file__).parent / "testdata"
PNG = b"\x89PNG\r\n\x1a\n"


@unittest.skipUnless(browser.find(), "no chromium: install it with tools/install-deps report")
class ReportInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.tmp.name)
        cls.page = cls.dir / "report.html"
        runs = [reader.read_report(TESTDATA / "micro_tiny.json"), reader.read_report(TESTDATA / "micro_ratio_tiny.json")]
        cls.made = report.build_page(runs, cls.page)
        cls.cases = len(report.case_rows(reader.merge(runs)[0]))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check_of(self, dom):
        found = re.search(rf'<pre id="{report.CHECK_ID}"[^>]*data-done="yes"[^>]*>(.*?)</pre>', dom, re.S)
        self.assertIsNotNone(found, "the page's script did not finish")
        return json.loads(found[1].replace("&quot;", '"').replace("&amp;", "&"))

    def test_every_chart_drawn_with_its_points_and_the_tables_with_their_rows(self):
        check = self.check_of(browser.dom(self.page))
        self.assertEqual(check["errors"], [])
        expected = {i: {"traces": len(spec["data"]), "points": sum(len(t["x"]) for t in spec["data"]),
                        "legend": len(spec["data"])} for _, i, spec in self.made["figures"]}
        self.assertEqual(len(expected), 5)
        self.assertEqual(check["charts"], expected)
        self.assertEqual(check["rows"]["decision"], len(self.made["decisions"]))
        self.assertEqual(check["rows"]["cases"], self.cases)

    def test_a_page_whose_plotly_is_missing_reports_its_error(self):
        # The check itself must see a page that fails.
        broken = self.dir / "broken"
        broken.mkdir(exist_ok=True)
        page = broken / "report.html"
        page.write_text(re.sub(r'src="plotly-[^"]+"', 'src="missing.js"', self.page.read_text()))
        check = self.check_of(browser.dom(page))
        self.assertEqual(check["charts"], {})
        self.assertIn("failed to load", " ".join(check["errors"]))
        self.assertIn("Plotly is not defined", " ".join(check["errors"]))

    def test_a_screenshot_is_written(self):
        png = browser.screenshot(self.page, self.dir / "shot.png", height=2400)
        data = png.read_bytes()
        self.assertEqual(data[:8], PNG)
        self.assertGreater(len(data), 20000)  # not a blank page
        keep = os.environ.get("PALBENCH_SCREENSHOT")
        if keep:
            shutil.copyfile(png, keep)


if __name__ == "__main__":
    unittest.main()

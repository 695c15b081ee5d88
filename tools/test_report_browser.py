"""The report page in a real browser: headless Chromium opens pages from the
file system with no console error; every chart is drawn with all its shown
datasets and points (counted once Chart.js has placed them), the decision
view holds the known answer of a fixture, the record-size lookup marks both
neighbours of a size between two measured ones, the tables hold their
rows, neither the page nor a table in it scrolls sideways at 800 px, and a
screenshot is written.

The page made from the committed reports (docs/results/) is drawn too: the
test reports (never asserts) what its scripts weigh and, at 1,280 and 800
px, cold (a new profile) and warm (the same page again), when its DOM was
ready and its first and last chart drawn; it asserts that it has no error,
does not scroll sideways at 800 or 1,280 px,
and shows the decision for 435-byte records inserted at random and 77-byte
records deleted at the start in its first screen at 1,280 x 800.

Skipped when Debian's chromium is not installed (tools/install-deps report).
PALBENCH_SCREENSHOT=FILE keeps the screenshot there.
"""

import html
import json
import os
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

from palbench_results import browser, compare, mixes, output, page_data, pagekit, palette, reader, report, verdicts
from test_results_compare import CASE, TIGHT, report as synthetic, scaled
from test_results_report import count_report, decision_report, run_of

TESTDATA = Path(__file__).parent / "testdata"
RESULTS = Path(__file__).resolve().parents[1] / "docs" / "results"


def readme_reports():
    """The reports of the README's page, as its command names them (globs
    expanded): the test draws the page the README shows."""
    text = (RESULTS.parents[1] / "README.md").read_text()
    command = re.search(r"```sh\n(tools/results report docs/results/.*?)```", text, re.S)[1]
    return [p.name for pattern in re.findall(r"docs/results/(\S+\.json)", command)
            for p in sorted(RESULTS.glob(pattern))]


COMMITTED = readme_reports()
PNG = b"\x89PNG\r\n\x1a\n"
# The mix docs/results.md checks against the editor's own row.
README_MIX = "insert/rand=0.499,delete/rand=0.501,traverse/half=11.03"


def check_of(test, dom):
    found = re.search(rf'<pre id="{pagekit.CHECK_ID}"[^>]*data-done="yes"[^>]*>(.*?)</pre>', dom, re.S)
    test.assertIsNotNone(found, "the page's script did not finish")
    return json.loads(html.unescape(found[1]))


def assert_fits(test, check):
    """Neither the page nor any table in it scrolls sideways."""
    test.assertLessEqual(check["width"]["page"], check["width"]["window"], check["width"]["wider"])
    for table, width in check["tables"].items():
        test.assertLessEqual(width["table"], width["box"], table)


def expected_charts(figures):
    """What the page's check counts once a chart's first choice is drawn:
    the datasets shown (a hidden series' are not, its median line, strip and
    rings alike), their points placed in the plotting area, and a legend
    entry per series."""
    out = {}
    for _, i, choices in figures:
        series = choices[0]["series"]
        if choices[0].get("bars"):
            out[i] = {"traces": len(series), "points": sum(len(s["x"]) for s in series), "legend": len(series)}
            continue
        shown = [s for s in series if not s["hidden"]]
        out[i] = {"traces": sum(1 + ("strip" in s) + bool(s.get("ringed")) for s in shown),
                  "points": sum(len(s["x"]) + len(s.get("strip", [[]])[0]) + len(s.get("ringed", [])) for s in shown),
                  "legend": len(series)}
    return out


def script_weight(page):
    """The bytes of every script the page holds or loads: (inline, loaded)."""
    text = page.read_text()
    inline = sum(len(m.encode()) for m in re.findall(r"<script\b[^>]*>(.*?)</script>", text, re.S))
    loaded = sum((page.parent / src).stat().st_size for src in re.findall(r'<script[^>]*\bsrc="([^"]+)"', text))
    return inline, loaded


@unittest.skipUnless(browser.find(), "no chromium: install it with tools/install-deps report")
class ReportInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.tmp.name)
        cls.page = cls.dir / "report.html"
        runs = [reader.read_report(TESTDATA / "micro_tiny.json"), reader.read_report(TESTDATA / "micro_ratio_tiny.json")]
        cls.made = report.build_page(runs, cls.page)
        cls.runs = runs
        cls.cases = len(page_data.case_rows(reader.merge(runs)[0]))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_chart_drawn_with_its_points_and_the_tables_with_their_rows(self):
        for width in (1280, 800):
            with self.subTest(width=width):
                check = check_of(self, browser.dom(self.page, width=width, fragment="#every-case"))
                self.assertEqual(check["errors"], [])
                expected = expected_charts(self.made["figures"])
                self.assertEqual(len(expected), 3)
                self.assertEqual(check["charts"], expected)
                self.assertEqual(check["rows"]["cases"], self.cases)
                assert_fits(self, check)

    def test_every_case_is_closed_until_opened_and_its_filters_keep_the_rows_that_match(self):
        closed = check_of(self, browser.dom(self.page))
        self.assertEqual(closed["rows"]["cases"], 0)  # its rows are not made until it is opened
        rows = page_data.case_rows(reader.merge(self.runs)[0])
        for fragment, keep in (("#every-case", lambda r: True),
                               ("#every-case&container=pal", lambda r: r["container"] == "pal"),
                               ("#every-case&container=pal&bytes=77",
                                lambda r: r["container"] == "pal" and r["bytes"] == 77),
                               ("#every-case&family=ratio/insert/rand", lambda r: r["family"] == "ratio/insert/rand")):
            with self.subTest(fragment=fragment):
                check = check_of(self, browser.dom(self.page, width=800, fragment=fragment))
                self.assertEqual(check["shown"]["cases"], sum(map(keep, rows)))
                self.assertGreater(check["shown"]["cases"], 0)

    def test_the_decision_view_holds_the_known_answer_and_the_lookup_marks_both_neighbours(self):
        folder = self.dir / "decision"
        folder.mkdir(exist_ok=True)
        page = folder / "report.html"
        report.build_page([run_of(decision_report())], page)
        dom = browser.dom(page, width=800, fragment="#bytes=400")
        check = check_of(self, dom)
        self.assertEqual(check["errors"], [])
        cells, tips = {}, {}
        for td in re.findall(r'<td class="decide[^"]*"[^>]*>.*?</td>', dom, re.S):
            attrs = dict(re.findall(r'data-([a-z-]+)="([^"]*)"', td))
            text = re.sub(r"<[^>]+>", " ", re.search(r">(.*)</td>", td, re.S)[1].replace("<wbr>", ""))
            cells[int(attrs["bytes"])] = (attrs["winner"], float(attrs["ns"]), " ".join(text.split()))
            tips[int(attrs["bytes"])] = html.unescape(attrs["tip"])
        self.assertEqual(set(cells), {77, 435})
        # What the line under the table says of a cell: its cases and margin.
        self.assertRegex(tips[435], r"^insert rand, 435 bytes, 2,283 elements, from the interleaved rounds \(ratio/insert/rand/435\): "
                                    r"pal 100 ns; runner-up vector \+50\.0 % \[")
        winner, ns, text = cells[435]
        self.assertEqual((winner, round(ns, 6)), ("pal", 100.0))
        # The runner-up and its margin, the two others beside, and the
        # reference layout and floor in grey, each as times the winner's.
        self.assertRegex(text, r"^pal 100 ns vector \+50\.0% \[\d+\.\d, \d+\.\d\] vector 1\.5× · list 3× "
                               r"index_devector 0\.5× · floor_links 0\.9×$")
        winner, ns, text = cells[77]
        self.assertEqual((winner, round(ns, 6)), ("vector", 80.0))
        self.assertIn("PAL 1.25× · list 3.75×", text)
        self.assertNotIn("floor", text)
        self.assertEqual(check["lookup"]["rows"], [77, 435])
        self.assertIn("between the measured 77 and 435 bytes", check["lookup"]["said"])
        self.assertEqual(len(re.findall(r'<tr data-bytes="\d+" class="near">', dom)), 2)
        assert_fits(self, check)

    def test_the_element_count_lookup_shows_both_neighbours_and_hides_the_rest(self):
        folder = self.dir / "counts"
        folder.mkdir(exist_ok=True)
        page = folder / "report.html"
        report.build_page([run_of(count_report())], page, count=5000)
        check = check_of(self, browser.dom(page, width=800))
        self.assertEqual(check["errors"], [])
        self.assertEqual(check["count"]["counts"], [2283, 20000])
        self.assertEqual(check["count"]["shown"], [2283, 20000])
        self.assertIn("5,000 elements lies between the measured 2,283 and 20,000 elements", check["count"]["said"])
        assert_fits(self, check)
        # The address's count, as the box takes it; a measured count alone.
        check = check_of(self, browser.dom(page, width=800, fragment="#count=256"))
        self.assertEqual(check["count"]["shown"], [256])
        self.assertIn("256 elements is measured", check["count"]["said"])
        check = check_of(self, browser.dom(page, width=800, fragment="#count=90000"))
        self.assertEqual(check["count"]["shown"], [20000])
        self.assertIn("outside the measured ones: the nearest, 20,000 elements", check["count"]["said"])

    def test_the_comparison_page_draws_its_chart_under_its_verdict_and_fits_800_px(self):
        before = run_of(synthetic({CASE: TIGHT, "insert/rand/vector/77": TIGHT}), "before.json")
        after = run_of(synthetic({CASE: scaled(TIGHT, 1.05), "insert/rand/vector/77": scaled(TIGHT, 0.9)},
                                 cpu="Other CPU"), "after.json")
        rows, _ = compare.compare_runs(before, after)
        page = self.dir / "compare" / "compare.html"
        compare.write_html(page, before, after, rows, compare.DEFAULT_THRESHOLD_PCT)
        dom = browser.dom(page, width=800)
        check = check_of(self, dom)
        self.assertEqual(check["errors"], [])
        self.assertEqual(set(check["charts"]), {"change"})
        self.assertEqual(check["charts"]["change"]["legend"], 2)  # slower and faster; unchanged left out
        assert_fits(self, check)
        self.assertLess(dom.index("exit status 1"), dom.index('id="change"'))
        # What changes how it reads comes before the chart and the tables:
        # the runs' other machines, and that runs made apart cannot tell a
        # host's drift from the code's change.
        for warning in ("These runs name different machines", compare.APART):
            with self.subTest(warning=warning):
                self.assertLess(dom.index(html.escape(warning, quote=False)), dom.index('id="change"'))
                self.assertEqual(dom.count(html.escape(warning, quote=False)), 1)

    def test_a_page_whose_chart_library_is_missing_reports_its_error(self):
        # The check itself must see a page that fails.
        broken = self.dir / "broken"
        broken.mkdir(exist_ok=True)
        page = broken / "report.html"
        page.write_text(re.sub(r'src="chart-[^"]+"', 'src="missing.js"', self.page.read_text()))
        check = check_of(self, browser.dom(page))
        self.assertEqual(check["charts"], {})
        self.assertIn("failed to load", " ".join(check["errors"]))
        self.assertIn("Chart is not defined", " ".join(check["errors"]))

    def test_a_screenshot_is_written(self):
        png = browser.screenshot(self.page, self.dir / "shot.png", height=2400)
        data = png.read_bytes()
        self.assertEqual(data[:8], PNG)
        self.assertGreater(len(data), 20000)  # not a blank page
        keep = os.environ.get("PALBENCH_SCREENSHOT")
        if keep:
            shutil.copyfile(png, keep)


def declared_colours(css):
    """The text colours and backgrounds a style sheet declares, as (r, g, b)."""
    found = {}
    for prop, value in re.findall(r"(?<![-\w])(color|background)\s*:\s*(#[0-9a-fA-F]{3,6})\b", css):
        found.setdefault(prop, set()).add(palette.css_rgba(value)[:3])
    return found


def page_style(text):
    return "".join(re.findall(r"<style>(.*?)</style>", text, re.S))


@unittest.skipUnless(browser.find(), "no chromium: install it with tools/install-deps report")
class ReadableByAnyone(unittest.TestCase):
    """Every page's text, its colours, tips and headings, as a reader
    without a pointer or with weaker eyes meets them."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = Path(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def pages(self):
        """A page of each kind, together holding every rule of the style sheets."""
        made = []
        runs = [reader.read_report(TESTDATA / "micro_tiny.json"), reader.read_report(TESTDATA / "micro_ratio_tiny.json")]
        made.append(self.dir / "fixture" / "report.html")
        report.build_page(runs, made[-1])
        # The decision at several counts: what is out of the running and the cost per operation.
        made.append(self.dir / "counts" / "report.html")
        report.build_page([run_of(count_report())], made[-1])
        # A comparison with a figure of each verdict.
        noisy = [100.0, 110.0, 90.0, 105.0, 95.0]  # 4 % slower after, its interval across the threshold
        before = run_of(synthetic({CASE: TIGHT, "insert/rand/vector/77": TIGHT, "insert/rand/list/77": TIGHT,
                                   "insert/rand/deque/77": noisy}), "before.json")
        after = run_of(synthetic({CASE: scaled(TIGHT, 1.2), "insert/rand/vector/77": scaled(TIGHT, 0.8),
                                  "insert/rand/list/77": TIGHT, "insert/rand/deque/77": scaled(noisy, 1.04)}),
                       "after.json")
        rows, _ = compare.compare_runs(before, after)
        self.assertEqual({r["verdict"] for r in rows}, set(verdicts.VERDICTS))
        made.append(self.dir / "compare" / "compare.html")
        compare.write_html(made[-1], before, after, rows, compare.DEFAULT_THRESHOLD_PCT)
        # The committed runs: cells clear, narrow and unclear; the answer
        # for a mix clear at 435 bytes and not at 77.
        if all((RESULTS / name).is_file() for name in COMMITTED + ["micro_life.json"]):
            made.append(self.dir / "committed" / "report.html")
            report.build_page([reader.read_report(RESULTS / name) for name in COMMITTED], made[-1])
            life = [reader.read_report(RESULTS / "micro_life.json")]
            for size in (77, 435):
                made.append(self.dir / f"mix{size}" / "report.html")
                report.build_page(life, made[-1], mix=(mixes.parse(README_MIX), size))
        return made

    def test_text_contrast_tips_and_headings_on_every_page(self):
        seen, declared = {"color": set(), "background": set()}, {"color": set(), "background": set()}
        for page in self.pages():
            for kind, colours in declared_colours(page_style(page.read_text())).items():
                declared[kind] |= colours
            for width in (1280, 800):
                with self.subTest(page=page.parent.name, width=width):
                    check = check_of(self, browser.dom(page, width=width, fragment="#reach&every-case"))
                    self.assertEqual(check["errors"], [])
                    self.assertEqual(palette.low_contrast(check["colours"]), [])
                    for text, back, _ in check["colours"]:
                        seen["color"].add(palette.css_rgba(text)[:3])
                        seen["background"].add(palette.css_rgba(back)[:3])
                    reach = check["reach"]
                    self.assertGreater(reach["tips"], 0)
                    self.assertEqual((reach["reached"], reach["missing"]), (reach["tips"], []))
                    self.assertEqual(reach["titles"], [])  # no tip for the pointer alone
                    self.assertEqual(check["broken_words"], [])
                    assert_fits(self, check)
        # Every colour the style sheets declare was met in a pair measured
        # above: a rule no page draws would go unchecked.
        for kind in ("color", "background"):
            with self.subTest(kind=kind):
                self.assertEqual(declared[kind] - seen[kind], set())

    def test_the_checks_find_low_contrast_a_tip_out_of_reach_and_a_broken_heading(self):
        page = self.dir / "faulty" / "page.html"
        body = ('<p class="grey">grey on green, as the reference layouts once were</p>'
                '<table><tr><th style="width: 2em; overflow-wrap: anywhere">repetitions</th></tr>'
                '<tr><td data-tip="for the pointer alone" aria-describedby="said">cell</td></tr></table>'
                '<p id="said"></p><p title="hover only">title</p>')
        output.write_text(page, pagekit.page("faulty", "", [(None, body)], [], "",
                                             style="p.grey { color: #888; background: #cdeccd; }"))
        check = check_of(self, browser.dom(page, fragment="#reach"))
        self.assertEqual([(w, r) for _, _, w, r in palette.low_contrast(check["colours"])], [("p.grey", 2.78)])
        self.assertEqual(check["reach"]["missing"], ["for the pointer alone"])
        self.assertEqual(check["reach"]["titles"], ["p"])
        self.assertEqual(check["broken_words"], ["repetitions"])


@unittest.skipUnless(browser.find(), "no chromium: install it with tools/install-deps report")
@unittest.skipUnless(all((RESULTS / name).is_file() for name in COMMITTED), "no committed reports in docs/results")
class CommittedReportsInChromium(unittest.TestCase):
    def test_the_page_of_the_committed_reports_draws_every_chart_without_error_or_sideways_scroll(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = Path(tmp) / "report.html"
            made = report.build_page([reader.read_report(RESULTS / name) for name in COMMITTED], page)
            inline, loaded = script_weight(page)
            # Reported, not asserted: what the page weighs and how long it
            # takes depend on the machine and its load.
            print(f"\nthe committed reports' page: {page.stat().st_size / 1e6:.2f} MB, its scripts "
                  f"{(inline + loaded) / 1e6:.2f} MB in all ({inline / 1e6:.2f} MB inline, {loaded / 1e6:.2f} MB "
                  f"loaded beside it)", file=sys.stderr)
            ids = {i for _, i, _ in made["figures"]}
            for width in (1280, 800):
                for state, (dom, events) in browser.cold_and_warm(page, width=width).items():
                    with self.subTest(width=width, state=state):
                        check = check_of(self, dom)
                        self.assertEqual(check["errors"], [])
                        self.assertEqual(set(check["charts"]), ids)
                        self.assertEqual(set(events) - {"ready"}, ids)
                        if width == 1280:
                            # The answers a user came for, in the first screen of 1,280 x 800.
                            self.assertLessEqual({"insert/rand/435", "delete/start/77"}, set(check["first_screen"]))
                        assert_fits(self, check)
                        drawn = sorted(events[i] for i in ids)
                        print(f"at {width} px, {state}: DOM ready {events['ready']:.2f} s after the page's first "
                              f"script, first chart drawn {drawn[0]:.2f} s, all {len(drawn)} {drawn[-1]:.2f} s",
                              file=sys.stderr)


if __name__ == "__main__":
    unittest.main()

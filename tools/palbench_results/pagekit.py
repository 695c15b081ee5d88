"""The pieces every page of tools/results is made of: the style sheet, the
script that draws the charts and sorts the tables, tables (the runs' own
among them), plotly.js beside the page, and the charts' shared axes.

Charts are drawn as they come into view, then the rest one at a time while
the page is idle, so the first screen does not wait for thirty charts. A
chart may offer choices (a select above it), of which the first is drawn.
What was drawn, when, the errors and whether the page is wider than the
window are written into #page-check for a browser test to read.
"""

import html
import json
import math
import re
from pathlib import Path

from . import analysis, output, palette, reader, stats

CHECK_ID = "page-check"
CHART_HEIGHT = 430

STYLE = """
body { font-family: sans-serif; margin: 1em 1.2em; color: #222; max-width: 1500px; }
h1 { font-size: 1.35em; margin: 0.2em 0; } h2 { font-size: 1.2em; margin-top: 1.4em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1em; margin: 1.2em 0 0.2em; font-weight: normal; }
table { border-collapse: collapse; font-size: 0.85em; margin: 0.5em 0; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: right; overflow-wrap: anywhere; }
td[data-v] { overflow-wrap: normal; }
th { background: #eee; text-align: left; }
table.sortable th { cursor: pointer; }
td.text, th.text { text-align: left; }
tr.unclear td { color: #777; }
.warning { background: #fff0c0; border: 1px solid #d9b300; padding: 0.5em; }
.chart { width: 100%; min-height: 430px; }
.wide { max-width: 100%; overflow-x: auto; }
.note { color: #555; font-size: 0.9em; margin: 0.3em 0; }
.headline { font-size: 1.15em; padding: 0.5em 0.8em; border-left: 6px solid #2ca02c; background: #eef8ee; }
.headline.bad { border-color: #d62728; background: #fdecea; }
select { margin-left: 0.5em; }
"""



def verdict_style():
    """The style sheet's rule of each verdict's rows, from stats.VERDICTS."""
    return "".join(f"tr.{word} td {{ background: {look.row}; }}\n" for word, look in stats.VERDICTS.items())


# Before anything else runs: every error and console.error of the page is
# kept, so that a browser test can read them from the DOM.
ERROR_HOOK = """
window.pageErrors = [];
// #timing in the address: each chart drawn is written to the console, which
// a browser test times by Chromium's own log clock (the page's clock stands
// still under a virtual time budget).
window.pageTiming = /[#&]timing\\b/.test(location.hash);
if (window.pageTiming) console.info('palbench-timing start');
// Capturing: a script or image that fails to load fires on its element only.
window.addEventListener('error', e => window.pageErrors.push(
  e.target && e.target !== window ? 'failed to load ' + (e.target.src || e.target.href) : String(e.message)), true);
window.addEventListener('unhandledrejection', e => window.pageErrors.push('rejected: ' + String(e.reason)));
(function () { const error = console.error; console.error = function (...args) {
  window.pageErrors.push(args.map(String).join(' ')); error.apply(console, args); }; })();
"""

PAGE_SCRIPT = """
function sortBy(th) {
  const table = th.closest('table'), body = table.tBodies[0], index = th.cellIndex;
  const down = th.dataset.order !== 'asc'; th.dataset.order = down ? 'asc' : 'desc';
  const key = td => { const v = td.dataset.v !== undefined ? td.dataset.v : td.textContent;
                      const n = parseFloat(v); return isNaN(n) ? v : n; };
  const rows = Array.from(body.rows);
  rows.sort((a, b) => { const x = key(a.cells[index]), y = key(b.cells[index]);
    const c = (typeof x === typeof y) ? (x < y ? -1 : x > y ? 1 : 0) : (typeof x === 'number' ? -1 : 1);
    return down ? c : -c; });
  rows.forEach(r => body.appendChild(r));
}
document.querySelectorAll('table.sortable th').forEach(th => th.addEventListener('click', () => sortBy(th)));
const check = {charts: {}, drawn_ms: {}, errors: window.pageErrors, rows: {}, script_ms: Math.round(performance.now())};
document.querySelectorAll('table[id]').forEach(t => { check.rows[t.id] = t.tBodies[0] ? t.tBodies[0].rows.length : 0; });
if (typeof PAGE_READY === 'function') { try { PAGE_READY(check); } catch (e) { window.pageErrors.push('script: ' + e); } }
// The lazy tables' rows, from their JSON: [class, [cell]], a cell null,
// escaped text, or [shown, value to sort by].
function fillTables() {
  document.querySelectorAll('script[type="application/json"][data-table]').forEach(data => {
    const table = document.getElementById(data.dataset.table), html = [];
    JSON.parse(data.textContent).forEach(([cls, cells]) => html.push(
      (cls ? '<tr class="' + cls + '">' : '<tr>') + cells.map(c => c === null ? '<td></td>'
        : typeof c === 'string' ? '<td class="text">' + c + '</td>' : '<td data-v="' + c[1] + '">' + c[0] + '</td>').join('')
      + '</tr>'));
    table.tBodies[0].innerHTML = html.join('');
    check.rows[table.id] = table.tBodies[0].rows.length;
  });
}
function finish() {
  fillTables();
  const root = document.documentElement;
  check.width = {page: root.scrollWidth, window: root.clientWidth,
                 wider: Array.from(document.querySelectorAll('body *')).filter(
                   e => e.getBoundingClientRect().right > root.clientWidth + 1).slice(0, 5).map(
                   e => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className && e.className.baseVal === undefined ? '.' + e.className : ''))};
  // Tables wider than their box scroll inside it: a table a reader must scroll sideways.
  check.tables = {};
  document.querySelectorAll('table[id]').forEach(t => { check.tables[t.id] = {table: Math.ceil(t.getBoundingClientRect().width),
                                                                              box: t.parentElement.clientWidth}; });
  const out = document.getElementById('page-check');
  out.textContent = JSON.stringify(check); out.dataset.done = 'yes';
}
const config = {responsive: true, displaylogo: false, displayModeBar: 'hover'};
let left = FIGURES.length;
function drawn(f, div) {
  check.charts[f.id] = {traces: div.querySelectorAll('.scatterlayer .trace').length,
                        points: div.querySelectorAll('.scatterlayer path.point').length,
                        legend: div.querySelectorAll('.legend .traces').length};
  check.drawn_ms[f.id] = Math.round(performance.now());
  if (window.pageTiming) console.info('palbench-timing drawn ' + f.id);
}
function draw(f) {
  if (f.started) return Promise.resolve();
  f.started = true;
  const div = document.getElementById(f.id), choice = f.choices[0];
  let done;
  try { done = Plotly.newPlot(div, choice.data, choice.layout, config).then(() => drawn(f, div)); }
  catch (e) { done = Promise.reject(e); }
  return done.catch(e => window.pageErrors.push('plot ' + f.id + ': ' + String(e)))
             .finally(() => { if (--left === 0) finish(); });
}
document.querySelectorAll('select[data-chart]').forEach(select => select.addEventListener('change', () => {
  const f = FIGURES.find(f => f.id === select.dataset.chart), choice = f.choices[select.selectedIndex];
  Plotly.react(document.getElementById(f.id), choice.data, choice.layout, config);
  document.getElementById(f.id + '-title').textContent = choice.title;
}));
// The charts in view first, then the others, one per idle moment, in page order.
function rest() {
  const next = FIGURES.find(f => !f.started);
  if (next) draw(next).then(() => setTimeout(rest, 0));
}
if (!FIGURES.length) finish();
else if (typeof Plotly === 'undefined') { window.pageErrors.push('script: Plotly is not defined'); finish(); }
else if ('IntersectionObserver' in window) {
  let first = true;
  const seen = new IntersectionObserver(entries => {
    entries.forEach(e => { if (e.isIntersecting) { seen.unobserve(e.target); draw(FIGURES.find(f => f.id === e.target.id)); } });
    if (first) { first = false; setTimeout(rest, 0); }
  }, {rootMargin: '200px'});
  FIGURES.forEach(f => seen.observe(document.getElementById(f.id)));
} else rest();
"""


def esc(value):
    return html.escape(str(value), quote=True)


def percent(value):
    """A fraction as a percentage for the page, or None."""
    return None if value is None else round(100 * value, 3)


def cell(value, digits=4):
    """A table cell whose data-v keeps the full number for sorting."""
    if value is None or value == "":
        return "<td></td>"
    if isinstance(value, str):
        return f'<td class="text">{esc(value)}</td>'
    shown = f"{value:,}" if isinstance(value, int) else f"{value:,.{digits}g}"
    return f'<td data-v="{value!r}">{shown}</td>'


def _lazy_cell(value, digits=4):
    if value is None or value == "":
        return None
    if isinstance(value, str):
        return esc(value)
    return [f"{value:,}" if isinstance(value, int) else f"{value:,.{digits}g}", repr(value)]


def html_table(table_id, header, rows, row_classes=None, note="", lazy=False):
    """A sortable table in a box that scrolls sideways on its own where it is
    wider than the window: rows are lists of cell values (str or number),
    row_classes a class per row. A lazy table's rows are made by the page's
    script once the charts are drawn, so that a table of thousands of rows
    does not hold back the first screen."""
    head = "".join(f'<th class="text">{esc(h)}</th>' if i == 0 else f"<th>{esc(h)}</th>" for i, h in enumerate(header))
    classes = row_classes or [""] * len(rows)
    if lazy:
        data = json.dumps([[c or "", [_lazy_cell(v) for v in row]] for c, row in zip(classes, rows)],
                          separators=(",", ":")).replace("</", "<\\/")
        body = f'</tbody></table><script type="application/json" data-table="{table_id}">{data}</script>'
        return (f'{note}<div class="wide"><table id="{table_id}" class="sortable"><thead><tr>{head}</tr></thead>'
                f'<tbody>{body}</div>')
    body = []
    for cls, row in zip(classes, rows):
        cls = f' class="{cls}"' if cls else ""
        body.append(f"<tr{cls}>" + "".join(cell(v) for v in row) + "</tr>")
    return (f'{note}<div class="wide"><table id="{table_id}" class="sortable"><thead><tr>{head}</tr></thead>'
            f'<tbody>{"".join(body)}</tbody></table></div>')


def chart(figure_id, choices):
    """A chart's title, its select where it has choices, and its div; choices
    are dicts with title, label, data and layout, the first drawn."""
    select = ""
    if len(choices) > 1:
        options = "".join(f"<option>{esc(c['label'])}</option>" for c in choices)
        select = f'<label class="note">show <select data-chart="{esc(figure_id)}">{options}</select></label>'
    return (f'<h3><span id="{esc(figure_id)}-title">{esc(choices[0]["title"])}</span>{select}</h3>'
            f'<div class="chart" id="{esc(figure_id)}"></div>')


def plotly_js():
    """plotly.js's text and version, from the installed plotly package."""
    try:
        from plotly.offline import get_plotlyjs
    except ModuleNotFoundError:
        raise reader.ReadError("no plotly.js: install Debian's python3-plotly (tools/install-deps report) "
                               "and run it with /usr/bin/python3") from None
    text = get_plotlyjs()
    m = re.search(r"plotly\.js v([0-9][0-9.]*)", text[:400])
    return text, (m[1] if m else "unknown")


def plotly_tag(out, embed):
    """The <script> that loads plotly.js: inline, or a file written beside the page once."""
    text, version = plotly_js()
    if embed:
        return "<script>" + text.replace("</script", "<\\/script") + "</script>"
    name = f"plotly-{version}.js"
    target = Path(out).parent / name
    if not (target.is_file() and target.stat().st_size == len(text.encode())):
        output.write_text(target, text)
    return f'<script src="{esc(name)}"></script>'


def _compact(value):
    """value with every float cut to 6 significant digits, far finer than a
    chart or its hover shows: the page's figures are most of its size."""
    if isinstance(value, float):
        return float(f"{value:.6g}")
    if isinstance(value, dict):
        return {k: _compact(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_compact(v) for v in value]
    return value


def page(title, intro, sections, figures, plotly, script="", style=""):
    """The whole page. sections: (heading, html) pairs, a heading of None
    for none; figures: [(id, choices)] whose divs chart() placed in the
    sections' html; script: JavaScript defining PAGE_READY(check), run once
    the tables are in place; style: the page's own rules."""
    body = [f"<h1>{esc(title)}</h1>", intro]
    for heading, content in sections:
        body.append((f"<h2>{esc(heading)}</h2>" if heading else "") + content)
    figures_js = json.dumps(_compact([{"id": i, "choices": choices} for i, choices in figures]),
                            separators=(",", ":"))
    figures_js = figures_js.replace("</", "<\\/")
    script = script.replace("</", "<\\/")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            f"<title>{esc(title)}</title><style>{STYLE}{verdict_style()}{style}</style><script>{ERROR_HOOK}</script>{plotly}</head>"
            f"<body>{''.join(body)}<pre id=\"{CHECK_ID}\" hidden></pre>"
            f"<script>const FIGURES = {figures_js};\n{script}\n{PAGE_SCRIPT}</script></body></html>\n")


def runs_section(runs, replaced=None):
    """The machine and build of each run, and a warning where they differ."""
    rows = []
    for run in runs:
        c = run.context
        caches = ", ".join(f"L{x.get('level')} {x.get('type', '')} {x.get('size', 0) // 1024:,} KiB"
                           for x in c.get("caches", []) if isinstance(x, dict))
        rows.append([run.short_name(), str(c.get("date", "?"))[:19].replace("T", " "), run.machine(), caches or "?",
                     str(c.get("cpus_allowed", "?")), ", ".join(f"{x:.2f}" for x in c.get("load_avg", [])
                                                                if isinstance(x, (int, float))),
                     analysis.host_load(run), run.build(), len(run.cases), (replaced or {}).get(run.path, 0)])
    text = html_table("runs", ["report", "date (UTC)", "machine", "caches", "pinned to", "load at start",
                               "other CPUs busy, start / end", "build", "cases",
                               "cases shown from a run named after it"], rows)
    warnings = analysis.differences(runs) + list(filter(None, map(analysis.busy_warning, runs)))
    return text + "".join(f'<p class="warning">{esc(w)}</p>' for w in warnings)


# --- the charts' axes ------------------------------------------------------------


def log_ticks(values):
    """tickvals and ticktext of a log axis over values: 1, 2 and 5 times the
    powers of ten (every digit where that gives fewer than three), each
    labelled with its whole value, never a bare "2" that reads as 2 ns."""
    values = [v for v in values if v is not None and v > 0 and math.isfinite(v)]
    if not values:
        return {}
    low, high = min(values), max(values)
    decades = range(math.floor(math.log10(low / 2.5)), math.floor(math.log10(high * 2.5)) + 1)
    for steps in ((1, 2, 5), (1, 2, 3, 4, 5, 6, 7, 8, 9)):
        # A tick a step beyond the data each way: plotly shows those inside its range.
        ticks = [s * 10 ** e for e in decades for s in steps]
        ticks = [float(f"{t:.6g}") if t < 1 else t for t in ticks if low / 2.5 <= t <= high * 2.5]
        if sum(low <= t <= high for t in ticks) >= 3:
            break
    return {"tickvals": ticks, "ticktext": [palette.tick_label(t) for t in ticks]}


def layout(x_title, y_title, y_values, x_log=False, x_values=()):
    """A chart's layout: log y with whole-valued ticks, the legend right of the
    plotting area, no title (the page's heading above the chart is its title,
    so the tool bar covers none)."""
    x_axis = {"title": x_title, "type": "log" if x_log else "linear"}
    if x_log:
        x_axis.update(log_ticks(x_values))
    return {"hovermode": "closest", "height": CHART_HEIGHT, "xaxis": x_axis,
            "yaxis": {"title": y_title, "type": "log", **log_ticks(y_values)},
            "legend": {"x": 1.02, "xanchor": "left", "y": 1, "yanchor": "top", "font": {"size": 11},
                       "tracegroupgap": 0},
            "showlegend": True, "margin": {"l": 65, "r": 10, "t": 30, "b": 50}}

"""The pieces every page of tools/results is made of: the style sheet, the
script that draws the charts and sorts the tables, tables (the runs' own
among them), Chart.js beside the page, and the charts' shared axes.

Charts are drawn as they come into view, then the rest one at a time while
the page is idle, so the first screen does not wait for thirty charts. A
chart may offer choices (a select above it), of which the first is drawn.
What was drawn, when, the errors and whether the page is wider than the
window are written into #page-check for a browser test to read.
"""

import html
import json
import math
import os
import re
from pathlib import Path

from . import analysis, output, palette, reader, verdicts

CHECK_ID = "page-check"
CHART_HEIGHT = 430
# Under every chart's note: how to reach what a chart holds, with and
# without a pointer.
CHART_HELP = ("Click a legend entry to hide or show its series; hover or tap a point for its value, interval, "
              "spread and repetitions, which the table under each chart holds too.")

STYLE = """
body { font-family: sans-serif; margin: 1em 1.2em; color: #222; max-width: 1500px; }
h1 { font-size: 1.35em; margin: 0.2em 0; } h2 { font-size: 1.2em; margin-top: 1.4em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1em; margin: 1.2em 0 0.2em; font-weight: normal; }
table { border-collapse: collapse; font-size: 0.85em; margin: 0.5em 0; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: right; overflow-wrap: anywhere; }
td[data-v] { overflow-wrap: normal; }
details.table-box table { font-size: 0.78em; } details.table-box th, details.table-box td { padding: 2px 3px; }
details.table-box td.text { overflow-wrap: normal; }
@media (max-width: 820px) { details.table-box table { font-size: 0.7em; } }
th { background: #eee; text-align: left; overflow-wrap: normal; word-break: normal; hyphens: none; }
table.sortable th { cursor: pointer; }
td.text, th.text { text-align: left; }
[data-tip]:focus { outline: 2px solid #1f4e9e; outline-offset: -2px; }
summary { cursor: pointer; font-weight: bold; margin: 0.4em 0; }
details.figures summary { font-weight: normal; font-size: 0.85em; color: #444; }
.filters select { margin-right: 0.8em; }
.warning { background: #fff0c0; border: 1px solid #d9b300; padding: 0.5em; }
.chart { width: 100%; min-height: 430px; }
.wide { max-width: 100%; overflow-x: auto; }
.note { color: #555; font-size: 0.9em; margin: 0.3em 0; }
.headline { font-size: 1.15em; padding: 0.5em 0.8em; border-left: 6px solid #2ca02c; background: #eef8ee; }
.headline.bad { border-color: #d62728; background: #fdecea; }
select { margin-left: 0.5em; }
"""



def verdict_style():
    """The style sheet's rule of each verdict's rows, from verdicts.VERDICTS."""
    return "".join(f"tr.{word} td {{ background: {look.row}; }}\n" for word, look in verdicts.VERDICTS.items())


# Before anything else runs: every error and console.error of the page is
# kept, so that a browser test can read them from the DOM.
ERROR_HOOK = """
window.pageErrors = [];
// #timing in the address: each chart drawn is written to the console, which
// a browser test times by Chromium's own log clock (the page's clock stands
// still under a virtual time budget).
window.pageTiming = /[#&]timing\\b/.test(location.hash);
if (window.pageTiming) {
  console.info('palbench-timing start');
  document.addEventListener('DOMContentLoaded', () => console.info('palbench-timing ready'));
}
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
// A heading sorts its table on a click, or on Enter or Space once focused.
document.querySelectorAll('table.sortable th').forEach(th => {
  th.tabIndex = 0;
  th.addEventListener('click', () => sortBy(th));
  th.addEventListener('keydown', e => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); sortBy(th); } });
});
const check = {charts: {}, drawn_ms: {}, errors: window.pageErrors, rows: {}, script_ms: Math.round(performance.now())};
document.querySelectorAll('table[id]').forEach(t => { check.rows[t.id] = t.tBodies[0] ? t.tBodies[0].rows.length : 0; });
if (typeof PAGE_READY === 'function') { try { PAGE_READY(check); } catch (e) { window.pageErrors.push('script: ' + e); } }
// A lazy table's rows, from its JSON: [class, [cell]], a cell null, escaped
// text, or [shown, value to sort by]. Its rows are made when its box is
// first opened, and its filters, a select per column they name, hide the
// rows that do not match.
function fillTable(data) {
  if (data.dataset.filled) return;
  data.dataset.filled = 'yes';
  const table = document.getElementById(data.dataset.table), html = [];
  JSON.parse(data.textContent).forEach(([cls, cells]) => html.push(
    (cls ? '<tr class="' + cls + '">' : '<tr>') + cells.map(c => c === null ? '<td></td>'
      : typeof c === 'string' ? '<td class="text">' + c + '</td>' : '<td data-v="' + c[1] + '">' + c[0] + '</td>').join('')
    + '</tr>'));
  table.tBodies[0].innerHTML = html.join('');
  check.rows[table.id] = table.tBodies[0].rows.length;
  const filters = Array.from(document.querySelectorAll('select[data-filter="' + table.id + '"]'));
  const text = (row, i) => { const td = row.cells[i]; return td.dataset.v !== undefined ? td.dataset.v : td.textContent; };
  filters.forEach(select => {
    const i = Number(select.dataset.column), rows = Array.from(table.tBodies[0].rows);
    const values = [...new Set(rows.map(r => text(r, i)))].filter(v => v !== '');
    values.sort((a, b) => (isNaN(a) || isNaN(b)) ? (a < b ? -1 : a > b ? 1 : 0) : a - b);
    values.forEach(v => select.add(new Option(v, v)));
    select.addEventListener('change', () => filter(table, filters));
    // The address may set a filter (#every-case&container=pal): a link to the rows it keeps.
    const asked = location.hash.slice(1).split('&').map(decodeURIComponent).find(
      part => part.startsWith(select.dataset.name + '='));
    if (asked) select.value = asked.slice(select.dataset.name.length + 1);
  });
  filter(table, filters);
}
function filter(table, filters) {
  const text = (row, i) => { const td = row.cells[i]; return td.dataset.v !== undefined ? td.dataset.v : td.textContent; };
  let shown = 0;
  Array.from(table.tBodies[0].rows).forEach(row => {
    const keep = filters.every(s => s.value === '' || text(row, Number(s.dataset.column)) === s.value);
    row.hidden = !keep; shown += keep;
  });
  const said = document.getElementById(table.id + '-shown');
  if (said) said.textContent = shown + ' of ' + table.tBodies[0].rows.length + ' rows shown';
  check.shown = check.shown || {}; check.shown[table.id] = shown;
}
document.querySelectorAll('script[type="application/json"][data-table]').forEach(data => {
  const box = document.getElementById(data.dataset.table).closest('details');
  if (!box) { fillTable(data); return; }
  box.addEventListener('toggle', () => { if (box.open) fillTable(data); });
  // The address may name the box (#cases): it opens, as a link to it would.
  if (location.hash.slice(1).split('&').includes(box.id)) box.open = true;
  if (box.open) fillTable(data);
});
// A cell's tip, the cases it rests on, shown in the line its
// aria-describedby names, for the keyboard (focus), a tap and the pointer.
function say(e) {
  const cell = e.target.closest && e.target.closest('[data-tip]');
  const line = cell && document.getElementById(cell.getAttribute('aria-describedby'));
  if (line) line.textContent = cell.dataset.tip;
}
['focusin', 'mouseover', 'click'].forEach(kind => document.addEventListener(kind, say));
// #reach in the address: every tip is looked for as a reader without a
// pointer finds it: a cell by its focus, a chart's points in the table
// under the chart.
function reach() {
  const found = {tips: 0, reached: 0, missing: []};
  document.querySelectorAll('[data-tip]').forEach(cell => {
    found.tips++;
    cell.focus();
    const line = document.getElementById(cell.getAttribute('aria-describedby'));
    const box = line && line.getBoundingClientRect();
    // In the page's own tab order: a positive tabindex would jump the queue.
    if (document.activeElement === cell && cell.tabIndex === 0 && line && line.textContent === cell.dataset.tip
        && box.width > 0 && box.height > 0) found.reached++;
    else found.missing.push(cell.dataset.tip);
  });
  FIGURES.forEach(f => {
    const table = document.getElementById(f.id + '-figures'), box = table && table.closest('details');
    if (box) box.open = true;
    const shown = table ? Array.from(table.tBodies[0].rows).map(r => r.cells[0].textContent + '\\n'
                                                                    + r.cells[1].innerText) : [];
    const choice = f.choices[f.choice || 0];
    choice.series.forEach(s => s.tips.forEach(tip => {
      found.tips++;
      if (box && box.querySelector('summary') && shown.includes(s.name + '\\n' + tip)) found.reached++;
      else found.missing.push(f.id + ': ' + tip);
    }));
  });
  found.titles = Array.from(document.querySelectorAll('body [title]')).map(e => e.tagName.toLowerCase());
  return found;
}
// Every text's colour and the background it is drawn on, once per pair:
// [colour, background, the first element with it], as rgb() strings.
function textColours() {
  const pairs = new Map(), opaque = c => !/rgba\\(.*, 0\\)$/.test(c) && c !== 'transparent';
  document.querySelectorAll('body *').forEach(e => {
    if (!Array.from(e.childNodes).some(n => n.nodeType === 3 && n.data.trim()) || !e.getClientRects().length) return;
    let back = e;
    while (back && !opaque(getComputedStyle(back).backgroundColor)) back = back.parentElement;
    const pair = [getComputedStyle(e).color, back ? getComputedStyle(back).backgroundColor : 'rgb(255, 255, 255)'];
    const key = pair.join('/');
    if (!pairs.has(key)) pairs.set(key, [...pair, e.tagName.toLowerCase() + (e.className ? '.' + e.className : '')]);
  });
  if (typeof Chart !== 'undefined' && FIGURES.length) pairs.set('chart', [Chart.defaults.color, 'rgb(255, 255, 255)', 'canvas']);
  return Array.from(pairs.values());
}
// Words of the headings drawn across two lines: a heading breaks at words only.
function brokenWords() {
  const out = [];
  document.querySelectorAll('th').forEach(th => {
    const walker = document.createTreeWalker(th, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const m of node.data.matchAll(/\\S+/g)) {
        const range = document.createRange();
        range.setStart(node, m.index); range.setEnd(node, m.index + m[0].length);
        const lines = new Set(Array.from(range.getClientRects()).filter(r => r.width > 0).map(r => Math.round(r.bottom)));
        if (lines.size > 1) out.push(m[0]);
      }
    }
  });
  return out;
}
function finish() {
  const root = document.documentElement;
  check.colours = textColours();
  check.broken_words = brokenWords();
  if (location.hash.slice(1).split('&').includes('reach')) check.reach = reach();
  check.width = {page: root.scrollWidth, window: root.clientWidth,
                 wider: Array.from(document.querySelectorAll('body *')).filter(
                   e => e.getBoundingClientRect().right > root.clientWidth + 1).slice(0, 5).map(
                   e => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className && e.className.baseVal === undefined ? '.' + e.className : ''))};
  // Tables wider than their box scroll inside it: a table a reader must scroll sideways.
  check.tables = {};
  document.querySelectorAll('table[id]').forEach(t => { if (t.offsetParent !== null)
    check.tables[t.id] = {table: Math.ceil(t.getBoundingClientRect().width), box: t.parentElement.clientWidth}; });
  const out = document.getElementById('page-check');
  out.textContent = JSON.stringify(check); out.dataset.done = 'yes';
}
let left = FIGURES.length;
// Error bars: each point's [low, high] drawn across the value axis.
const errorBars = {id: 'errorBars', afterDatasetsDraw(chart) {
  const ctx = chart.ctx, across = chart.options.indexAxis === 'y';
  chart.data.datasets.forEach((d, i) => {
    if (!d.low || !chart.isDatasetVisible(i)) return;
    const scale = across ? chart.scales.x : chart.scales.y;
    ctx.save(); ctx.strokeStyle = d.barColour || d.borderColor; ctx.lineWidth = 1;
    chart.getDatasetMeta(i).data.forEach((point, j) => {
      const low = d.low[j], high = d.high[j];
      if (low === null || high === null || low === undefined) return;
      const a = scale.getPixelForValue(low), b = scale.getPixelForValue(high), c = across ? point.y : point.x;
      ctx.beginPath();
      if (across) { ctx.moveTo(a, c); ctx.lineTo(b, c); ctx.moveTo(a, c - 3); ctx.lineTo(a, c + 3); ctx.moveTo(b, c - 3); ctx.lineTo(b, c + 3); }
      else { ctx.moveTo(c, a); ctx.lineTo(c, b); ctx.moveTo(c - 3, a); ctx.lineTo(c + 3, a); ctx.moveTo(c - 3, b); ctx.lineTo(c + 3, b); }
      ctx.stroke();
    });
    ctx.restore();
  });
  // Dotted marks across the chart at the values the choice names (a threshold).
  (chart.config.options.marks || []).forEach(v => {
    const x = chart.scales.x.getPixelForValue(v), area = chart.chartArea;
    ctx.save(); ctx.strokeStyle = '#595959'; ctx.setLineDash([2, 3]); ctx.beginPath();
    ctx.moveTo(x, area.top); ctx.lineTo(x, area.bottom); ctx.stroke(); ctx.restore();
  });
}};
function axis(a, horizontal) {
  const out = {type: a.categories ? 'category' : a.log ? 'logarithmic' : 'linear', title: {display: !!a.title, text: a.title},
               grid: {color: '#e4e4e4'}};
  if (a.categories) { out.labels = a.categories; out.ticks = {autoSkip: false}; return out; }
  if (a.min !== undefined) { out.min = a.min; out.max = a.max; }
  if (a.ticks) {
    const labels = new Map(a.ticks.map((v, i) => [v, a.labels[i]]));
    out.afterBuildTicks = scale => { scale.ticks = a.ticks.filter(v => v >= scale.min && v <= scale.max).map(v => ({value: v})); };
    out.ticks = {autoSkip: false, callback: v => labels.has(v) ? labels.get(v) : ''};
  }
  return out;
}
// A choice of a figure as Chart.js draws it: a series' median line with its
// interval's bars, its repetitions' faint strip and rings over its noisier
// points share its name, so that its legend entry hides or shows them all.
function config(choice, hidden, wide) {
  const datasets = [];
  choice.series.forEach(s => {
    const off = hidden.has(s.name), look = {group: s.name, hidden: off, borderColor: s.colour};
    const points = s.x.map((x, i) => choice.bars ? {x: s.y[i], y: x} : {x: x, y: s.y[i]});
    if (choice.bars) {
      datasets.push({...look, type: 'bar', label: s.name, data: points, backgroundColor: s.colour, grouped: false,
                     low: s.low, high: s.high, barColour: '#333333', tips: s.tips, barThickness: 'flex', maxBarThickness: 14});
      return;
    }
    datasets.push({...look, label: s.name, data: points, showLine: true, borderWidth: 1.5, borderDash: s.dash,
                   pointStyle: s.point[0], pointRotation: s.point[1], pointRadius: 4.5, pointHoverRadius: 6,
                   pointBorderWidth: 1.5, backgroundColor: s.filled ? s.colour : '#ffffff', low: s.low, high: s.high,
                   tips: s.tips, order: 1});
    if (s.strip) datasets.push({...look, label: s.name + ': repetitions', strip: true, showLine: false, order: 2,
                                data: s.strip[0].map((x, i) => ({x: x, y: s.strip[1][i]})), pointStyle: 'circle',
                                pointRadius: 1.8, pointHoverRadius: 1.8, borderWidth: 0, backgroundColor: s.stripColour});
    if (s.ringed && s.ringed.length) datasets.push({...look, label: s.name + ': ringed', ring: true, showLine: false, order: 0,
                                data: s.ringed.map(i => points[i]), pointStyle: 'circle', pointRadius: 9,
                                pointHoverRadius: 9, borderColor: choice.ring, borderWidth: 2, backgroundColor: 'rgba(0,0,0,0)'});
  });
  return {type: choice.bars ? 'bar' : 'scatter', data: {datasets: datasets}, plugins: [errorBars, drawnOnce],
    options: {animation: false, responsive: true, maintainAspectRatio: false, indexAxis: choice.bars ? 'y' : 'x',
      marks: choice.marks || [], interaction: {mode: 'nearest', intersect: true},
      scales: {x: axis(choice.x), y: axis(choice.y)},
      plugins: {
        legend: {position: wide ? 'right' : 'bottom', align: 'start',
                 labels: {usePointStyle: !choice.bars, boxWidth: 12, filter: item => {
                   const d = datasets[item.datasetIndex]; return !d.strip && !d.ring; }},
                 onClick: (e, item, legend) => {
                   const chart = legend.chart, group = datasets[item.datasetIndex].group;
                   const show = !chart.isDatasetVisible(item.datasetIndex);
                   chart.data.datasets.forEach((d, i) => { if (d.group === group) chart.setDatasetVisibility(i, show); });
                   chart.update();
                 }},
        tooltip: {filter: item => !!item.dataset.tips,
                  callbacks: {title: () => '', label: item => item.dataset.tips[item.dataIndex].split('\\n')}}}}};
}
// The first render of each chart is what the page's check counts: the
// datasets shown, their points placed inside the plotting area, the legend.
const drawnOnce = {id: 'drawnOnce', afterRender(chart) {
  const f = chart.canvas.figure;
  if (!f || f.counted) return;
  f.counted = true;
  const area = chart.chartArea, inside = p => isFinite(p.x) && isFinite(p.y) && p.x >= area.left - 1
    && p.x <= area.right + 1 && p.y >= area.top - 1 && p.y <= area.bottom + 1;
  const shown = chart.data.datasets.map((d, i) => i).filter(i => chart.isDatasetVisible(i));
  check.charts[f.id] = {traces: shown.length,
                        points: shown.reduce((n, i) => n + chart.getDatasetMeta(i).data.filter(inside).length, 0),
                        legend: chart.legend.legendItems.length};
  check.drawn_ms[f.id] = Math.round(performance.now());
  if (window.pageTiming) console.info('palbench-timing drawn ' + f.id);
}};
// A chart's figures, as its tooltips give them, in a table that opens under
// it: what the pointer shows is there for the keyboard and touch too.
function figuresTable(f) {
  const table = document.getElementById(f.id + '-figures');
  if (!table) return;
  const choice = f.choices[f.choice], rows = [];
  choice.series.forEach(s => s.tips.forEach(tip => rows.push('<tr><td class="text">' + escapeText(s.name)
    + '</td><td class="text">' + escapeText(tip).replace(/\\n/g, '<br>') + '</td></tr>')));
  table.tBodies[0].innerHTML = rows.join('');
}
function escapeText(text) { const span = document.createElement('span'); span.textContent = text; return span.innerHTML; }
function draw(f) {
  if (f.started) return;
  f.started = true;
  f.choice = f.choice || 0;
  f.hidden = f.hidden || new Set(f.choices[0].series.filter(s => s.hidden).map(s => s.name));
  try { render(f); }
  catch (e) { window.pageErrors.push('chart ' + f.id + ': ' + String(e)); }
  if (--left === 0) finish();
}
function render(f) {
  const div = document.getElementById(f.id), choice = f.choices[f.choice], canvas = div.querySelector('canvas');
  div.style.height = (choice.height || 430) + 'px';
  canvas.figure = f;
  if (f.chart) f.chart.destroy();
  f.chart = new Chart(canvas, config(choice, f.hidden, div.clientWidth >= 700));
  document.getElementById(f.id + '-title').textContent = choice.title;
  canvas.setAttribute('aria-label', choice.title);
  figuresTable(f);
}
document.querySelectorAll('select[data-chart]').forEach(select => select.addEventListener('change', () => {
  const f = FIGURES.find(f => f.id === select.dataset.chart);
  f.choice = select.selectedIndex; f.counted = false;
  render(f);
}));
// A view shows its series and hides the others, strips and rings with them.
document.querySelectorAll('select[data-view]').forEach(select => select.addEventListener('change', () => {
  const f = FIGURES.find(f => f.id === select.dataset.view), view = f.choices[0].views[select.selectedIndex];
  f.hidden = new Set(f.choices[f.choice].series.map(s => s.name).filter(n => !view.shown.includes(n)));
  if (f.chart) render(f);
}));
// The charts in view first, then the others, one per idle moment, in page order.
function rest() {
  const next = FIGURES.find(f => !f.started);
  if (next) { draw(next); setTimeout(rest, 0); }
}
if (!FIGURES.length) finish();
else if (typeof Chart === 'undefined') { window.pageErrors.push('script: Chart is not defined'); finish(); }
else {
  Chart.defaults.color = '#333333';
  Chart.defaults.font.family = 'sans-serif';
  if ('IntersectionObserver' in window) {
    let first = true;
    const seen = new IntersectionObserver(entries => {
      entries.forEach(e => { if (e.isIntersecting) { seen.unobserve(e.target); draw(FIGURES.find(f => f.id === e.target.id)); } });
      if (first) { first = false; setTimeout(rest, 0); }
    }, {rootMargin: '200px'});
    FIGURES.forEach(f => seen.observe(document.getElementById(f.id)));
    // Where no frame is drawn to tell what is in view (a page loaded in the
    // background), the charts are drawn in page order all the same.
    window.addEventListener('load', () => setTimeout(() => { if (first) { first = false; rest(); } }, 100));
  } else rest();
}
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


def breakable(text):
    """text escaped, with a chance to break the line after each / and _ of
    a name ("static_vector", "ratio/insert/rand"), not inside a word."""
    return re.sub(r"([/_])", r"\1<wbr>", esc(text))


def _lazy_cell(value, digits=4):
    if value is None or value == "":
        return None
    if isinstance(value, str):
        return breakable(value)
    return [f"{value:,}" if isinstance(value, int) else f"{value:,.{digits}g}", repr(value)]


def html_table(table_id, header, rows, row_classes=None, note="", lazy=False, box=None, filters=()):
    """A sortable table in a box that scrolls sideways on its own where it is
    wider than the window: rows are lists of cell values (str or number),
    row_classes a class per row. A lazy table's rows are made by the page's
    script, once its box is opened where it has one (box: (id, summary), a
    box closed until then), so that a table of thousands of rows does not
    hold back the first screen; filters names the columns a select each
    narrows the rows by."""
    head = "".join(f'<th class="text">{esc(h)}</th>' if i == 0 else f"<th>{esc(h)}</th>" for i, h in enumerate(header))
    classes = row_classes or [""] * len(rows)
    if lazy:
        data = json.dumps([[c or "", [_lazy_cell(v) for v in row]] for c, row in zip(classes, rows)],
                          separators=(",", ":")).replace("</", "<\\/")
        body = f'</tbody></table><script type="application/json" data-table="{table_id}">{data}</script>'
    else:
        body = "".join((f'<tr class="{cls}">' if cls else "<tr>") + "".join(cell(v) for v in row) + "</tr>"
                       for cls, row in zip(classes, rows)) + "</tbody></table>"
    chooser = ""
    if filters:
        chooser = ('<p class="filters">' + " ".join(
            f'<label>{esc(name)} <select data-filter="{table_id}" data-name="{esc(name)}" '
            f'data-column="{header.index(name)}">'
            '<option value="">any</option></select></label>' for name in filters)
            + f' <span id="{table_id}-shown" aria-live="polite"></span></p>')
    text = (f'{note}{chooser}<div class="wide"><table id="{table_id}" class="sortable"><thead><tr>{head}</tr></thead>'
            f"<tbody>{body}</div>")
    if box:
        return f'<details id="{box[0]}" class="table-box"><summary>{esc(box[1])}</summary>{text}</details>'
    return text


def chart(figure_id, choices):
    """A chart's title, its selects (a choice of figure where it has several,
    a view of its series where it offers them), its canvas, and under it the
    table of its figures; choices are dicts as report's and compare's
    charts make them, the first drawn."""
    tools = []
    if len(choices) > 1:
        options = "".join(f"<option>{esc(c['label'])}</option>" for c in choices)
        tools.append(f'<label>show <select data-chart="{esc(figure_id)}">{options}</select></label>')
    views = choices[0].get("views") or []
    if views:
        options = "".join(f"<option>{esc(v['label'])}</option>" for v in views)
        tools.append(f'<label>series <select data-view="{esc(figure_id)}">{options}</select></label>')
    return (f'<h3 id="{esc(figure_id)}-title">{esc(choices[0]["title"])}</h3>'
            + (f'<p class="chart-tools note">{" ".join(tools)}</p>' if tools else "")
            + f'<div class="chart" id="{esc(figure_id)}" style="height:{choices[0].get("height", CHART_HEIGHT)}px">'
              f'<canvas role="img" aria-label="{esc(choices[0]["title"])}"></canvas></div>'
              f'<details class="figures"><summary>The figures of this chart, as its tooltips give them</summary>'
              f'<div class="wide"><table id="{esc(figure_id)}-figures" class="figures"><thead><tr>'
              f'<th class="text">series</th><th class="text">point</th></tr></thead><tbody></tbody></table></div>'
              f"</details>")


# Chart.js, minified as Debian's libjs-chart.js ships it (docs/results.md
# says why this library and what the page weighs with it).
# PALBENCH_CHART_JS names another copy where Chart.js is not Debian's.
CHART_JS = "/usr/share/javascript/chart.js/chart.min.js"


def chart_js():
    """Chart.js's text and version, from Debian's libjs-chart.js."""
    path = Path(os.environ.get("PALBENCH_CHART_JS", CHART_JS))
    try:
        text = path.read_text(encoding="utf-8")
    except OSError:
        raise reader.ReadError(f"no {path}: install Debian's libjs-chart.js (tools/install-deps report)") from None
    m = re.search(r"Chart\.js v([0-9][0-9.]*)", text[:400])
    return text, (m[1] if m else "unknown")


def chart_script(out, embed, figures):
    """The <script> that loads Chart.js for a page with charts, inline or in a
    file written beside the page once; a page without charts needs none."""
    if not figures:
        return ""
    text, version = chart_js()
    if embed:
        return "<script>" + text.replace("</script", "<\\/script") + "</script>"
    name = f"chart-{version}.min.js"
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


def page(title, intro, sections, figures, library, script="", style=""):
    """The whole page. sections: (heading, html) pairs, a heading of None
    for none; figures: [(id, choices)] whose divs chart() placed in the
    sections' html; library: chart_script()'s tag; script: JavaScript
    defining PAGE_READY(check), run once the tables are in place; style:
    the page's own rules."""
    body = [f"<h1>{esc(title)}</h1>", intro]
    for heading, content in sections:
        body.append((f"<h2>{esc(heading)}</h2>" if heading else "") + content)
    figures_js = json.dumps(_compact([{"id": i, "choices": choices} for i, choices in figures]),
                            separators=(",", ":"))
    figures_js = figures_js.replace("</", "<\\/")
    script = script.replace("</", "<\\/")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            f"<title>{esc(title)}</title><style>{STYLE}{verdict_style()}{style}</style><script>{ERROR_HOOK}</script>{library}</head>"
            f"<body>{''.join(body)}<pre id=\"{CHECK_ID}\" hidden></pre>"
            f"<script>const FIGURES = {figures_js};\n{script}\n{PAGE_SCRIPT}</script></body></html>\n")


def warnings_of(runs):
    """Every warning that changes how the runs read: machines or builds
    that differ, a host busy at a run's start or end."""
    return analysis.differences(runs) + list(filter(None, map(analysis.busy_warning, runs)))


def warning_lines(warnings):
    return "".join(f'<p class="warning">{esc(w)}</p>' for w in warnings)


def runs_section(runs, replaced=None, warned=True):
    """The machine and build of each run, and a warning where they differ
    (unless warned is False: the page shows them elsewhere)."""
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
    return text + (warning_lines(warnings_of(runs)) if warned else "")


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
        # A tick a step beyond the data each way: the axis shows those inside its range.
        ticks = [s * 10 ** e for e in decades for s in steps]
        ticks = [float(f"{t:.6g}") if t < 1 else t for t in ticks if low / 2.5 <= t <= high * 2.5]
        if sum(low <= t <= high for t in ticks) >= 3:
            break
    return {"tickvals": ticks, "ticktext": [palette.tick_label(t) for t in ticks]}


# A linear axis of this many values or fewer (the record sizes) is ticked
# at each of them, not at round numbers none was measured at.
MOST_VALUE_TICKS = 12


def axis(title, values, log=False, ticked=False):
    """An axis of a chart: its title, its range a little past the values
    (a log one in whole-valued ticks, a ticked linear one at each value),
    as the page's script reads it."""
    values = [v for v in values if v is not None and math.isfinite(v) and (v > 0 or not log)]
    out = {"title": title, "log": log}
    if values:
        low, high = min(values), max(values)
        if log:
            pad = max(math.log10(high / low), 0.3) * 0.06
            out.update(min=float(f"{low / 10 ** pad:.4g}"), max=float(f"{high * 10 ** pad:.4g}"))
            ticks = log_ticks(values)
            out.update(ticks=ticks["tickvals"], labels=ticks["ticktext"])
        else:
            pad = (high - low) * 0.04 or abs(high) * 0.1 or 1
            out.update(min=low - pad, max=high + pad)
            measured = sorted(set(values))
            if ticked and len(measured) <= MOST_VALUE_TICKS:
                out.update(ticks=measured, labels=[f"{v:,g}" for v in measured])
    return out


def axes(x_title, y_title, y_values, x_log=False, x_values=()):
    """A chart's two axes: log y with whole-valued ticks, x linear or log."""
    return {"x": axis(x_title, x_values, x_log, ticked=True), "y": axis(y_title, y_values, True),
            "height": CHART_HEIGHT}

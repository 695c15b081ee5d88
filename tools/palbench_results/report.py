"""One HTML page of palbench_micro's runs that answers "which container?"
first: for every operation, order and payload the winner among the
containers a user can adopt, with its ns per operation, its margin over the
runner-up and that margin's 95 % interval, and the PAL, the vector and the
list as ratios to it; the traversals, access, the mixes and memory in a
table of their own; and, given --mix and --bytes, the container with the
least time for a mix of the user's own atop them. Then the machine and
build of each run, the charts
(every container by payload with the 95 % interval of each median and every
repetition as a point, floors hidden until asked for; the ratios to the PAL;
the ratio family by element count where it was run at several) and a
sortable table of every case, with counts
per operation beside the times when given a counts report.

The page opens from the file system with no network: Chart.js, from
Debian's libjs-chart.js, is written once beside it (chart-VERSION.min.js),
or inside it with --embed; a page without charts loads none.

"""

import json
import re
import sys
from pathlib import Path

from . import analysis, errors, inputs, mixes, output, page_data, pagekit, palette, reader, stats, verdicts
from .pagekit import breakable, esc, html_table

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results report docs/results/micro_batches.json docs/results/micro_ratio.json \\
      --out build/report/report.html --screenshot docs/img/report.png
  tools/results report docs/results/micro_life.json --out build/report/life.html \\
      --mix 'insert/rand=0.4,delete/rand=0.4,traverse/full=0.2' --bytes 435

exit status: 0 the page (and screenshots) written; 2 an input it cannot read, a mix it cannot answer (a term not
measured, or not at --bytes; a share not above 0) or a file it cannot write."""

SCREENSHOT_WIDTHS = (1280, 800)
SCREENSHOT_HEIGHT = 2200


# --- the charts -------------------------------------------------------------------


def _look(name, roles):
    """A series' look as the page's script reads it; a floor is hidden, a
    bound rather than a choice, until its legend entry is clicked."""
    look = palette.look(name, roles.containers, roles.floors)
    return {"name": name, "colour": look["colour"], "point": list(look["point"]), "filled": look["filled"],
            "dash": look["dash"], "hidden": look["floor"]}


def _jitter(x, j, n, log):
    """x moved sideways for the j-th of n repetitions, so that a strip shows them apart."""
    step = (j - (n - 1) / 2) / max(n, 1)
    return x * (1 + 0.04 * step) if log else x + 12 * step


def _number(value):
    return f"{value:.4g}"


def _tip(name, first_line, p):
    """What a point's tooltip says, a line each: the series, its value, the
    median's interval, the spread, and the counts where the page has them."""
    lines = [name, first_line]
    if p.interval.known:
        lines.append(f"95 %: {_number(p.interval.low)} to {_number(p.interval.high)}")
    if p.cv is not None:
        lines.append(f"cv {100 * p.cv:.2f} %, {p.repetitions} repetitions")
    if p.extra and p.extra[0] is not None:
        lines.append(f"{p.extra[0]:,.1f} instructions/op" + (f", {p.extra[1]:,.2f} D1 misses/op"
                                                             if p.extra[1] is not None else ""))
    return lines


def _series(name, points, roles, say, log_x=False):
    """A median line with its 95 % interval as bars, and a strip of the
    repetitions under it; say(x, y) is the tooltip's line of a point's value."""
    series = {**_look(name, roles), "x": [p.x for p in points], "y": [p.median for p in points],
              "low": [p.interval.low if p.interval.known else None for p in points],
              "high": [p.interval.high if p.interval.known else None for p in points],
              "tips": [_tip(name, say(p.x, p.median), p) for p in points]}
    xs, ys = [], []
    for p in points:
        for j, value in enumerate(p.samples):
            xs.append(_jitter(p.x, j, len(p.samples), log_x))
            ys.append(value)
    if xs:
        series["strip"] = [xs, ys]
        series["stripColour"] = palette.strip_colour(series["colour"])
    return series


# What the chart's menu shows: (label, which series are drawn), the first
# the page's own choice; the others stay a click away in the legend.
def _views(roles):
    users, console = roles.adoptable, roles.console
    return [("every container", lambda name: name not in roles.floors),
            ("the containers you can adopt", lambda name: name in users),
            ("the PAL, the vector and the list", lambda name: name in console),
            ("every container and floor", lambda name: True)]


def _chart(chart, roles, say, x_title, y_title, title, log_x=False):
    """A chart's choice, drawn from a page_data.Chart: each series with its
    rings over the noisier points, the views of its menu, and the title
    saying what a ring means."""
    drawn, y_values, x_values = [], [], []
    for name, points in chart.series.items():
        one = _series(name, points, roles, say, log_x)
        for k in chart.ringed.get(name, []):
            one["tips"][k].append(f"ringed: cv above this chart's {100 * chart.threshold:.2g} %")
        if name in chart.ringed:
            one["ringed"] = chart.ringed[name]
        x_values += [p.x for p in points]
        y_values += [v for p in points for v in (p.median, p.interval.low, p.interval.high)]
        drawn.append(one)
    title += (f"; ringed: cv above {100 * chart.threshold:.2g} % (twice this chart's median cv over "
              f"{analysis.RING_MIN_POINTS} points or more, at least {100 * stats.UNSTABLE_CV:g} %)")
    for one in drawn:
        one["tips"] = ["\n".join(lines) for lines in one["tips"]]
    views = [{"label": label, "shown": [s["name"] for s in drawn if shown(s["name"])]}
             for label, shown in _views(roles)]
    return {"title": title, "series": drawn, "views": views, "ring": palette.RING_COLOUR,
            **pagekit.axes(x_title, y_title, y_values, x_log=log_x, x_values=x_values)}


def _single_ratio(chart, roles):
    drawn, values, sizes = [], [], []
    for name, points in chart.series.items():
        values += [p.median for p in points]
        sizes += [p.x for p in points]
        drawn.append({**_look(name, roles), "x": [p.x for p in points], "y": [p.median for p in points],
                      "tips": [f"{name} / PAL\n{p.x} bytes: {_number(p.median)}" for p in points]})
    return {"title": f"{chart.op} at {chart.order}: time over the PAL's, from single cases (medians: no interval, "
                     "the cases were not timed together)", "series": drawn,
            **pagekit.axes("payload bytes", "time / PAL time", values, x_values=sizes)}


def _choice(chart, roles):
    """A Chart drawn as the page's script reads a chart's choice."""
    op, order = chart.op, chart.order
    if chart.kind == "time":
        return _chart(chart, roles, lambda x, y: f"{x} bytes: {_number(y)} ns per operation", "payload bytes",
                      "ns per operation",
                      f"{op} at {order}: ns per operation by payload, single cases (median, bars: 95 % interval)")
    if chart.kind == "ratio":
        return _chart(chart, roles, lambda x, y: f"{x} bytes: {_number(y)} times the PAL's", "payload bytes",
                      "time / PAL time",
                      f"{op} at {order}: time over the PAL's, interleaved (median, bars: 95 % interval)")
    if chart.kind == "single-ratio":
        return _single_ratio(chart, roles)
    return {"label": f"{chart.bytes}-byte payload", **_chart(
        chart, roles, lambda x, y: f"{x:,} elements: {_number(y)} ns per operation", "elements", "ns per operation",
        f"{op} at {order}, {chart.bytes}-byte payload: ns per operation by element count, "
        "interleaved (median, bars: 95 % interval)", log_x=True)}


def figures(charts, roles):
    """Every chart of a view, as page_data.charts gives them, drawn:
    [(section, id, choices)], a choice a dict of title, series and axes;
    the first choice is drawn."""
    return [(section, f"{section}-{op}-{order}", [_choice(c, roles) for c in mine])
            for section, op, order, mine in charts]


# --- the decision view ------------------------------------------------------------


def _figure(value):
    """Three significant digits, and every digit of a whole part past them."""
    return f"{value:,.0f}" if value >= 1000 else f"{value:.3g}"


def _times(interval):
    v = interval.estimate
    return f"{v:,.0f}×" if v >= 100 else f"{v:.3g}×"


def _interval_text(margin):
    if not margin.known:
        return "[no interval]"
    if margin.method == analysis.PROJECTED:
        return "projected"
    if margin.low == margin.high:
        return "exact"
    return f"[{100 * (margin.low - 1):.1f}, {100 * (margin.high - 1):.1f}]"


def _shown(name, pal):
    return "PAL" if name == pal else name


def _beside(name, interval, pal):
    """A container beside the winner, as times the winner's: "≈" where
    its time is a projection."""
    return f"{_shown(name, pal)} {'≈' if interval.method == analysis.PROJECTED else ''}{_times(interval)}"


def _out_line(row, pal):
    """The containers left out of the running at the cell's count, and
    why: what cannot hold the count, and what would last too long a batch
    (its projection is beside the winner where it is the PAL, the vector or
    the list)."""
    holds = [f"{_shown(n, pal)} ≤ {value:,.0f}" for n, (why, value) in row["out"].items() if why == "capacity"]
    slow = [_shown(n, pal) for n, (why, _) in row["out"].items() if why == "budget"]
    parts = ([f"holds: {', '.join(holds)}"] if holds else []) + ([f"not timed: {', '.join(slow)}"] if slow else [])
    return "out: " + "; ".join(parts) if parts else ""


# The layout's terms for what a batch moves, by the counter that counts it.
MOVED_WORDS = {"refs_moved": "links", "bytes_moved": "bytes", "nodes_stepped": "nodes walked"}


def cost_line(row, pal):
    """What the winner and the PAL do per operation, in the layout's terms:
    "per op: deque 0 bytes · PAL 1,141 links", in the cell's tip, which the
    keyboard and a tap reach as the pointer does."""
    if not row["cost"]:
        return ""
    parts = [f"{_shown(name, pal)} {value:,.0f} {MOVED_WORDS.get(counter, counter)}"
             for name, value, counter in row["cost"]]
    return "per op: " + " · ".join(parts)


# A clear winner whose margin's whole interval lies past this is shown
# darker: well clear, not only clear.
CLEAR_PAST = 0.10


def _clarity(row):
    """How clear the winner is: its margin's interval well clear of no change,
    clear of it, or not."""
    m = row["margin"]
    if not row["clear"]:
        return "unclear"
    return "clear" if stats.against(m, CLEAR_PAST) == "above" else "narrow"


def _decision_cell(row, pal, said):
    m = row["margin"]
    if row.get("exact"):
        ns = f"{row['bytes_per_element']:,.0f} B"
    else:
        ns = f"{_figure(row['ns_per_op'])} ns" if row["ns_per_op"] is not None else ""
    winner = row["leader"] if row["clear"] else f"{row['leader']}?"
    beside = " · ".join(_beside(name, r, pal) for name, r in row["beside"] if name != row["leader"])
    allows = [f"{name} {_times(r)}" for name, r in filter(None, [row["reference"], row["floor"]])]
    attributes = " ".join(f'data-{k}="{esc(v)}"' for k, v in (
        ("op", row["op"]), ("order", row["order"]), ("bytes", row["bytes"]), ("count", row["n"]),
        ("winner", row["fastest"]),
        ("leader", row["leader"]), ("runner-up", row["runner_up"]),
        ("bytes-per-element" if row.get("exact") else "ns", row["bytes_per_element"] if row.get("exact")
         else row["ns_per_op"]),
        ("margin", round(m.estimate, 6)), ("beside", json.dumps({n: round(r.estimate, 6) for n, r in row["beside"]}))))
    interval = _interval_text(m) + (" %" if "[" in _interval_text(m) else "")
    title = (f"{row['op']} {row['order']}, {row['bytes']} bytes, {row['n']:,} elements, from the {row['source']} "
             f"({', '.join(row['cases'])}): {row['leader']} {ns}{' per element' if row.get('exact') else ''}; "
             f"runner-up {row['runner_up']} "
             f"{100 * (m.estimate - 1):+.1f} % {interval} ({m.method})"
             + (f"; {cost_line(row, pal)}" if row.get("cost") else ""))
    others = row.get("word_sizes") or []
    marks = "".join(f'<div class="other-word">◆ {mark["bits"]}-bit: {breakable(mark["winner"])}'
                    + (f', {_times(mark["here"])} here' if mark["here"] else "") + "</div>" for mark in others)
    if others:
        attributes += f' data-word-winners="{esc(json.dumps({str(k["bits"]): k["winner"] for k in others}))}"'
        title += "; " + "; ".join(f"at {k['bits']} bits {k['winner']} wins" + (
            f", {100 * (k['here'].estimate - 1):+.1f} % {_interval_text(k['here'])} % here" if k["here"] else "")
            for k in others)
    # Focusable, so that the keyboard and a tap reach what the cell rests
    # on: the page's script shows it in the line under the table.
    return (f'<td class="decide {_clarity(row)}{" word-differs" if others else ""}" {attributes} tabindex="0" '
            f'data-tip="{esc(title)}" aria-describedby="{said}">'
            f'<span class="winner">{breakable(winner)} {esc(ns)}</span>'
            f'<div>{breakable(row["runner_up"])} {100 * (m.estimate - 1):+.1f}% {esc(_interval_text(m))}</div>'
            f'<div>{breakable(beside)}</div>'
            + (f'<div class="allows">{breakable(" · ".join(allows))}</div>' if allows else "")
            + "".join(f'<div class="{kind}">{esc(text)}</div>' for kind, text in (
                ("out", _out_line(row, pal)),) if text) + marks + "</td>")


DECISION_STYLE = """
table.decision { table-layout: fixed; width: 100%; font-size: 0.78em; margin-top: 0.2em; }
table.decision td.decide { text-align: left; vertical-align: top; line-height: 1.2; padding: 2px 4px; color: #333; }
table.decision th { text-align: center; padding: 1px 4px; }
table.decision th.size { text-align: right; width: 3.6em; }
table.decision .winner { font-weight: bold; color: #000; } table.decision .allows { color: #4d4d4d; }
table.decision td.clear { background: #cdeccd; } table.decision td.narrow { background: #eef8e6; }
table.decision td.unclear { background: #f4f4f4; color: #555; }
p.cell-said { min-height: 1.3em; } p.operation { margin: 0.3em 0; font-size: 0.95em; }
table.decision tr.near td, table.decision tr.near th { outline: 2px solid #1f77b4; outline-offset: -2px; }
table.decision td.word-differs { box-shadow: inset 0 0 0 2px #b5121b; } table.decision .other-word { color: #b5121b; }
table.decision .out { color: #7a4f00; }
section.at-count.near { border-left: 4px solid #1f77b4; padding-left: 0.4em; }
section.at-count h3 { font-size: 0.95em; margin: 0.6em 0 0.1em; }
#size-lookup input { width: 5em; } #size-lookup input#element-count { width: 6em; }
p.for-my-mix { font-size: 1.05em; padding: 0.4em 0.7em; border-left: 6px solid #2ca02c; background: #eef8ee; }
p.for-my-mix.unclear { border-color: #999; background: #f4f4f4; }
"""

# The record-size and element-count lookups: a size typed (or #bytes=N in
# the address) marks the measured rows nearest it, both neighbours where it
# lies between two; a count typed (or #count=N) shows the tables of the
# measured counts nearest it, marked, and hides the others.
DECISION_SCRIPT = """
// The measured values nearest x: x itself, or both its neighbours, or the
// nearest where it lies outside them.
function nearest(values, x) {
  const below = values.filter(v => v <= x), above = values.filter(v => v >= x);
  return [...new Set([below.length ? Math.max(...below) : null, above.length ? Math.min(...above) : null])]
         .filter(v => v !== null);
}
function saidOf(near, x, unit, what) {
  const n = v => v.toLocaleString('en-US');
  return near.length === 1 && near[0] === x ? n(x) + ' ' + unit + ' is measured: its ' + what + ' marked.'
    : near.length === 2 ? n(x) + ' ' + unit + ' lies between the measured ' + n(near[0]) + ' and ' + n(near[1])
                          + ' ' + unit + ': both ' + what + ' marked; the answer for ' + n(x) + ' may be either.'
    : n(x) + ' ' + unit + ' lies outside the measured ones: the nearest, ' + n(near[0]) + ' ' + unit + ', is marked.';
}
function PAGE_READY(check) {
  const input = document.getElementById('record-size'), said = document.getElementById('size-said');
  const countInput = document.getElementById('element-count'), countSaid = document.getElementById('count-said');
  if (!input) return;
  // The cells wholly in the first 800 px of the page, a laptop's first
  // screen (headless Chromium's window is shorter than its --window-size).
  check.first_screen = Array.from(document.querySelectorAll('table.decision td.decide')).filter(
    td => td.getBoundingClientRect().bottom + window.scrollY <= 800).map(
    td => td.dataset.op + '/' + td.dataset.order + '/' + td.dataset.bytes);
  // Every table of the view has a row per measured size: each is marked.
  const rows = Array.from(document.querySelectorAll('table.decision tbody tr'));
  const sizes = [...new Set(rows.map(r => Number(r.dataset.bytes)))];
  const sections = Array.from(document.querySelectorAll('section.at-count'));
  const counts = sections.map(s => Number(s.dataset.count));
  function show() {
    const size = Number(input.value);
    rows.forEach(r => r.classList.remove('near'));
    if (!input.value || !(size > 0)) { said.textContent = ''; check.lookup = null; return; }
    const near = nearest(sizes, size);
    rows.filter(r => near.includes(Number(r.dataset.bytes))).forEach(r => r.classList.add('near'));
    said.textContent = saidOf(near, size, 'bytes', near.length === 2 ? 'rows are' : 'row is');
    check.lookup = {size: size, rows: near, said: said.textContent};
  }
  function showCount() {
    const count = Number(countInput.value);
    sections.forEach(s => { s.hidden = false; s.classList.remove('near'); });
    if (!countInput.value || !(count > 0)) { countSaid.textContent = ''; check.count = null; return; }
    const near = nearest(counts, count);
    sections.forEach(s => { const on = near.includes(Number(s.dataset.count)); s.classList.toggle('near', on);
                            s.hidden = !on; });
    countSaid.textContent = saidOf(near, count, 'elements', 'tables are');
    check.count = {count: count, counts: near, said: countSaid.textContent,
                   shown: sections.filter(s => !s.hidden).map(s => Number(s.dataset.count))};
  }
  input.addEventListener('input', show);
  countInput.addEventListener('input', showCount);
  const asked = /bytes=(\\d+)/.exec(location.hash), askedCount = /count=(\\d+)/.exec(location.hash);
  if (asked) input.value = asked[1];
  if (askedCount) countInput.value = askedCount[1];
  show();
  showCount();
}
"""


# A table of the decision view holds at most this many columns of cells,
# whole operations to a table: past it the cells of a page 800 px wide are
# too narrow to read, so the next operation starts a table of its own.
DECISION_COLUMNS = 8


def _decision_tables(keys):
    """The (op, order) columns cut into tables of whole operations, each of
    at most DECISION_COLUMNS columns where an operation fits."""
    tables = []
    for op in dict.fromkeys(op for op, _ in keys):
        mine = [k for k in keys if k[0] == op]
        if tables and len(tables[-1]) + len(mine) <= DECISION_COLUMNS:
            tables[-1] += mine
        else:
            tables.append(list(mine))
    return tables


# The line under a table of the view before a cell is focused, tapped or
# pointed at.
CELL_SAID = "Focus, tap or point at a cell for the cases it rests on and its runner-up's interval."


def _decision_table(number, keys, sizes, at, pal):
    """A table of the decision view: rows by record size, at[(op, order,
    size)] the cells of one element count."""
    table_id = "decision" if number == 0 else f"decision-{number + 1}"
    columns = list(dict.fromkeys(op for op, _ in keys))
    head = ('<tr><th class="size" rowspan="2">bytes</th>'
            + "".join(f'<th colspan="{sum(k[0] == op for k in keys)}">{esc(op)}</th>' for op in columns) + "</tr>"
            + "<tr>" + "".join(f"<th>{esc(order)}</th>" for _, order in keys) + "</tr>")
    body = []
    for size in sizes:
        if not any((op, order, size) in at for op, order in keys):
            continue
        cells = "".join(_decision_cell(at[(op, order, size)], pal, f"{table_id}-said") if (op, order, size) in at
                        else "<td></td>" for op, order in keys)
        body.append(f'<tr data-bytes="{size}"><th class="size">{size}</th>{cells}</tr>')
    return (f'<table id="{table_id}" class="decision"><thead>{head}</thead><tbody>{"".join(body)}</tbody></table>'
            f'<p id="{table_id}-said" class="cell-said note" aria-live="polite">{esc(CELL_SAID)}</p>')


def decision_section(rows, roles, resting, mix_line="", count=None, word_line=""):
    """Payload rows by operation × order columns, each cell the winner among
    the adoptable containers (reader.Roles), in tables of whole operations,
    the tables of each element count in a section of their own; resting
    says which runs the cells rest on; mix_line, the answer for a mix of the
    user's own, comes first; count fills the element-count lookup; word_line,
    how the other word sizes' winners differ, follows the tables."""
    pal, reference = roles.pal, roles.reference
    if not rows:
        return mix_line + '<p class="note">No operation has two containers measured at one payload.</p>'
    tables, number = [], 0
    for n in sorted({r["n"] for r in rows}):
        mine = [r for r in rows if r["n"] == n]
        columns = list(dict.fromkeys(r["op"] for r in mine))
        orders = list(dict.fromkeys(r["order"] for r in mine))
        keys = [(op, order) for op in columns for order in orders if any(r["op"] == op and r["order"] == order
                                                                         for r in mine)]
        sizes = sorted({r["bytes"] for r in mine})
        at = {(r["op"], r["order"], r["bytes"]): r for r in mine}
        parts = []
        for keys_of_table in _decision_tables(keys):
            parts.append(_decision_table(number, keys_of_table, sizes, at, pal))
            number += 1
        # With one count, the sentence on what one operation is names it.
        heading = f"<h3>At {n:,} elements</h3>" if len({r["n"] for r in rows}) > 1 else ""
        tables.append(f'<section class="at-count" data-count="{n}">{heading}{"".join(parts)}</section>')
    filled = f' value="{count}"' if count is not None else ""
    lookup = ('<p id="size-lookup" class="note">Each cell: the fastest container you can adopt and its ns per '
              'operation (per element visited in traverse, per read in access, per insertion or erasure in a '
              'mix); the runner-up and its margin in %, [95 % interval]; the PAL, the vector and the list as '
              'times the winner\'s. Memory: the fewest bytes held per element, counted, so exact. '
              '<label>Your record size: <input id="record-size" type="number" min="1" '
              'step="1"> bytes</label> <span id="size-said"></span> '
              f'<label>Your element count: <input id="element-count" type="number" min="1" step="1"{filled}> '
              'elements</label> <span id="count-said"></span></p>')
    note = (f'<p class="note">The standard containers, Boost\'s and the PAL are ranked; the reference layouts '
            f'({", ".join(reference)}: the harness\'s own, which no one can adopt) and the floor '
            f"that bounds the winner are shown in grey as what the layout allows, as times the winner's. Green: a "
            f"winner whose margin's interval is clear of no change (darker past {100 * CLEAR_PAST:g} %); grey, "
            f"with a \"?\": no clear winner. At a count past a container's capacity the cell says so (\"out: "
            f"holds\") and ranks the rest; a container whose batch would last far longer than the quickest's is "
            f"not timed to its end (\"not timed\"), its time projected from its first operations (\"≈\"). A cell's "
            f"line under its table ends with what the winner and the PAL move per operation, in their layouts' "
            f"terms. Memory counts what "
            f"each container holds at "
            f"{esc(_memory_source(rows))}, the PAL's fixed arena as it is, whatever it holds. {esc(resting)} "
            f"These figures hold for the machine of the runs below: make this page from your own run for your "
            f"own decision.</p>")
    return f"{mix_line}{_operation_sentence(rows)}{lookup}{''.join(tables)}{word_line}{note}"


def word_line(bits, tallies):
    """What the marks of a word size's view say, in one paragraph."""
    parts = [f"{t['differs']} of the {t['cells']} cells both decide another winner at {other} bits "
             f"(marked ◆, with that winner as times this one's here), and {t['one_called']} are called clear "
             f"at one of the two word sizes only" for (mine, other), t in tallies.items() if mine == bits]
    if not parts:
        return ""
    return (f'<p class="note word-sizes" data-bits="{bits}">Word sizes, {bits}-bit here: ' + "; ".join(parts)
            + ". Each word size's winner is its own runs' call, by the rule above.</p>")


def _operation_sentence(rows):
    """What one operation of the insertion and deletion columns is, with
    the count of the runs shown."""
    counts = sorted({r["ops_per_batch"] for r in rows if r["op"] in ("insert", "delete") and r.get("ops_per_batch")})
    if not counts:
        return ""
    said = " or ".join(f"{n:,}" for n in counts)
    return (f'<p id="one-operation" class="operation">One operation of insert is one of {said} insertions into a '
            f"container that starts empty; one of delete, one of {said} erasures from the full container until it "
            "is empty. Each time is the whole batch's over its operations.</p>")


def _memory_source(rows):
    found = sorted({r["source"].removesuffix(" counters") for r in rows if r.get("exact")})
    return ", ".join(found) if found else "no case: none counted"


def mix_line(row):
    """The answer for a mix of the user's own, at the top of the view."""
    clear = row["clear"] or row["runner_up"] is None
    return (f'<p id="for-my-mix" class="for-my-mix{"" if clear else " unclear"}" data-winner="{esc(row["fastest"])}"'
            f' data-leader="{esc(row["leader"])}" data-ns="{row["time"].estimate}">'
            f"{esc(mixes.sentence(row))}</p>")


def _resting(found):
    """Which runs the decision view rests on (page_data.resting), in one sentence."""
    parts = []
    for source, cells, files in found:
        what = ("the ratio family's interleaved rounds" if source == "interleaved rounds"
                else "single cases, timed apart")
        parts.append(f"{cells} cells from {what} in {', '.join(files)}")
    return "Measured in: " + "; ".join(parts) + "."


# The columns the table of every case is filtered by.
CASE_FILTERS = ("family", "container", "bytes")


def cases_section(rows):
    if not rows:
        return "<p>No cases.</p>"
    # The case's name is its family, container and size, each a column.
    header = [h for h in rows[0] if h != "case"]
    return html_table("cases", header, [[r[h] for h in header] for r in rows],
                      [r[verdicts.UNSTABLE.word] for r in rows],
                      '<p class="note">Click a heading to sort. cv: the coefficient of variation across '
                      f"repetitions (of the ratio, in the ratio family); above {100 * stats.UNSTABLE_CV:g} % a case "
                      "is marked unstable. Where the runs hold several processes, the variance split of the time: "
                      "the spread of a process's centre (between processes) and of a round about it (within a "
                      "process), in per cent of the time.</p>", lazy=True,
                      box=("every-case", f"Every case: {len(rows):,} rows, to open and filter by "
                                         + ", ".join(CASE_FILTERS)), filters=CASE_FILTERS)


CHART_NOTES = {
    "time": ("Time per operation by payload",
             "Every container; the floors (dashed, in greys) are hidden until their legend entry is clicked, "
             "and the menu over each chart shows the containers you can adopt, the PAL, the vector and the list "
             "alone, or every series. "
             "Each point is a median, its bar the 95 % interval of that median, the faint dots beside it every "
             "repetition. These charts draw the single cases, each timed apart; the decision view above draws "
             "the interleaved rounds where it has them, so where two containers are within noise a chart and "
             "the view may rank them differently."),
    "ratio": ("Ratios to the PAL", "Above 1: slower than the PAL. The ratio family times every container "
              "interleaved, round by round, so its ratios hold on a busy host; the faint dots are the repetitions."),
    "counts": ("Time per operation by element count", "The ratio family at each count it was run at; an entry out "
               "of the running at a count (it cannot hold it, or its batch would last too long) has no point there. "
               "Pick the payload above each chart."),
}


def machine_sections(view, prefix="", where="", count=None):
    """The decision view, the charts and the table of every case of one
    view (page_data.View): (sections, charts, figure specs)."""
    specs = [(kind, prefix + i, choices) for kind, i, choices in figures(view.charts, view.roles)]
    resting = _resting(view.resting) if view.decided else ""
    words = word_line(view.bits, view.tallies)
    sections = [("Which container is fastest" + where,
                 decision_section(view.decided, view.roles, resting, mix_line(view.mixed) if view.mixed else "",
                                  count, words))]
    charts = []
    for kind, (heading, note) in CHART_NOTES.items():
        mine = [(i, choices) for k, i, choices in specs if k == kind]
        if mine:
            charts.append((heading + where, f'<p class="note">{esc(note)} {esc(pagekit.CHART_HELP)}</p>'
                                            + "".join(pagekit.chart(i, choices) for i, choices in mine)))
    charts.append(("Every case" + where, cases_section(view.rows)))
    if prefix and prefix != "m1-":
        # A page holds each id once: the second machine's tables get ids of
        # their own (the record-size lookup serves the first).
        names = {"decision", "decision-said", "cases", "cases-shown", "every-case", "one-operation", "size-lookup",
                 "record-size", "size-said", "element-count", "count-said", "for-my-mix",
                 *(f"decision-{n}" for n in range(2, 40)), *(f"decision-{n}-said" for n in range(2, 40))}

        def own(html):
            return re.sub(r'\b(id|data-table|data-filter|aria-describedby|for)="([^"]+)"',
                          lambda m: f'{m[1]}="{prefix}{m[2]}"' if m[2] in names else m[0], html)
        sections = [(heading, own(html)) for heading, html in sections]
        charts = [(heading, own(html)) for heading, html in charts]
    return sections, charts, specs


def build_page(runs, out, counts=None, embed=False, other_inputs=(), mix=None, count=None):
    """The page of runs (see page_data.page for how they are grouped and
    pooled), written to out; what write_page returns."""
    return write_page(page_data.page(runs, counts, mix), out, embed, other_inputs, count)


def write_page(page, out, embed=False, other_inputs=(), count=None):
    """The page of analysed runs (a page_data.Page), each view in sections
    of its own, side by side, never merged; count fills the element-count
    lookup. Returns the figures drawn, the decision rows and the mixes'
    answers."""
    decisions_html, charts, specs = [], [], []
    for index, view in enumerate(page.views, 1):
        named = ([f"machine {view.machine}: {view.runs[0].machine()}"] if view.machines > 1 else []) + (
            [f"{view.bits}-bit"] if view.word_sizes > 1 else [])
        where = f" ({', '.join(named)})" if named else ""
        mine, mine_charts, mine_specs = machine_sections(view, f"m{index}-" if len(page.views) > 1 else "", where,
                                                         count)
        decisions_html += mine
        charts += mine_charts
        specs += mine_specs
    sections = decisions_html + [("Runs", pagekit.runs_section(page.pooled, page.replaced))]
    if page.counts:
        ctx = page.counts.get("context", {})
        sections.append(("Counts", f"<p>Counts per operation from callgrind, geometry {esc(ctx.get('geometry_described', ctx.get('geometry', '?')))} "
                                   f"({esc(ctx.get('geometry_source', '?'))}), {esc(ctx.get('valgrind', '?'))}, "
                                   f"{esc(ctx.get('toolchain', '?'))}; cycles estimated as "
                                   f"{esc(ctx.get('cycle_formula', '?'))}. They are shown beside the times in the "
                                   "charts' hover and in the table of every case.</p>"))
    sections += charts
    machine_names = "; ".join(dict.fromkeys(r.machine() for r in page.pooled))
    intro = (f'<p class="note">Made by tools/results report from '
             f'{esc(", ".join(r.short_name() for r in page.pooled))}, '
             f"measured on {esc(machine_names)}. Every figure is a median across repetitions; where a run holds "
             "several processes, its intervals are two-level, over the processes and then their rounds.</p>")
    figures_drawn = [(i, choices) for _, i, choices in specs]
    text = pagekit.page("palbench_micro results", intro, sections, figures_drawn,
                        pagekit.chart_script(out, embed, figures_drawn), DECISION_SCRIPT, DECISION_STYLE)
    output.write_text(out, text, [r.path for r in page.runs] + list(other_inputs))
    return {"figures": specs, "decisions": [r for view in page.views for r in view.decided],
            "mixes": [view.mixed for view in page.views if view.mixed]}


def screenshot_paths(png):
    """[(width, path)] of the screenshots --screenshot PNG writes: PNG itself
    at the first width, then PNG_WIDTH.png at the others."""
    png = Path(png)
    return [(w, png if i == 0 else png.with_name(f"{png.stem}_{w}{png.suffix}"))
            for i, w in enumerate(SCREENSHOT_WIDTHS)]


def add_arguments(parser):
    parser.add_argument("reports", nargs="+", metavar="RUN.json",
                        help="palbench_micro's JSON reports; a case in several is taken from the last. A counts "
                             "report among them is shown as --counts would show it")
    parser.add_argument("--out", required=True, help="the page to write (report.html)")
    parser.add_argument("--count", metavar="N", help="the element count you keep: the decision's tables at it, or at "
                        "the measured counts either side of it, shown, the rest hidden until the lookup is cleared")
    parser.add_argument("--counts", metavar="FILE", help="a counts report (tools/results counts) to show beside")
    parser.add_argument("--embed", action="store_true", help="put Chart.js inside the page, not beside it")
    parser.add_argument("--mix", metavar="OP/ORDER=SHARE,...",
                        help="put atop the decision the container with the least time for this mix of measured "
                             "operations at --bytes: each term a family and how many of it one unit of the mix does, "
                             "e.g. 'insert/rand=0.4,delete/rand=0.4,traverse/full=0.2'")
    parser.add_argument("--bytes", metavar="N", help="the record size of --mix, one of those measured")
    parser.add_argument("--screenshot", metavar="PNG",
                        help="also write screenshots of the page in headless Chromium: PNG at 1,280 px wide and, "
                             "beside it, PNG's name with _800 at 800 px")


def mix_of(args):
    """(terms, bytes) of --mix and --bytes, None without them; MixError in
    one line where they cannot be used."""
    if args.mix is None and args.bytes is None:
        return None
    if args.mix is None or args.bytes is None:
        raise mixes.MixError("--mix and --bytes go together: the shares of a mix and the record size it holds")
    return mixes.parse(args.mix), errors.whole_above_zero("--bytes", args.bytes, errors.RECORD_SIZE, mixes.MixError)


def run(args):
    mix = mix_of(args)
    count = None if args.count is None else errors.whole_above_zero("--count", args.count, errors.ELEMENT_COUNT)
    runs, skipped, counted, found = [], [], [args.counts] if args.counts else [], []
    if args.counts:
        named = inputs.load(args.counts)
        if not inputs.is_counts(named):
            raise reader.ReadError(f"{args.counts}: --counts names a palbench_micro report, not a counts report")
        found.append(named)
    for path in args.reports:
        try:
            loaded = inputs.load(path)
        except reader.NotAReport as e:
            # Anything neither kind of report, such as micro_walltimes.json,
            # is skipped.
            skipped.append(str(e))
            continue
        if inputs.is_counts(loaded):
            # A counts report beside the runs (docs/results/*.json holds one)
            # is their counts, as --counts gives them.
            counted.append(path)
            found.append(loaded)
        else:
            runs.append(loaded)
    if not runs:
        raise reader.ReadError(skipped[0] if skipped else "no palbench_micro report among the inputs")
    if len(counted) > 1:
        raise reader.ReadError(f"one counts report at most, not {len(counted)}: {', '.join(map(str, counted))}")
    for line in skipped:
        print(f"tools/results report: skipped {line}", file=sys.stderr)
    counts = found[0] if found else None
    given = list(args.reports) + counted
    output.target(args.out, given)
    if args.screenshot is not None:
        output.target(args.screenshot, given + [args.out])  # an empty name has no sizes to add
        for _, png in screenshot_paths(args.screenshot):
            output.target(png, given + [args.out])
    made = build_page(runs, args.out, counts, args.embed, counted, mix, count)
    print(args.out)
    for row in made["mixes"]:
        print(mixes.sentence(row))
    if args.screenshot is not None:
        from . import browser
        for width, png in screenshot_paths(args.screenshot):
            browser.screenshot(args.out, png, width=width, height=SCREENSHOT_HEIGHT, inputs=given)
            print(png)
    return 0

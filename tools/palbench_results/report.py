"""One HTML page of palbench_micro's runs: the machine and build of each,
for every operation and order the time per operation by payload of every
container and floor and its ratio to the PAL, the sweep, every unstable
point marked, a decision table (the fastest container and the runner-up,
with the margin's 95 % interval) and a sortable table of every case, with
counts per operation beside the times when given a counts report.

The page opens from the file system with no network: plotly.js, from
Debian's python3-plotly, is written once beside it (plotly-VERSION.js), or
inside it with --embed.
"""

import html
import json
import re
import sys
from pathlib import Path

from . import palette, reader, stats
from .counts import METRIC_LABELS

CHECK_ID = "page-check"
FLOOR_DASHES = ["dash", "dot", "dashdot"]
FLOOR_SYMBOLS = ["x", "cross", "star-triangle-down"]
SYMBOLS = ["circle-open", "square-open", "diamond-open", "triangle-up-open", "triangle-down-open", "pentagon-open",
           "hexagon-open", "star-open", "hourglass-open", "bowtie-open", "asterisk-open", "hash-open"]
COUNT_COLUMNS = [(metric, f"{label}/op") for metric, label in METRIC_LABELS]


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


# --- the analysis shown --------------------------------------------------------


# A winner is called only when the runner-up is slower by more than this,
# over the whole of the margin's interval: a margin of a per cent or two is
# what the layout of one build moves between processes, and no reason to
# pick a container.
WINNER_MARGIN_PCT = 2.0


def decisions(cases, containers, floors):
    """For each operation, order and payload: the fastest container, the
    runner-up and the margin runner-up / fastest with its 95 % interval
    (two-level where the runs hold several processes). The winner is clear
    only when the whole interval lies above WINNER_MARGIN_PCT.
    Floors are bounds, not choices, and stay out. The ratio family, measured
    interleaved, decides where it has the case; the single cases elsewhere."""
    groups = {}
    for case in cases.values():
        if case.kind in ("batch", "ratio"):
            groups.setdefault((case.op, case.order, case.bytes), {})[case.kind] = groups.get(
                (case.op, case.order, case.bytes), {}).get(case.kind, []) + [case]
    ops = reader.words_in_order([c for c in cases.values() if c.kind in ("batch", "ratio")], "op")
    orders = reader.words_in_order([c for c in cases.values() if c.kind in ("batch", "ratio")], "order")
    rows = []
    for (op, order, size), kinds in sorted(groups.items(), key=lambda kv: (ops.index(kv[0][0]),
                                                                         orders.index(kv[0][1]), kv[0][2])):
        if "ratio" in kinds:
            case = kinds["ratio"][0]
            metrics = {c: case.metrics[c + reader.RATIO_SUFFIX] for c in case.ratio_containers() if c not in floors}
            paired, source = True, "interleaved rounds"
        else:
            metrics = {c.container: c.metrics["ns_per_op"] for c in kinds["batch"]
                       if c.container not in floors and "ns_per_op" in c.metrics}
            paired, source = False, "single cases"
        ranked = sorted((m.median(), c) for c, m in metrics.items() if m.median() is not None)
        if len(ranked) < 2:
            continue
        fastest, runner = ranked[0][1], ranked[1][1]
        margin = stats.ratio_of_medians(metrics[runner], metrics[fastest], paired=paired)
        clear = margin.known and margin.low > 1 + WINNER_MARGIN_PCT / 100
        verdict = fastest if clear else "no clear winner" if margin.known else "no interval: one repetition"
        rows.append({"op": op, "order": order, "bytes": size, "fastest": verdict,
                     "leader": fastest, "runner_up": runner, "margin": margin, "clear": clear, "source": source})
    return rows


def _series_style(name, containers, floors):
    if name in floors:
        i = floors.index(name)
        return {"line": {"dash": FLOOR_DASHES[i % len(FLOOR_DASHES)], "color": palette.colour(name, containers, floors)},
                "marker": {"symbol": FLOOR_SYMBOLS[i % len(FLOOR_SYMBOLS)], "size": 8}}
    i = containers.index(name) if name in containers else len(containers)
    return {"line": {"color": palette.colour(name, containers, floors)},
            "marker": {"symbol": SYMBOLS[i % len(SYMBOLS)], "size": 8}}


def _percent(value):
    return None if value is None else round(100 * value, 3)


def _unstable_trace(points, hover_name="case"):
    """The red rings over every unstable point: [(x, y, label, cv)]."""
    return {"type": "scatter", "mode": "markers", "name": f"cv > {100 * stats.UNSTABLE_CV:g} % (unstable)",
            "x": [p[0] for p in points], "y": [p[1] for p in points], "text": [p[2] for p in points],
            "customdata": [_percent(p[3]) for p in points],
            "marker": {"symbol": "circle-open", "size": 18, "color": "red", "line": {"width": 2}},
            "hovertemplate": "unstable: %{text}<br>cv %{customdata:.2f} %<extra></extra>"}


def _layout(title, x_title, y_title, x_log=False):
    return {"title": {"text": title, "font": {"size": 15}}, "hovermode": "closest", "height": 460,
            "xaxis": {"title": x_title, "type": "log" if x_log else "linear"},
            "yaxis": {"title": y_title, "type": "log"},
            "legend": {"x": 1.02, "xanchor": "left", "y": 1, "yanchor": "top"}, "showlegend": True,
            "margin": {"l": 70, "r": 20, "t": 50, "b": 55}}


def _time_traces(points_by_name, containers, floors, counts, x_key, extra_hover=""):
    """Traces of ns per operation: points_by_name {name: [(x, case)]}."""
    traces, unstable = [], []
    for name in reader.ordered(points_by_name, containers, floors):
        points = sorted(points_by_name[name], key=lambda p: p[0])
        custom = []
        for _, case in points:
            m = case.metrics["ns_per_op"]
            row = [_percent(m.cv()), m.repetitions]
            row += [counts.get(case.name, {}).get(k) for k, _ in COUNT_COLUMNS] if counts else []
            custom.append(row)
            if stats.unstable(m.cv()):
                unstable.append((_, m.median(), f"{name} at {_} {x_key}", m.cv()))
        hover = (f"<b>{name}</b><br>{x_key} %{{x}}<br>%{{y:.4g}} ns per operation<br>"
                 "cv %{customdata[0]:.2f} %, %{customdata[1]} repetitions" + extra_hover)
        if counts:
            hover += "<br>%{customdata[2]:,.1f} instructions/op, %{customdata[3]:,.2f} D1 misses/op"
        traces.append({"type": "scatter", "mode": "lines+markers", "name": name,
                       "x": [p[0] for p in points], "y": [p[1].metrics["ns_per_op"].median() for p in points],
                       "customdata": custom, "hovertemplate": hover + "<extra></extra>",
                       **_series_style(name, containers, floors)})
    if unstable:
        traces.append(_unstable_trace(unstable))
    return traces


def figures(cases, containers, floors, counts=None):
    """Every chart of the page: [(section, id, {"data": traces, "layout": layout})]."""
    pal = containers[0] if containers else None
    batch = [c for c in cases.values() if c.kind == "batch" and "ns_per_op" in c.metrics]
    ratio = [c for c in cases.values() if c.kind == "ratio"]
    sweep = [c for c in cases.values() if c.kind == "sweep" and "ns_per_op" in c.metrics]
    out = []
    ops = reader.words_in_order(batch + ratio, "op")
    orders = reader.words_in_order(batch + ratio, "order")
    for op in ops:
        for order in orders:
            here = [c for c in batch if c.op == op and c.order == order]
            if here:
                by_name = {}
                for c in here:
                    by_name.setdefault(c.container, []).append((c.bytes, c))
                out.append(("time", f"time-{op}-{order}", {
                    "data": _time_traces(by_name, containers, floors, counts, "bytes"),
                    "layout": _layout(f"{op} at {order}: ns per operation by payload (median)", "payload bytes",
                                      "ns per operation")}))
            interleaved = [c for c in ratio if c.op == op and c.order == order]
            if interleaved:
                out.append(("ratio", f"ratio-{op}-{order}", {
                    "data": _ratio_traces(interleaved, containers, floors),
                    "layout": _layout(f"{op} at {order}: time over the PAL's, interleaved (median, bars: stddev)",
                                      "payload bytes", "time / PAL time")}))
            elif here and pal:
                out.append(("ratio", f"ratio-{op}-{order}", {
                    "data": _ratio_from_single(here, pal, containers, floors),
                    "layout": _layout(f"{op} at {order}: time over the PAL's, from single cases (medians)",
                                      "payload bytes", "time / PAL time")}))
    for order in reader.words_in_order(sweep, "order"):
        for size in reader.words_in_order([c for c in sweep if c.order == order], "bytes"):
            by_name = {}
            for c in sweep:
                if c.order == order and c.bytes == size:
                    by_name.setdefault(c.container, []).append((c.n, c))
            out.append(("sweep", f"sweep-{order}-{size}", {
                "data": _time_traces(by_name, containers, floors, counts, "elements"),
                "layout": _layout(f"sweep, {sweep[0].op} at {order}, {size}-byte payload: ns per operation "
                                  "by element count", "elements", "ns per operation", x_log=True)}))
    return out


def _ratio_traces(interleaved, containers, floors):
    series, unstable = {}, []
    for case in interleaved:
        for name in case.ratio_containers():
            m = case.metrics[name + reader.RATIO_SUFFIX]
            series.setdefault(name, []).append((case.bytes, m))
            if stats.unstable(m.cv()):
                unstable.append((case.bytes, m.median(), f"{name} at {case.bytes} bytes", m.cv()))
    traces = []
    for name in reader.ordered(series, containers, floors):
        points = sorted(series[name], key=lambda p: p[0])
        traces.append({"type": "scatter", "mode": "lines+markers", "name": name,
                       "x": [p[0] for p in points], "y": [p[1].median() for p in points],
                       "error_y": {"type": "data", "array": [p[1].stddev() or 0 for p in points], "visible": True},
                       "customdata": [[_percent(p[1].cv()), p[1].repetitions] for p in points],
                       "hovertemplate": f"<b>{name}</b> / PAL<br>%{{x}} bytes: %{{y:.4g}}<br>"
                                        "cv %{customdata[0]:.2f} %, %{customdata[1]} repetitions<extra></extra>",
                       **_series_style(name, containers, floors)})
    if unstable:
        traces.append(_unstable_trace(unstable))
    return traces


def _ratio_from_single(here, pal, containers, floors):
    pal_times = {c.bytes: c.ns_per_op() for c in here if c.container == pal}
    series = {}
    for c in here:
        if c.bytes in pal_times:
            series.setdefault(c.container, []).append((c.bytes, c.ns_per_op() / pal_times[c.bytes]))
    traces = []
    for name in reader.ordered(series, containers, floors):
        points = sorted(series[name])
        traces.append({"type": "scatter", "mode": "lines+markers", "name": name, "x": [p[0] for p in points],
                       "y": [p[1] for p in points],
                       "hovertemplate": f"<b>{name}</b> / PAL<br>%{{x}} bytes: %{{y:.4g}}<extra></extra>",
                       **_series_style(name, containers, floors)})
    return traces


def case_rows(cases, counts=None):
    """Every case, a row per container of the ratio family: dicts of cells."""
    rows = []
    for case in cases.values():
        entries = ([(case.container, case.metrics.get("ns_per_op"), None)] if case.kind != "ratio" else
                   [(c, case.metrics.get(c + reader.TIME_SUFFIX), case.metrics[c + reader.RATIO_SUFFIX])
                    for c in case.ratio_containers()])
        for container, time, ratio in entries:
            if time is None:
                continue
            spread = (ratio or time).cv()
            groups = stats.process_groups(time) if time.samples else []
            split = stats.variance_split(groups)
            row = {"case": case.name, "kind": case.kind, "op": case.op, "order": case.order, "container": container,
                   "bytes": case.bytes, "n": case.n, "ns/op": time.median(),
                   "/ PAL": ratio.median() if ratio else None, "cv %": _percent(spread),
                   "repetitions": time.repetitions, "processes": len(groups) or None,
                   "between processes %": _percent(split.between) if split else None,
                   "within a process %": _percent(split.within) if split else None,
                   "unstable": "unstable" if stats.unstable(spread) else ""}
            if counts is not None:
                found = counts.get(case.name, {}) if case.kind != "ratio" else {}
                row.update({label: found.get(key) for key, label in COUNT_COLUMNS})
            rows.append(row)
    return rows


# --- the page ------------------------------------------------------------------

STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; max-width: 1500px; }
h1 { font-size: 1.5em; } h2 { font-size: 1.25em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; font-size: 0.85em; margin: 0.5em 0; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: right; }
th { background: #eee; cursor: pointer; position: sticky; top: 0; text-align: left; }
td.text, th.text { text-align: left; }
tr.unclear td { color: #777; } tr.unstable td { background: #fff3f0; }
.warning { background: #fff0c0; border: 1px solid #d9b300; padding: 0.5em; }
.chart { width: 100%; min-height: 460px; }
.scroll { max-height: 600px; overflow: auto; display: inline-block; }
.note { color: #555; font-size: 0.9em; }
"""

# Before anything else runs: every error and console.error of the page is
# kept, so that a browser test can read them from the DOM.
ERROR_HOOK = """
window.pageErrors = [];
// Capturing: a script or image that fails to load fires on its element only.
window.addEventListener('error', e => window.pageErrors.push(
  e.target && e.target !== window ? 'failed to load ' + (e.target.src || e.target.href) : String(e.message)), true);
window.addEventListener('unhandledrejection', e => window.pageErrors.push('rejected: ' + String(e.reason)));
(function () { const error = console.error; console.error = function (...args) {
  window.pageErrors.push(args.map(String).join(' ')); error.apply(console, args); }; })();
"""

# Draws the charts, makes every table with class "sortable" sortable by a
# click on its header, and writes what was drawn into #page-check: per
# chart the traces and the points the DOM holds once plotly has drawn.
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
const check = {charts: {}, errors: window.pageErrors, rows: {}};
document.querySelectorAll('table[id]').forEach(t => { check.rows[t.id] = t.tBodies[0] ? t.tBodies[0].rows.length : 0; });
function finish() {
  const out = document.getElementById('page-check');
  out.textContent = JSON.stringify(check); out.dataset.done = 'yes';
}
try {
  const drawn = FIGURES.map(f => {
    const div = document.getElementById(f.id);
    return Plotly.newPlot(div, f.data, f.layout, {responsive: true, displaylogo: false}).then(() => {
      check.charts[f.id] = {traces: div.querySelectorAll('.scatterlayer .trace').length,
                            points: div.querySelectorAll('.scatterlayer path.point').length,
                            legend: div.querySelectorAll('.legend .traces').length};
    });
  });
  Promise.all(drawn).catch(e => window.pageErrors.push('plot: ' + String(e))).finally(finish);
} catch (e) {
  window.pageErrors.push('script: ' + String(e));
  finish();
}
"""


def esc(value):
    return html.escape(str(value), quote=True)


def cell(value, digits=4):
    """A table cell whose data-v keeps the full number for sorting."""
    if value is None or value == "":
        return "<td></td>"
    if isinstance(value, str):
        return f'<td class="text">{esc(value)}</td>'
    shown = f"{value:,}" if isinstance(value, int) else f"{value:,.{digits}g}"
    return f'<td data-v="{value!r}">{shown}</td>'


def html_table(table_id, header, rows, row_classes=None, note=""):
    """rows: lists of cell values (str or number); row_classes: a class per row."""
    head = "".join(f'<th class="text">{esc(h)}</th>' if i == 0 else f"<th>{esc(h)}</th>" for i, h in enumerate(header))
    body = []
    for i, row in enumerate(rows):
        cls = f' class="{row_classes[i]}"' if row_classes and row_classes[i] else ""
        body.append(f"<tr{cls}>" + "".join(cell(v) for v in row) + "</tr>")
    return (f'{note}<div class="scroll"><table id="{table_id}" class="sortable"><thead><tr>{head}</tr></thead>'
            f'<tbody>{"".join(body)}</tbody></table></div>')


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
                     host_load(run), run.build(), len(run.cases), (replaced or {}).get(run.path, 0)])
    text = html_table("runs", ["report", "date (UTC)", "machine", "caches", "pinned to", "load at start",
                               "other CPUs busy, start / end", "build", "cases", "cases replaced by a later run"],
                      rows)
    warnings = differences(runs) + [busy_warning(run) for run in runs if busy_warning(run)]
    return text + "".join(f'<p class="warning">{esc(w)}</p>' for w in warnings)


# A host whose other CPUs were busier than this on average, or whose load
# passed half its CPUs, was shared enough to move the times.
BUSY_SHARE = 0.25


def _run_state(run):
    state = run.context.get("palbench_run")
    return state if isinstance(state, dict) else {}


def host_load(run):
    """How busy the other CPUs were at the start and the end, as tools/results
    run records it; "?" where the report does not say."""
    state = _run_state(run)
    shares = [(state.get(when) or {}).get("other_cpus_busy_mean") if isinstance(state.get(when), dict) else None
              for when in ("start", "end")]
    return " / ".join("?" if x is None else f"{100 * x:.0f} %" for x in shares)


def busy_warning(run):
    state = _run_state(run)
    cpus = run.context.get("num_cpus")
    for when in ("start", "end"):
        at = state.get(when) if isinstance(state.get(when), dict) else {}
        share, load = at.get("other_cpus_busy_mean"), at.get("load_avg")
        load = load[0] if isinstance(load, list) and load and isinstance(load[0], (int, float)) else None
        if (isinstance(share, (int, float)) and share > BUSY_SHARE) or (
                load is not None and isinstance(cpus, int) and load > cpus / 2):
            return (f"{run.short_name()}: the host was busy at the {when} of the run (load {load if load is not None else '?'}"
                    f" on {cpus or '?'} CPUs, the other CPUs {100 * share:.0f} % busy): its times hold that "
                    "host's noise, and its intervals are wide for it." if isinstance(share, (int, float)) else
                    f"{run.short_name()}: the host was busy at the {when} of the run (load {load} on {cpus} CPUs).")
    return None


def differences(runs):
    """A warning per thing the runs do not share: the machine, the build."""
    warnings = []
    for what, key, show in (("machines", lambda r: r.machine_key(), lambda r: r.machine()),
                            ("builds", lambda r: r.build_key(),
                             lambda r: f"{r.build()}, {r.context.get('executable', '?')}")):
        distinct = {}
        for r in runs:
            distinct.setdefault(key(r), []).append(r)
        if len(distinct) > 1:
            warnings.append(f"These runs name different {what}: " + "; ".join(
                f"{', '.join(r.short_name() for r in group)}: {show(group[0])}" for group in distinct.values()))
    return warnings



def page(title, intro, sections, figure_specs, plotly_tag):
    """The whole page: sections are (heading, html) pairs; a figure's div is
    placed where its section's html holds <div id=...>."""
    body = [f"<h1>{esc(title)}</h1>", intro]
    for heading, content in sections:
        body.append(f"<h2>{esc(heading)}</h2>{content}")
    figures_js = json.dumps([{"id": i, **spec} for i, spec in figure_specs], separators=(",", ":"))
    figures_js = figures_js.replace("</", "<\\/")
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>{esc(title)}</title><style>{STYLE}</style><script>{ERROR_HOOK}</script>{plotly_tag}</head>"
            f"<body>{''.join(body)}<pre id=\"{CHECK_ID}\" hidden></pre>"
            f"<script>const FIGURES = {figures_js};\n{PAGE_SCRIPT}</script></body></html>\n")


def plotly_tag(out, embed):
    """The <script> that loads plotly.js: inline, or a file written beside the page once."""
    text, version = plotly_js()
    if embed:
        return "<script>" + text.replace("</script", "<\\/script") + "</script>"
    name = f"plotly-{version}.js"
    target = Path(out).parent / name
    if not (target.exists() and target.stat().st_size == len(text.encode())):
        target.write_text(text)
    return f'<script src="{esc(name)}"></script>'


def decision_section(rows):
    table_rows, classes = [], []
    for r in rows:
        m = r["margin"]
        low = f"{100 * (m.low - 1):+.1f} %" if m.known else "–"
        high = f"{100 * (m.high - 1):+.1f} %" if m.known else "–"
        table_rows.append([r["op"], r["order"], r["bytes"], r["fastest"], r["leader"], r["runner_up"],
                           round(100 * (m.estimate - 1), 2), low, high, r["source"], m.method])
        classes.append("" if r["clear"] else "unclear")
    note = ('<p class="note">For each operation, order and payload: the container with the lowest median time '
            "(floors left out) and the runner-up, and how much slower the runner-up is, with the 95 % interval "
            f"of that margin. Where the interval reaches below {WINNER_MARGIN_PCT:g} % the row reads \"no clear "
            "winner\" and names both. "
            "These figures hold for the machine above: make this page from your own run for your own "
            "decision.</p>")
    return html_table("decision", ["operation", "order", "payload bytes", "fastest", "lowest median",
                                   "runner-up", "margin %", "95 % low", "95 % high", "measured in", "interval"],
                      table_rows, classes, note)


def cases_section(rows):
    if not rows:
        return "<p>No cases.</p>"
    header = list(rows[0])
    return html_table("cases", header, [[r[h] for h in header] for r in rows],
                      ["unstable" if r["unstable"] else "" for r in rows],
                      '<p class="note">Click a heading to sort. cv: the coefficient of variation across '
                      f"repetitions (of the ratio, in the ratio family); above {100 * stats.UNSTABLE_CV:g} % a case "
                      "is marked unstable. Where the runs hold several processes, the variance split of the time: "
                      "the spread of a process's centre (between processes) and of a round about it (within a "
                      "process), in per cent of the time.</p>")


def machine_sections(cases, containers, floors, count_cases, prefix="", where=""):
    """The decision table, the charts and the table of every case of one
    machine's runs: (sections, figure specs, decisions)."""
    specs = [(kind, prefix + i, spec) for kind, i, spec in figures(cases, containers, floors, count_cases)]
    decided = decisions(cases, containers, floors)
    sections = [("Decision table" + where, decision_section(decided))]
    for kind, heading, note in [
        ("time", "Time per operation by payload", "Every container and floor (floors dashed, in greys). Click a "
         "legend entry to hide or show its series; hover a point for its value, spread and repetitions."),
        ("ratio", "Ratios to the PAL", "Above 1: slower than the PAL. The ratio family times every container "
         "interleaved, round by round, so its ratios hold on a busy host."),
        ("sweep", "Sweep: time per operation by element count", "")]:
        ids = [i for k, i, _ in specs if k == kind]
        if ids:
            sections.append((heading + where, f'<p class="note">{esc(note)} Points whose cv passes '
                                              f"{100 * stats.UNSTABLE_CV:g} % are ringed in red.</p>"
                             + "".join(f'<div class="chart" id="{esc(i)}"></div>' for i in ids)))
    sections.append(("Every case" + where, cases_section(case_rows(cases, count_cases))))
    return sections, specs, decided


def build_page(runs, out, counts=None, embed=False):
    """Reports of one machine and build are pooled, their processes one
    measurement's; of one machine and several builds, a case is taken from
    the last that has it, and the page counts what was replaced; of several
    machines, each machine gets its own sections, side by side, never
    merged."""
    pooled = reader.pool(runs)
    machines = reader.by_machine(pooled)
    count_cases = counts["cases"] if counts else None
    sections, specs, decided, replaced = [], [], [], {}
    for number, group in enumerate(machines, 1):
        cases, replaced_here = reader.merge(group)
        replaced.update(replaced_here)
        containers, floors = reader.merged_lists(group)
        where = f" (machine {number}: {group[0].machine()})" if len(machines) > 1 else ""
        prefix = f"m{number}-" if len(machines) > 1 else ""
        mine, mine_specs, mine_decided = machine_sections(cases, containers, floors, count_cases, prefix, where)
        sections += mine
        specs += mine_specs
        decided += mine_decided
    sections.insert(0, ("Runs", runs_section(pooled, replaced)))
    if counts:
        ctx = counts.get("context", {})
        sections.insert(1, ("Counts", f"<p>Counts per operation from callgrind, geometry {esc(ctx.get('geometry_described', ctx.get('geometry', '?')))} "
                                      f"({esc(ctx.get('geometry_source', '?'))}), {esc(ctx.get('valgrind', '?'))}, "
                                      f"{esc(ctx.get('toolchain', '?'))}; cycles estimated as "
                                      f"{esc(ctx.get('cycle_formula', '?'))}. They are shown beside the times in the "
                                      "charts' hover and in the table of every case.</p>"))
    intro = (f'<p class="note">Made by tools/results report from {esc(", ".join(r.short_name() for r in pooled))}. '
             "Every figure is a median across repetitions; where a run holds several processes, a trimmed mean of "
             "the processes' medians, with two-level intervals.</p>")
    text = page("palbench_micro results", intro, sections, [(i, spec) for _, i, spec in specs],
                plotly_tag(out, embed))
    Path(out).write_text(text)
    return {"figures": specs, "decisions": decided}


def add_arguments(parser):
    parser.add_argument("reports", nargs="+", metavar="RUN.json",
                        help="palbench_micro's JSON reports: those of one machine and build are pooled, of one "
                             "machine and several builds a case is taken from the last, of several machines shown "
                             "apart. A counts report among them is shown as --counts would show it")
    parser.add_argument("--out", required=True, help="the page to write (report.html)")
    parser.add_argument("--counts", metavar="FILE", help="a counts report (tools/results counts) to show beside")
    parser.add_argument("--embed", action="store_true", help="put plotly.js inside the page, not beside it")
    parser.add_argument("--screenshot", metavar="PNG", help="also write a screenshot of the page (headless Chromium)")


def run(args):
    runs, skipped, counted = [], [], [args.counts] if args.counts else []
    for path in args.reports:
        try:
            runs.append(reader.read_report(path))
        except reader.NotAReport as e:
            # A counts report beside the runs (docs/results/*.json holds one)
            # is their counts, as --counts gives them; anything else, such as
            # micro_walltimes.json, is skipped.
            if reader.is_counts(path):
                counted.append(path)
            else:
                skipped.append(str(e))
    if not runs:
        raise reader.ReadError(skipped[0] if skipped else "no palbench_micro report among the inputs")
    if len(counted) > 1:
        raise reader.ReadError(f"one counts report at most, not {len(counted)}: {', '.join(map(str, counted))}")
    for line in skipped:
        print(f"tools/results report: skipped {line}", file=sys.stderr)
    counts = reader.read_counts(counted[0]) if counted else None
    Path(args.out).parent.mkdir(parents=True, exist_ok=True)
    build_page(runs, args.out, counts, args.embed)
    print(args.out)
    if args.screenshot:
        from . import browser
        browser.screenshot(args.out, args.screenshot)
        print(args.screenshot)
    return 0

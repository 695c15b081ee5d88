"""Tables for docs/micro_results.md from the committed reports, so that no figure in
it is typed by hand.

It reads a results folder as tools/measure_docs.sh writes it:

    micro_batches.json, micro_batches_run2.json, ...  the batches, one per run
    micro_ratio.json, micro_ratio_run2.json, ...      the ratio family, one per run
    micro_alignment_on.json, micro_alignment_off.json the ratio family's link
                                                      orders, with and without
                                                      the loop alignment
    micro_walltimes.json                              each command's wall time
    micro_life.json                                   insertion and deletion
                                                      beside traversal, access,
                                                      a mix and memory
    micro_decision.json, micro_decision_run2.json, ... tools/results run --decision
    micro_decision_n20000.json, ..._run2.json, ...    the same --count 20000
    micro_decision_b400.json, ...                     the same --bytes 400
    micro_decision_life.json                          tools/results run --life
    ab_<what>.json, ab_<what>_run2.json, ...          tools/results ab --result,
                                                      <what> one of AB_RUNS

and writes each table between the markers of its name in the document:

    <!-- micro_tables: NAME -->
    ... (replaced)
    <!-- /micro_tables: NAME -->

A figure measured in several runs reads "low–high" when the runs differ.

    tools/results tables docs/results --into docs/micro_results.md
"""

import itertools
import math
import re
from dataclasses import dataclass

import numpy as np
from pathlib import Path

from . import ab, ab_result, analysis, counts_gate, floors, output, reader, stats, verdicts
from .counts_report import CYCLE_FORMULA, METRIC_LABELS, check_counts, container_of, count_text, read_counts

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results tables docs/results --into docs/micro_results.md

exit status: 0 the tables written; 2 a results folder or document it cannot read."""

ORDER_WORDS = {"start": "at the start", "rand": "at random positions", "end": "at the end"}
MARKER = re.compile(r"(<!-- micro_tables: (?P<name>[a-z_-]+) -->\n)(?P<body>.*?)(<!-- /micro_tables: (?P=name) -->)", re.S)


def run_number(path):
    m = re.search(r"_run(\d+)\.json$", path.name)
    return int(m[1]) if m else 1


def reports(folder, stem):
    """The reports of one command, run 1 first."""
    found = [p for p in Path(folder).glob(f"{stem}*.json") if re.fullmatch(rf"{stem}(_run\d+)?\.json", p.name)]
    return sorted(found, key=run_number)


# A decision run at another count or record size: micro_decision_<tag>,
# the tag n<count> or b<sizes>, as tools/measure_docs.sh names them.
DECISION_TAG = re.compile(r"micro_decision_(?P<tag>[nb][0-9-]+)(_run\d+)?\.json")


def decision_kinds(folder):
    """The decision runs' kinds in a results folder, the plain one first:
    "decision", then "decision_<tag>" by tag."""
    tags = sorted({m["tag"] for p in Path(folder).glob("micro_decision_*.json") if (m := DECISION_TAG.fullmatch(p.name))})
    return ["decision"] + [f"decision_{tag}" for tag in tags]


def load_all(folder):
    folder = Path(folder)
    runs = {
        "batches": reports(folder, "micro_batches"),
        "ratio": reports(folder, "micro_ratio"),
        "alignment_on": reports(folder, "micro_alignment_on"),
        "alignment_off": reports(folder, "micro_alignment_off"),
        "life": reports(folder, "micro_life"),
    }
    decisions = decision_kinds(folder)
    runs |= {kind: reports(folder, f"micro_{kind}") for kind in decisions}
    runs["decision_life"] = reports(folder, "micro_decision_life")
    walls = folder / "micro_walltimes.json"
    counted = folder / "micro_counts.json"
    unnamed = sorted(p.name for p in folder.glob("ab_*.json")
                     if not any(p in reports(folder, stem) for stem in AB_RUNS))
    if unnamed:
        raise reader.ReadError(f"{folder}: {', '.join(unnamed)}: not a run the ab tables know (tables.AB_RUNS names "
                               "them)")
    data = {
        "paths": runs,
        "decision_kinds": decisions,
        "runs": {kind: [reader.read_report(p) for p in paths] for kind, paths in runs.items()},
        "walls": reader.load_json(walls) if walls.exists() else None,
        "counts": read_counts(counted) if counted.exists() else None,
        "ab": {stem: [ab_result.read(p) for p in reports(folder, stem)] for stem in AB_RUNS},
    }
    data["cases"] = {kind: [r.cases for r in rs] for kind, rs in data["runs"].items()}
    data["contexts"] = {kind: [r.context for r in rs] for kind, rs in data["runs"].items()}
    every = [r for rs in data["runs"].values() for r in rs]
    data["roles"] = reader.roles(every)
    data["containers"], data["floors"] = list(data["roles"].containers), list(data["roles"].floors)
    every_case = [c for r in every for c in r.cases.values()]
    data["operations"] = reader.words_in_order(every_case, "op")
    data["orders"] = reader.words_in_order(every_case, "order")
    return data


def pal_of(data):
    return data["roles"].pal


def ops_per_batch(cases):
    n = reader.ops_per_batch(cases)
    if n is None:
        raise ValueError("the batch cases publish no single ops_per_batch counter: measure them again")
    return n


def fmt(value, digits=3):
    """A figure to `digits` significant digits (all of its integer part), thousands separated."""
    if value == 0:
        return "0"
    decimals = max(0, digits - 1 - math.floor(math.log10(abs(value))))
    return f"{value:,.{decimals}f}"


def span(values, digits=3, suffix=""):
    """One figure per run, as "a" when they agree to the digits shown, else "low–high"."""
    values = [v for v in values if v is not None]
    if not values:
        return "–"
    low, high = fmt(min(values), digits), fmt(max(values), digits)
    return f"{low}{suffix}" if low == high else f"{low}–{high}{suffix}"


def table(header, rows, align=None):
    align = align or ["---:"] * len(header)
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(align) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def payloads(cases_by_run, kind):
    return sorted({c.bytes for cases in cases_by_run for c in cases.values() if c.kind == kind})


def per_run(cases_by_run, name):
    return [cases[name].ns_per_op() if name in cases else None for cases in cases_by_run]


def ratio_per_run(cases_by_run, name, entry, over_pal=True):
    """The median of a ratio case's entry in each run, its time over the
    PAL's or (over_pal False) its time per operation; None where absent."""
    metrics = [(cases[name].over_pal(entry) if over_pal else cases[name].time(entry)) if name in cases else None
               for cases in cases_by_run]
    return [m.median() if m is not None else None for m in metrics]


# --- the tables ----------------------------------------------------------------


def machine_table(data):
    rows = []
    for kind in data["paths"]:
        for path, ctx in zip(data["paths"][kind], data["contexts"][kind]):
            caches = {(c["type"], c["level"]): c["size"] for c in ctx.get("caches", [])}
            cache_text = ", ".join(
                f"L{level} {size // 1024:,} KiB" + (" data" if kind_ == "Data" else "")
                for (kind_, level), size in sorted(caches.items(), key=lambda kv: kv[0][1])
                if kind_ != "Instruction"
            )
            load = ", ".join(f"{x:.1f}" for x in ctx.get("load_avg", []))
            rows.append([
                f"`{path.name}`", ctx.get("date", "?")[:16].replace("T", " "),
                f"{ctx.get('cpu_model', '?')} ({ctx.get('cpu_family_model', '?')})",
                f"{ctx.get('num_cpus', '?')} CPUs, {ctx.get('mhz_per_cpu', '?')} MHz", cache_text or "?",
                ctx.get("cpus_allowed", "?"), load, f"GCC {ctx.get('compiler_version', '?')}, Boost {ctx.get('boost', '–')}",
            ])
    return table(["report", "date (UTC)", "CPU (family/model)", "CPUs, clock", "caches", "pinned to", "load at start",
                  "toolchain"], rows, ["---"] * 8)


def ratio_spread(cases, pal, min_batch_us=stats.MIN_BATCH_US):
    """The cv across repetitions of every container's ratio to the PAL (the
    PAL's own left out): median, largest and where it is, the share below
    2 %, and how many. Only ratios of two batches longer than min_batch_us
    count, and none at the end, where nothing is shifted: a ratio of two
    batches of a few microseconds measures the clock, not the containers.
    A batch lasts its time per operation times its case's ops_per_batch."""
    cvs = []
    for name, case in cases.items():
        if case.kind != "ratio" or case.order == "end":
            continue
        if case.ops_metric() is None:
            raise ValueError(f"{name}: no {case.vocabulary.ops} counter: a report of an older harness; measure it again")
        per_batch = case.ops_metric().median()

        def batch_us(container):
            m = case.time(container)
            return m.median() * per_batch / 1000 if m else 0

        for container in case.ratio_containers():
            if container == pal:
                continue
            cv = case.over_pal(container).cv()
            if cv is not None and min(batch_us(container), batch_us(pal)) > min_batch_us:
                cvs.append((cv, f"{container} in {name}"))
    if not cvs:
        return None
    values = sorted(v for v, _ in cvs)
    within = sum(v < stats.UNSTABLE_CV for v in values) / len(values)
    return stats.median(values), max(cvs), within, len(values)


def walltimes_table(data):
    walls = data["walls"]
    if not walls:
        return "(no wall times recorded)\n"
    rows = []
    for entry in walls["commands"]:
        kind, run = entry["command"], entry["run"]
        paths = data["paths"].get(kind, [])
        index = next((i for i, p in enumerate(paths) if p.name == entry["report"]), None)
        cases = data["cases"][kind][index] if index is not None else {}
        whole = round(entry["seconds"])  # 119.6 s reads 2 min 0 s, not 1 min 60 s
        minutes = f"{whole // 60} min {whole % 60} s"
        # The ratio family's runs by the spread of their ratios, the others by their cases' cv.
        if any(case.kind == "ratio" for case in cases.values()):
            spread = ratio_spread(cases, pal_of(data))
            how = (f"ratio cv: median {100 * spread[0]:.2f} %, {100 * spread[2]:.0f} % of {spread[3]} below 2 %, "
                   f"largest {100 * spread[1][0]:.1f} % ({spread[1][1]})") if spread else "–"
            count = len(cases)
        else:
            median_cv, largest, n = stats.precision(cases)
            how = (f"median cv {100 * median_cv:.2f} % over the {n} cases longer than {stats.MIN_BATCH_US:g} µs "
                   f"(largest {100 * largest:.1f} %)") if n else "–"
            count = len(cases)
        # A report the tables do not read (the resumed run's) has its time, not its cases.
        rows.append([kind, str(run), f"`{entry['report']}`", str(count) if index is not None else "–", minutes,
                     how])
    return table(["command", "run", "report", "cases", "wall time", "precision"], rows,
                 ["---", "---:", "---", "---:", "---:", "---"])


def insert_start_table(data):
    """The PAL against the floor that bounds it, the console's container that
    moves records (the vector: of a floor's layout) against that floor, and
    the first reference layout against the PAL."""
    runs = data["cases"]["batches"]
    roles = data["roles"]
    pal_name = roles.pal
    vector_name = next((c for c in roles.console if c != pal_name and roles.layout_floors(c)), None)
    memmove_name = next(iter(roles.layout_floors(vector_name)), None)
    index_name = next(iter(roles.reference), None)
    rows = []
    n = ops_per_batch(runs[0]) if runs else None
    for size in payloads(runs, "batch"):
        vector = per_run(runs, f"insert/start/{vector_name}/{size}")
        memmove = per_run(runs, f"insert/start/{memmove_name}/{size}")
        pal = per_run(runs, f"insert/start/{pal_name}/{size}")
        links = per_run(runs, f"insert/start/{roles.floor_of(pal_name)}/{size}")
        index = per_run(runs, f"insert/start/{index_name}/{size}")
        behind = (n - 1) / 2  # elements behind position 0, per insertion, on average
        rows.append([
            str(size),
            span(vector),
            span([behind * size / v if v else None for v in vector], 2),
            span(ratio(vector, memmove), 3),
            span(pal),
            span([p / behind if p else None for p in pal], 2),
            span(ratio(pal, links), 3),
            span(index),
            span(ratio(index, pal), 2),
        ])
    return table(["payload", f"{vector_name} ns/op", f"{vector_name} GB/s", f"{vector_name} / memmove floor",
                  "PAL ns/op", "PAL ns per link", "PAL / link floor", f"{index_name} ns/op", f"{index_name} / PAL"],
                 rows)


def ratio(values, by):
    return [analysis.ratio(v, b) for v, b in zip(values, by)]


def floors_table(data):
    """Each container over each floor that bounds it, from the interleaved
    rounds alone: the range over payloads and runs, and the lowest upper end
    of its 95 % interval, the nearest any reading comes to its floor's band;
    then the PAL over the one-way link floor, which bounds no container but
    shows what the alternating sweep gains."""
    runs = data["runs"]["ratio"]
    found = [r for run in runs for r in floors.readings(run)]
    pairs = list(dict.fromkeys((r.floor, r.container) for r in found))
    pal = pal_of(data)
    oneway = next(iter(data["roles"].unbounding_floors(pal)), None)
    rows = []
    for op in data["operations"]:
        for order in data["orders"]:
            here = [r for r in found if (r.case.op, r.case.order) == (op, order)]
            gains = [1 / case.over_pal(oneway).median() for run in runs for case in run.cases.values()
                     if (case.kind, case.op, case.order) == ("ratio", op, order) and case.over_pal(oneway)
                     and case.over_pal(oneway).median()]
            if not here and not gains:
                continue
            row = [f"{op} {ORDER_WORDS.get(order, order)}"]
            for pair in pairs:
                ratios = [r.ratio for r in here if (r.floor, r.container) == pair]
                highs = [i.high for i in ratios if i.known]
                row += [span([i.estimate for i in ratios], 3), fmt(min(highs), 3) if highs else "–"]
            rows.append(row + [span(gains, 3)])
    header = ["batch"]
    for floor, container in pairs:
        header += [f"{'PAL' if container == pal else container} / {floor}", "lowest upper 95 % end"]
    header.append("PAL / one-way floor")
    unbounded = [f"`{run.path.name}`" for run in runs if reader.FLOOR_BOUNDS_KEY not in run.context]
    note = (f"\n{', '.join(unbounded)}: no word of which containers each floor bounds, so no floor judged.\n"
            if unbounded else "")
    return table(header, rows, ["---"] + ["---:"] * (len(header) - 1)) + note


def alignment_table(data):
    """The PAL over each link floor in the ratio rounds, built with the
    release build's loop alignment and without it."""
    builds = {"aligned": data["cases"]["alignment_on"], "unaligned": data["cases"]["alignment_off"]}
    every = {name: case for runs in builds.values() for cases in runs for name, case in cases.items()
             if case.kind == "ratio"}

    def order_of(case):
        return data["operations"].index(case.op), data["orders"].index(case.order), case.bytes

    rows = []
    for case in sorted(every.values(), key=order_of):
        name = case.name
        row = [f"{case.op} {ORDER_WORDS.get(case.order, case.order)}", str(case.bytes)]
        pal = pal_of(data)
        for floor in [data["roles"].floor_of(pal), next(iter(data["roles"].unbounding_floors(pal)), None)]:
            for runs in builds.values():
                row.append(span([1 / over if over else None for over in ratio_per_run(runs, name, floor)], 3))
        rows.append(row)
    return table(["batch", "payload", "PAL / link floor, aligned", "unaligned", "PAL / one-way floor, aligned",
                  "unaligned"], rows, ["---"] + ["---:"] * 5)


def ratios_table(data, op, order):
    runs = data["cases"]["ratio"]
    sizes = payloads(runs, "ratio")
    containers = set()
    for cases in runs:
        for case in cases.values():
            if case.kind == "ratio" and case.op == op and case.order == order:
                containers |= set(case.ratio_containers())
    pal = pal_of(data)
    columns = reader.ordered(containers - {pal}, data["containers"], data["floors"])
    rows = []
    for size in sizes:
        name = f"ratio/{op}/{order}/{size}"
        pal_ns = ratio_per_run(runs, name, pal, over_pal=False)
        rows.append([str(size), span(pal_ns)]
                    + [span(ratio_per_run(runs, name, c), 2) for c in columns])
    return table(["payload", "PAL ns/op"] + [f"{c} / PAL" for c in columns], rows)


def index_vector_table(data):
    """index_vector's time over the PAL's, measured interleaved, by batch:
    the range over every payload and run."""
    runs = data["cases"]["ratio"]
    rows = []
    entry = next(iter(data["roles"].reference), None)
    for op in data["operations"]:
        for order in data["orders"]:
            values = [case.over_pal(entry).median() for cases in runs for case in cases.values()
                      if case.kind == "ratio" and case.op == op and case.order == order and case.over_pal(entry)]
            if values:
                rows.append([f"{op} {ORDER_WORDS.get(order, order)}", span(values, 2), fmt(stats.median(values), 2)])
    return table(["batch", f"{entry} / PAL, all payloads and runs", "median"], rows, ["---", "---:", "---:"])


def cache_table(data):
    """Per payload: the bytes of the cache lines that hold the links a batch
    shifts, in the PAL (a link in each node) and in index_vector (16 links per
    line), at 2,283 elements and at the PAL's capacity, beside the caches of
    the machine that ran the batches."""
    contexts = data["contexts"]["batches"]
    caches = {(c["type"], c["level"]): c["size"] for c in (contexts[0].get("caches", []) if contexts else [])}
    l1, l2 = caches.get(("Data", 1)), caches.get(("Unified", 2))
    rows = []
    batches = data["cases"]["batches"]
    n = ops_per_batch(batches[0]) if batches else None
    layout = data["runs"]["batches"][-1].vocabulary if batches else reader.FALLBACK  # the PAL's, as the run says
    LINE, LINK = layout.cache_line_bytes, layout.link_bytes
    for size in payloads(batches, "batch"):
        node = layout.node_bytes(size)
        capacity = layout.arena_bytes // node
        # A link never straddles a line (nodes and links are 4-aligned); nodes
        # of a line or more put each link in a line of its own. index_vector's
        # slot numbers are as wide as the PAL's links.
        pal_lines = lambda n: n if node >= LINE else -(-n * node // LINE)
        index_lines = lambda n: -(-n * LINK // LINE)
        rows.append([str(size), str(node), f"{capacity:,}",
                     f"{pal_lines(n) * LINE // 1024:,} KiB", f"{pal_lines(capacity) * LINE // 1024:,} KiB",
                     f"{index_lines(n) * LINE // 1024:,} KiB", f"{index_lines(capacity) * LINE // 1024:,} KiB"])
    header = ["payload", "PAL node bytes", "PAL capacity", "PAL link lines at 2,283", "at capacity",
              "index_vector lines at 2,283", "at capacity"]
    note = (f"\nCaches of the machine that ran the batches: L1 data {l1 // 1024:,} KiB, L2 {l2 // 1024:,} KiB per core.\n"
            if l1 and l2 else "\n")
    return table(header, rows) + note


def tradeoffs_table(data):
    """Per payload and adoptable container, the time per operation of every
    family micro_life holds (insertion and deletion, then traversal, access
    and the mixes, in the harness's order) and the bytes it holds per
    element (analysis.MEMORY, of the first shape that counts them); the
    least of each column at a payload in bold."""
    runs = data["cases"]["life"]
    if not runs:
        raise reader.ReadError("the trade-off table needs micro_life.json (tools/results run, see docs/micro_results.md)")
    every = [c for cases in runs for c in cases.values() if c.kind == "batch" and c.time() is not None]
    ops, orders = reader.words_in_order(every, "op"), reader.words_in_order(every, "order")
    families = sorted({(c.op, c.order) for c in every}, key=lambda k: (ops.index(k[0]), orders.index(k[1])))
    counted = [c for c in every if analysis.MEMORY in c.metrics]
    memory = min(((c.op, c.order) for c in counted), key=lambda k: (ops.index(k[0]), orders.index(k[1])),
                 default=None)
    users = data["roles"].adoptable
    pal = pal_of(data)

    def figure(name, counter):
        metrics = [(cases[name].time() if counter is None else cases[name].metrics.get(counter))
                   if name in cases else None for cases in runs]
        values = [m.median() if m is not None else None for m in metrics]
        return values if any(v is not None for v in values) else None

    # None: the case's time per operation, by the counter its report names.
    columns = [(f"{op}/{order}/{{}}/{{}}", None, 3) for op, order in families]
    if memory:
        columns.append((f"{memory[0]}/{memory[1]}/{{}}/{{}}", analysis.MEMORY, 4))
    rows = []
    for size in payloads(runs, "batch"):
        found = {c: [figure(pattern.format(c, size), counter) for pattern, counter, _ in columns] for c in users}
        found = {c: values for c, values in found.items() if any(values)}
        least = [min((stats.median(v[i]) for v in found.values() if v[i]), default=None) for i in range(len(columns))]
        for container, values in found.items():
            cells = []
            for i, (v, (_, _, digits)) in enumerate(zip(values, columns)):
                text = span(v, digits) if v else "–"
                cells.append(f"**{text}**" if v and stats.median(v) == least[i] else text)
            rows.append([str(size), "PAL" if container == pal else container] + cells)
    header = (["payload", "container"] + [f"{op} {ORDER_WORDS.get(order, order)}, ns" for op, order in families]
              + ([f"bytes per element ({memory[0]} {memory[1]})"] if memory else []))
    return table(header, rows, ["---:", "---"] + ["---:"] * (len(header) - 2))


def _decision_kinds(data):
    """The decision runs' kinds that have runs: at the harness's count, at
    other counts and record sizes (the life run is a decision of another
    kind, and has tables of its own)."""
    return [kind for kind in data.get("decision_kinds", ["decision"]) if data["runs"].get(kind)]


def _cells(cases, data):
    """The decision's cells {(op, order, bytes, n): row} of some cases, memory left out."""
    return {(r["op"], r["order"], r["bytes"], r["n"]): r
            for r in analysis.decisions(cases, data["roles"]) if not r["exact"]}


def decision_table(data):
    """A row per decision run, at each count and record size run: its
    processes, how busy the host was, and how many cells of the decision it
    leaves without a clear winner; then a line per pair of runs of one
    command: in how many cells they name the same leader, and in how many
    each calls a different container clear."""
    kinds = _decision_kinds(data)
    if "decision" not in kinds:
        raise reader.ReadError("the decision table needs micro_decision.json (tools/results run --decision)")
    rows, pairs = [], ""
    for kind in kinds:
        decided = [_cells(run.cases, data) for run in data["runs"][kind]]
        for path, run, cells in zip(data["paths"][kind], data["runs"][kind], decided):
            processes = run.process_records
            unclear = sum(not r["clear"] for r in cells.values())
            counts = ", ".join(f"{n:,}" for n in sorted({n for *_, n in cells}))
            rows.append([f"`{path.name}`", counts, str(len(processes)) if processes is not None else "?",
                         analysis.host_load(run), str(len(cells)), f"{unclear} ({100 * unclear / len(cells):.0f} %)"])
        for (i, a), (j, b) in itertools.combinations(enumerate(decided), 2):
            shared = sorted(set(a) & set(b))
            same = sum(a[k]["leader"] == b[k]["leader"] for k in shared)
            contrary = sum(a[k]["clear"] and b[k]["clear"] and a[k]["leader"] != b[k]["leader"] for k in shared)
            name = f"`{data['paths'][kind][0].stem}`"
            pairs += (f"\n{name}, runs {i + 1} and {j + 1}: the same leader in {same} of {len(shared)} cells; "
                      f"a different container called clear in {contrary}.\n")
    return table(["report", "elements", "processes", "other CPUs busy (start / end)", "cells", "no clear winner"], rows,
                 ["---", "---:", "---:", "---:", "---:", "---:"]) + pairs


# A batch this long was projected from a smaller one (the harness probes
# up to a few milliseconds); a shorter one may have been timed whole.
PROJECTED_FROM_SMALLER_US = 10_000.0


def projections_table(data):
    """How far the harness's projection of a batch (micro/budget.hpp) lies
    from the batch it then timed, in every decision run at another count:
    for each entry timed in a process whose batch lasted longer than
    PROJECTED_FROM_SMALLER_US, its projected time over its measured one."""
    rows = []
    for kind in _decision_kinds(data):
        for path, run in zip(data["paths"][kind], data["runs"][kind]):
            found = []
            for case in run.cases.values():
                if case.kind != "ratio" or case.at_batch_count():
                    continue
                for entry in case.time_entries():
                    timed, projected = case.time(entry), case.projection(entry)
                    if projected is None:
                        continue
                    by_process = dict(zip(projected.processes, projected.samples))
                    for process, ns in zip(timed.processes, timed.samples):
                        if process in by_process and ns * case.n / 1000 > PROJECTED_FROM_SMALLER_US:
                            found.append((by_process[process] / ns, f"{entry} in {case.name}"))
            if found:
                found.sort()
                rows.append([f"`{path.name}`", str(len(found)), fmt(stats.median([r for r, _ in found]), 2),
                             f"{fmt(found[0][0], 2)} ({found[0][1]})", f"{fmt(found[-1][0], 2)} ({found[-1][1]})"])
    if not rows:
        return "(no decision run at another count holds a projected batch that it also timed)\n"
    return table(["report", "batches compared", "projected / measured, median", "lowest", "highest"], rows,
                 ["---", "---:", "---:", "---", "---"])


# A cell of the count-by-size table where the PAL cannot hold the count.
PAST_CAPACITY = "†"


def count_winners_table(data):
    """For each operation and order, the winner by record size (rows) and
    element count (columns), from every committed decision run, the runs of
    one command pooled as processes of one measurement: the winner, "?"
    after it where no winner is clear, "†" where the PAL cannot hold the
    count and the rest were ranked without it."""
    kinds = _decision_kinds(data)
    if not kinds:
        raise reader.ReadError("the count table needs micro_decision*.json (tools/results run --decision)")
    cells = {}
    for kind in kinds:
        cells |= _cells(reader.merge(data["runs"][kind])[0], data)
    pal = pal_of(data)
    text = ""
    for op in data["operations"]:
        for order in data["orders"]:
            mine = {k: r for k, r in cells.items() if k[:2] == (op, order)}
            if not mine:
                continue
            counts = sorted({n for *_, n in mine})
            rows = []
            for size in sorted({k[2] for k in mine}):
                row = [str(size)]
                for n in counts:
                    r = mine.get((op, order, size, n))
                    if r is None:
                        row.append("–")
                        continue
                    name = "PAL" if r["leader"] == pal else r["leader"]
                    past = PAST_CAPACITY if r["out"].get(pal, ("",))[0] == "capacity" else ""
                    row.append(f"{name}{'' if r['clear'] else '?'}{past}")
                rows.append(row)
            text += (f"\n**{op} {ORDER_WORDS.get(order, order)}**\n\n"
                     + table(["bytes"] + [f"{n:,} elements" for n in counts], rows, ["---:"] * (len(counts) + 1)))
    return (text.lstrip("\n") + f"\n\"?\": no clear winner. \"{PAST_CAPACITY}\": more elements than the PAL holds at "
            "that record size; the rest ranked without it.\n")


# --- ab runs ------------------------------------------------------------------


@dataclass(frozen=True)
class AbRun:
    """What one kind of committed ab run compared: what NEW was against
    OLD, whether the two sides are the same bytes (a byte copy, which the
    tables check rather than take on trust), and the docs' tables it
    belongs in (AB_LAYOUTS or AB_SETTINGS)."""

    what: str
    copy: bool
    group: str


AB_LAYOUTS, AB_SETTINGS = "layouts", "settings"
# The ab runs the docs publish, each a result of `tools/results ab --result`
# named <stem>.json, <stem>_run2.json, ...; the tables list them in this
# order, each with the settings it ran at.
AB_RUNS = {
    "ab_same_source": AbRun("two builds of one source at other layout seeds", False, AB_LAYOUTS),
    "ab_copy": AbRun("a byte copy", True, AB_LAYOUTS),
    "ab_nop3": AbRun("three `nop`s in each link loop", False, AB_LAYOUTS),
    "ab_nop16": AbRun("sixteen `nop`s in each link loop", False, AB_LAYOUTS),
    "ab_nop3_one_build": AbRun("three `nop`s, one release build a side", False, AB_LAYOUTS),
    "ab_copy_24x1": AbRun("a byte copy", True, AB_SETTINGS),
    "ab_nop1_24x1": AbRun("one `nop` in each link loop", False, AB_SETTINGS),
    "ab_copy_10x3": AbRun("a byte copy", True, AB_SETTINGS),
    "ab_copy_10x3_huge": AbRun("a byte copy", True, AB_SETTINGS),
    "ab_copy_staged": AbRun("a byte copy", True, AB_SETTINGS),
    "ab_nop1_t1": AbRun("one `nop` in each link loop", False, AB_SETTINGS),
    "ab_nop1_t1_p64": AbRun("one `nop` in each link loop", False, AB_SETTINGS),
    "ab_nop1_pal": AbRun("one `nop` in each link loop", False, AB_SETTINGS),
}
# The run whose every case the docs list (ab_cases_table).
AB_CASES_RUN = "ab_nop1_pal"


def _ab_runs(data, group=None):
    """[(stem, run number, Result)] of the committed ab results of a group
    (every group's where None), in AB_RUNS' order; ReadError where there is
    none, or where a run said to compare a byte copy compares other bytes."""
    found = [(stem, i + 1, r) for stem, results in data["ab"].items() for i, r in enumerate(results)
             if group in (None, AB_RUNS[stem].group)]
    if not found:
        raise reader.ReadError("the ab tables need docs/results/ab_*.json (tools/results ab --result) of "
                               + (f"the runs of {group}" if group else "some run"))
    for stem, _, r in found:
        digests = [r.context["sides"][side]["digest"] for side in ab_result.SIDES]
        if AB_RUNS[stem].copy and digests[0] != digests[1]:
            raise reader.ReadError(f"{r.path}: said to be of a byte copy, but its two sides differ")
    return found


def _run_name(data, stem, number):
    """A run's name in the tables: what it compared, and its number where
    its kind has several runs."""
    return AB_RUNS[stem].what + (f", {number}" if len(data["ab"][stem]) > 1 else "")


def _seeds(seeds):
    """Layout seeds as "1–8" where they run on, else listed."""
    if None in seeds:
        return None
    if seeds == list(range(seeds[0], seeds[0] + len(seeds))):
        return f"{seeds[0]}–{seeds[-1]}"
    return ", ".join(map(str, seeds))


def _settings(r):
    """What a run was asked to run: first-stage slots × rounds, one stage
    where its budget was 0, and the settings other than ab's defaults."""
    s = r.context["settings"]
    text = f"{r.context['slots']['first']} × {s['repetitions']}" + (", one stage" if s["budget"] == 0 else "")
    if s["chunk"] != ab.DEFAULT_CHUNK:
        text += f", {s['chunk']} cases a process"
    if s["batches"] != ab.DEFAULT_BATCHES:
        text += f", {s['batches']} batches a round"
    return text + (", huge pages" if s["huge_pages"] else "")


def _slots(r):
    """The slots a run ran: its settings, and the later slots its budget
    bought for the cases still unstable."""
    slots = r.context["slots"]
    return _settings(r) + (f"; + {slots['later']} for {slots['later_cases']} cases" if slots["later"] else "")


def _half_widths(rows):
    """The 95 % half-widths of the rows' changes, in per cent."""
    return [100 * (row["change"].high - row["change"].low) / 2 for row in rows if row["change"].known]


def _ab_heading(found):
    machines = sorted({r.context["machine"]["text"] for *_, r in found})
    built = sorted({r.context["build"]["old"] for *_, r in found})
    return (f"*Measured by `tools/results ab` on {'; '.join(machines)} ({'; '.join(built)}), each run pinned to one "
            "CPU; the load average over the last minute at its start and end.*\n\n")


def ab_runs_table(data, group):
    """A row per committed ab run of the group: what it compared, its cases,
    the layouts a side and their seeds, its slots, its tolerance, the
    host's load, its wall time, its exit status, its verdicts, the median
    (and 90th percentile) half-width of its intervals and the spread of its
    estimates over the cases (the standard deviation of their logs); then
    the filters the runs took."""
    found = _ab_runs(data, group)
    rows, filters = [], {}
    for stem, number, r in found:
        c = r.context
        tally = verdicts.tally(r.rows)
        cases = len({row["case"] for row in r.rows})
        filters.setdefault(c["settings"]["filter"], cases)
        seeds = [_seeds(r.seeds(side)) for side in ab_result.SIDES]
        layouts = len(r.seeds("old"))
        side = f"{layouts} (seeds {seeds[0]} / {seeds[1]})" if layouts > 1 and all(seeds) else str(layouts)
        load = " → ".join(f"{r.load(when):.1f}" if r.load(when) is not None else "?" for when in reader.HOST_TIMES)
        moded = sum(bool(row["modes"]) for row in r.rows)
        widths = _half_widths(r.rows)
        logs = [math.log(row["change"].estimate) for row in r.rows]
        rows.append([_run_name(data, stem, number), str(cases), side, _slots(r), f"{c['settings']['threshold']:g} %",
                     load, f"{c['wall_seconds']:.0f} s", str(c["exit"])]
                    + [str(tally[v.word]) for v in (verdicts.FASTER, verdicts.SLOWER, verdicts.UNCHANGED)]
                    + [f"{tally[verdicts.UNSTABLE.word]} ({moded})",
                       f"{stats.median(widths):.1f} % ({float(np.percentile(widths, 90)):.1f} %)" if widths else "–",
                       f"{100 * stats.stddev(logs):.1f} %" if len(logs) >= 2 else "–"])
    said = "; ".join(f"the {n} cases `{f}`" for f, n in filters.items())
    return (_ab_heading(found)
            + table(["run", "cases", "layouts a side (seeds)", "slots × rounds", "tolerance", "load", "wall time",
                     "exit", "faster", "slower", "unchanged", "unstable (for modes)", "95 % half-width (90th pct)",
                     "estimates' spread"], rows, ["---", "---:", "---", "---", "---:", "---"] + ["---:"] * 8)
            + f"\nThe filters: {said}.\n")


def _container(case):
    parsed = reader.parse_case_name(case)
    return parsed[1].get("container") if parsed else None


def _kinds(found):
    """[(column name, [(stem, Result)])] of found's runs, a column for each
    kind of run (what it compared at its slots and tolerance), in order."""
    columns = {}
    for stem, _, r in found:
        s = r.context["settings"]
        tolerance = "" if s["threshold"] == ab.DEFAULT_THRESHOLD_PCT else f", tolerance {s['threshold']:g} %"
        columns.setdefault(f"{AB_RUNS[stem].what}, {_settings(r)}{tolerance}", []).append((stem, r))
    return [(f"{name} ({len(runs)} run{'s' if len(runs) > 1 else ''})", runs) for name, runs in columns.items()]


def ab_moves_table(data, group, copies=True):
    """For each container, what each kind of run of the group (of a byte
    copy too, or not) moved it by: the median of its cases' changes over
    every run of that kind, their range, and how many of its rows each
    verdict but unchanged went to (unstable ones for modes said so); then
    the cases found in modes."""
    found = [(stem, n, r) for stem, n, r in _ab_runs(data, group) if copies or not AB_RUNS[stem].copy]
    kinds = _kinds(found)
    containers, cells = [], {}
    for k, (_, runs) in enumerate(kinds):
        for _, r in runs:
            for row in r.rows:
                container = _container(row["case"])
                if container not in containers:
                    containers.append(container)
                cells.setdefault((container, k), []).append(row)
    rows = []
    for container in containers:
        line = [f"`{container}`"]
        for k in range(len(kinds)):
            mine = cells.get((container, k))
            if not mine:
                line.append("–")
                continue
            changes = [100 * (row["change"].estimate - 1) for row in mine]
            text = f"{stats.median(changes):+.1f} % ({min(changes):+.1f} to {max(changes):+.1f})"
            called = [f"{n} {word}" for word, n in verdicts.tally(mine).items() if n and word != verdicts.UNCHANGED.word]
            moded = sum(bool(row["modes"]) for row in mine)
            if called:
                text += "; " + ", ".join(called) + (f" ({moded} for modes)" if moded else "")
            line.append(text)
        rows.append(line)
    return (_ab_heading(found) + table(["container"] + [name for name, _ in kinds], rows, ["---"] * (len(kinds) + 1))
            + _moded(found))


def _moded(found):
    """The line of the cases found in two modes: those in every run that
    ran them, then the others with how many of their runs found them so."""
    ran, moded = {}, {}
    for *_, r in found:
        for row in r.rows:
            ran[row["case"]] = ran.get(row["case"], 0) + 1
            moded[row["case"]] = moded.get(row["case"], 0) + bool(row["modes"])
    always = [case for case in moded if moded[case] and moded[case] == ran[case]]
    sometimes = sorted((case for case in moded if 0 < moded[case] < ran[case]), key=lambda c: (-moded[c], c))
    if not always and not sometimes:
        return "\nNo case was found in two modes.\n"
    return ("\nIn two modes in every run of them: " + (", ".join(f"`{c}`" for c in always) or "none")
            + "; in some: " + (", ".join(f"`{c}` ({moded[c]} of {ran[c]})" for c in sometimes) or "none") + ".\n")


def ab_layout_shares_table(data):
    """For each committed ab run over several layouts a side, the share of
    a case's variance that comes from the code layout: the median over each
    family's cases (ab's own summary line), and the cases where it is
    largest."""
    found = [(stem, number, r) for stem, number, r in _ab_runs(data) if r.pairs > 1]
    if not found:
        raise reader.ReadError("the layout share table needs an ab result over several layouts a side")
    families = []
    for *_, r in found:
        families += [f for f in ab.layout_shares(r.rows) if f not in families]
    rows = []
    for stem, number, r in found:
        shares = ab.layout_shares(r.rows)
        per_case = sorted(((row["levels"].shares()["layout"], row["case"]) for row in r.rows
                           if row["levels"] and row["levels"].layout is not None), reverse=True)
        largest = ", ".join(f"`{case}` {100 * share:.0f} %" for share, case in per_case[:3])
        rows.append([_run_name(data, stem, number)] + [f"{100 * shares[f]:.0f} %" if f in shares else "–"
                                                       for f in families] + [largest])
    return _ab_heading(found) + table(["run"] + families + ["largest, per case"], rows,
                                      ["---"] + ["---:"] * len(families) + ["---"])


# The tolerances the copies' verdicts are judged at again.
AB_TOLERANCES = (2.0, 3.0, 4.0, 5.0, 6.0)


def ab_tolerances_table(data):
    """For each kind of run of a byte copy in the settings' group, its rows
    judged again at each of AB_TOLERANCES, as ab judges them (a case in two
    modes unstable whatever its interval): how many are called faster or
    slower, and how many unstable, over all of that kind's runs."""
    found = [(stem, n, r) for stem, n, r in _ab_runs(data, AB_SETTINGS) if AB_RUNS[stem].copy]
    if not found:
        raise reader.ReadError("the tolerance table needs ab results of a byte copy")
    rows = []
    for name, runs in _kinds(found):
        judged = [row for _, r in runs for row in r.rows]
        line = [name, str(len(judged))]
        for tolerance in AB_TOLERANCES:
            words = [verdicts.UNSTABLE.word if row["modes"] else verdicts.verdict(row["change"], tolerance)
                     for row in judged]
            called = sum(word in (verdicts.FASTER.word, verdicts.SLOWER.word) for word in words)
            unstable = words.count(verdicts.UNSTABLE.word)
            line.append(f"{called} called, {unstable} unstable ({100 * unstable / len(words):.1f} %)")
        rows.append(line)
    return (_ab_heading(found) + table(["runs", "verdicts"] + [f"at {t:g} %" for t in AB_TOLERANCES], rows,
                                       ["---", "---:"] + ["---:"] * len(AB_TOLERANCES)))


def ab_splits_table(data):
    """For each run of a byte copy in the settings' group, the median over
    its cases of the spread between processes and of the spread between the
    rounds of one (the square roots of the variance split's process and
    round levels, the two builds pooled: about a relative spread); a run of
    one round a process cannot split them, and its process spread holds
    both."""
    found = [(stem, n, r) for stem, n, r in _ab_runs(data, AB_SETTINGS) if AB_RUNS[stem].copy]
    rows = []
    for stem, number, r in found:
        levels = [row["levels"] for row in r.rows if row["levels"]]
        between = [math.sqrt(lv.process) for lv in levels if lv.process is not None]
        within = [math.sqrt(lv.round) for lv in levels if lv.round is not None]
        rows.append([f"{_run_name(data, stem, number)}, {_slots(r)}", str(len(levels)),
                     f"{100 * stats.median(between):.1f} %" if between else "–",
                     f"{100 * stats.median(within):.1f} %" if within else "– (in the processes')"])
    return _ab_heading(found) + table(["run", "cases", "between processes", "within a process"], rows,
                                      ["---", "---:", "---:", "---:"])


def ab_cases_table(data):
    """Every case of the AB_CASES_RUN runs: its change with its 95 %
    interval and its verdict."""
    found = [(stem, n, r) for stem, n, r in _ab_runs(data, AB_SETTINGS) if stem == AB_CASES_RUN]
    if not found:
        raise reader.ReadError(f"the cases table needs {AB_CASES_RUN}.json")
    rows = []
    for stem, number, r in found:
        for row in r.rows:
            c = row["change"]
            interval = f"[{100 * (c.low - 1):+.1f}, {100 * (c.high - 1):+.1f}]" if c.known else "–"
            rows.append([_run_name(data, stem, number), f"`{row['case']}`", f"{100 * (c.estimate - 1):+.1f} %",
                         interval, row["verdict"]])
    return _ab_heading(found) + table(["run", "case", "change", "95 % interval (%)", "verdict"], rows,
                                      ["---", "---", "---:", "---:", "---"])


# The counts table's record sizes.
COUNTS_TABLE_BYTES = ("77", "870")


def counts_table_containers(roles):
    """The table's columns: the PAL, the floor that bounds it, the other
    containers the console program times and the reference layouts."""
    console = roles.console
    return [*console[:1], roles.floor_of(roles.pal), *console[1:], *roles.reference]


def counts_table_markdown(counts):
    """The docs' table of counts per operation (PAL, floor_links, the
    vector, the list and the two index layouts at 77 and 870 B), with a line
    naming the geometry and toolchain they were made with. counts is a
    counts report as read_counts returns it."""
    counts = check_counts(counts)
    context, cases = counts["context"], counts["cases"]
    roles = reader.context_roles(context)
    pal, link_floor = roles.pal, roles.floor_of(roles.pal)
    wanted = counts_table_containers(roles)
    shown = [c for c in wanted if any(container_of(k) == c for k in cases)]
    orders = [o for o in ("insert/start", "insert/rand", "delete/start", "delete/rand")
              if any(k.startswith(o + "/") for k in cases)]
    header = ["case", "per operation", *(f"`{c}`" for c in shown), f"`{pal}` / `{link_floor}`"]
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(["---", "---"] + ["---:"] * (len(shown) + 1)) + "|"]
    for order in orders:
        for size in COUNTS_TABLE_BYTES:
            for metric, label in METRIC_LABELS:
                cells = [f"{order} {size} B", label]
                for c in shown:
                    v = cases.get(f"{order}/{c}/{size}", {}).get(metric)
                    cells.append("–" if v is None else count_text(v))
                mine, floor = (cases.get(f"{order}/{c}/{size}", {}).get(metric) for c in (pal, link_floor))
                # Below the least change the gate calls, a count is where memory
                # landed as much as the code's: a ratio of two would say nothing.
                resolved = floor is not None and floor >= counts_gate.MIN_CHANGE.get(metric, 0) and floor > 0
                cells.append(f"{mine / floor:.3f}" if mine is not None and resolved else "–")
                lines.append("| " + " | ".join(cells) + " |")
    absent = [c for c in wanted if c not in shown]
    note = (f"Counted by callgrind ({context.get('valgrind', 'valgrind')}) over "
            f"{context.get('batches_counted', '?')} batch(es) per case after the first, toolchain "
            f"{context['toolchain']}, {context.get('geometry_source', '?')} geometry: "
            f"{context.get('geometry_described', context.get('geometry'))}. Estimated cycles: "
            f"{context.get('cycle_formula', CYCLE_FORMULA)}.")
    if absent:
        note += f" Not in these counts: {', '.join(absent)}."
    return note + "\n\n" + "\n".join(lines)


def counts_table(data):
    if data["counts"] is None:
        raise reader.ReadError("the counts table needs micro_counts.json (tools/results counts --baseline-set)")
    return counts_table_markdown(data["counts"])


TABLES = {
    "machine": machine_table,
    "walltimes": walltimes_table,
    "insert-start": insert_start_table,
    "floors": floors_table,
    "alignment": alignment_table,
    "index-vector": index_vector_table,
    "caches": cache_table,
    "counts": counts_table,
    "tradeoffs": tradeoffs_table,
    "decision": decision_table,
    "count-winners": count_winners_table,
    "projections": projections_table,
    "ab-layouts": lambda data: ab_runs_table(data, AB_LAYOUTS),
    "ab-moves": lambda data: ab_moves_table(data, AB_LAYOUTS),
    "ab-layout-shares": ab_layout_shares_table,
    "ab-settings": lambda data: ab_runs_table(data, AB_SETTINGS),
    "ab-settings-moves": lambda data: ab_moves_table(data, AB_SETTINGS, copies=False),
    "ab-tolerances": ab_tolerances_table,
    "ab-splits": ab_splits_table,
    "ab-cases": ab_cases_table,
}
# The tables that say for themselves what measured them.
OWN_HEADINGS = ("machine", "counts") + tuple(name for name in TABLES if name.startswith("ab-"))
RATIOS_TABLE = re.compile(r"ratios-(?P<op>[a-z]+)-(?P<order>[a-z]+)")


def measured_on(data):
    """The line that heads every table but the machine table: the figures
    hold for the machines that made the reports, and no other."""
    machines = sorted({r.machine() for rs in data["runs"].values() for r in rs})
    return f"*Measured on {'; '.join(machines)}: see the table of reports above.*\n\n"


def fill_markers(text, data):
    """The text with every marked table regenerated; an unknown name is an error."""
    def replace(m):
        name = m["name"]
        ratios = RATIOS_TABLE.fullmatch(name)
        if ratios:
            made = ratios_table(data, ratios["op"], ratios["order"])
        elif name in TABLES:
            made = TABLES[name](data)
        else:
            raise reader.ReadError(f"no table named {name}")
        if name not in OWN_HEADINGS:  # the counts table names its own geometry and toolchain, ab's their runs'
            made = measured_on(data) + made
        return m.group(1) + "\n" + made + "\n" + m.group(4)
    return MARKER.sub(replace, text)


def add_arguments(parser):
    parser.add_argument("results", help="folder of the reports (docs/results)")
    parser.add_argument("--into", required=True, help="the Markdown file whose marked tables are rewritten")


def run(args):
    data = load_all(args.results)
    if not data["paths"]["batches"]:
        raise reader.ReadError(f"{args.results}: no micro_batches*.json")
    inputs = [p for paths in data["paths"].values() for p in paths] + [r.path for rs in data["ab"].values() for r in rs]
    path = output.target(args.into, inputs, must_exist=True)
    try:
        text = path.read_text()
    except (OSError, UnicodeDecodeError) as e:
        raise reader.ReadError(f"{path}: cannot read it: {getattr(e, 'strerror', None) or e}") from None
    names = [m["name"] for m in MARKER.finditer(text)]
    if not names:
        raise reader.ReadError(f"{path}: marks no table (<!-- micro_tables: NAME -->), so there is nothing to fill")
    try:
        filled = fill_markers(text, data)
    except reader.ReadError as e:
        raise reader.ReadError(f"{path}: {e}") from None
    output.write_text(path, filled, inputs)
    print(f"{path}: {', '.join(names)}")
    return 0

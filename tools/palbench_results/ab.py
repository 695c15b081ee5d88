"""Two builds of palbench_micro run in turn, process by process, and every
case's change from the old to the new with a 95 % interval and a verdict.

    tools/results ab OLD NEW [--filter RE] [--processes K]
                     [--budget SECONDS] [--threshold PCT] [--seed S]
                     [--save FOLDER] [--all]

OLD and NEW are each an executable or a folder of its builds in several
code layouts (tools/results builds). A layout moves cases a change does
not touch, so with folders slot s runs build pair s % K (the two sides'
layouts of that number) and the interval is two-level over the K pairs
and then their slots: it holds what the layouts move.


K slots each run every case once in each build, in fresh processes of a
few cases each (--chunk), the chunks in an order of the slot's own; a
chunk runs in the two builds back to back, the old first in one chunk and
the new first in the next (A B B A ...), all pinned to one CPU; the two
processes of a pair share a layout (heap offset and environment pad, drawn
from the seed), and pairs differ. A pair's two processes meet the same
spell of the host, so a case's change is the ratio of the new's median to
the old's within each slot, and its interval a
two-level bootstrap over the slots and then the rounds of each process. A
change is called only when its whole interval lies beyond the threshold;
one whose interval lies within it is unchanged; any other cannot be told
from the noise and is unstable. Every interval is widened to the
signed-rank one over the same slots (or pairs), which no outlying process
or mode misleads; and a case whose processes of either build fall into two
modes (stats.modes) is unstable whatever its interval, with the modes
named: which mode a process lands in is not the change's doing, and more
slots only measure it again, so it gets none in the second stage.


The noise is not the same for every case: on a busy host a case whose
records outgrow the core's own cache follows its neighbours' use of the
shared one, and a case of a few microseconds per batch follows anything.
So the slots run in two stages. The first runs every case; the cases still
unstable after it then get as many more slots as the rest of --budget
holds, and each is called from all of its slots. That is one more look at
those cases alone, never a loop until a verdict comes: a case whose change
is nil tends to unchanged as its slots grow, and one whose change is real
to the side it lies on.

Its processes' reports are kept in a folder while it runs (beside --save
or --html, else .palbench_ab.run here; --state names another), so that the
same command with --resume continues a run that was stopped or lost a
process, as tools/results run does.

Exit status: 1 when any case is slower, 0 when none is, 2 on bad input or a
failed run, with one line saying which and why; 128 + the signal's number
when a signal stopped it (130 for Ctrl-C).
"""

import math
import random
import sys
import time
from pathlib import Path

import numpy as np

from . import ab_result, compare, output, reader, runstate, stats, verdicts
from . import run as runner

# The tolerance, and the slots and rounds below, are chosen from builds run
# against copies of themselves (docs/micro_results.md, "Runs of several
# processes"): where processes, not rounds, vary, a process's best number of
# rounds is one or two and the time is better spent on more slots. A smaller
# tolerance calls smaller changes only on a quieter host, or with more slots.
DEFAULT_THRESHOLD_PCT = 5.0
# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results ab build/release/palbench_micro ../other/build/release/palbench_micro \\
      --filter '^(insert|delete)/(start|rand)/[a-z_]+/(77|435|870)$'
  tools/results ab build/layouts/before build/layouts/after --filter '^(insert|delete)/(start|rand)/'

exit status: 0 nothing slower; 1 a case slower beyond the threshold; 2 an input it cannot use or a run that
failed, in one line; 130 Ctrl-C (128 + the signal's number for another), the processes done kept for --resume."""
DEFAULT_PROCESSES = 16
# Wall seconds of both stages together: what a change's check affords to
# wait. The second stage takes what the first leaves, up to
# MOST_LATER_SLOTS_FACTOR times the first stage's slots.
DEFAULT_BUDGET = 270.0
MOST_LATER_SLOTS_FACTOR = 8
DEFAULT_CHUNK = 8
DEFAULT_REPETITIONS = 1
DEFAULT_BATCHES = 3


def schedule(cases, slots, chunk, rng):
    """(slot, build, cases) of every process in running order. Each slot
    runs every case once in each build, in chunks of `chunk` cases, the
    chunks in an order of the slot's own; each chunk runs in the two builds
    back to back, the old first in one chunk and the new first in the next
    (A B B A ...), so that a spell of the host a few seconds long meets both
    sides of a pair and neither build always runs second."""
    chunks = [cases[i:i + chunk] for i in range(0, len(cases), chunk)]
    order = []
    turn = 0
    for slot in range(slots):
        for c in rng.sample(range(len(chunks)), len(chunks)):
            builds = ("old", "new") if turn % 2 == 0 else ("new", "old")
            order += [(slot, build, chunks[c]) for build in builds]
            turn += 1
    return order


def figures(case):
    """(metric key, label) of each time of a case: its ns per operation, or
    in the ratio family every container's."""
    if case.kind == "ratio":
        return [(case.time_key(e), e + " ns/op") for e in case.time_entries()]
    return [(case.time_key(), "ns/op")] if case.time() is not None else []


def slot_groups(metric):
    """{slot: the repetitions of that slot's process} of a Metric whose
    repetitions are tagged with their slot."""
    groups = {}
    for slot, value in zip(metric.processes, metric.samples):
        groups.setdefault(slot, []).append(value)
    return groups


def compare_slots(old, new, threshold_pct, pairs=1):
    """One row per time figure of every case the two runs share: dicts with
    case, figure, old and new (centres over the slots), change (the
    Interval of new / old), verdict, modes (of either build, or None) and
    levels (the variance split); then the cases of one build only; then the
    figures of a shared case left out, "CASE FIGURE" each: in one build
    only, or in fewer than two slots of both (a slot is one pair of
    processes, and one alone has no spread to judge by). With pairs build
    pairs, slot s ran the pair s % pairs."""
    rows, left = [], []
    for name, old_case in old.cases.items():
        new_case = new.cases.get(name)
        if new_case is None:
            continue
        for key, label in figures(old_case):
            a, b = old_case.metrics.get(key), new_case.metrics.get(key)
            if a is None or b is None:
                left.append(f"{name} {label}")
                continue
            groups_a, groups_b = slot_groups(a), slot_groups(b)
            slots = [s for s in groups_a if s in groups_b]
            if len(slots) < 2:
                left.append(f"{name} {label}")
                continue
            olds, news = [groups_a[s] for s in slots], [groups_b[s] for s in slots]
            change = change_of(slots, olds, news, pairs)
            found = stats.modes_of(olds, news)
            rows.append({"case": name, "figure": label, "old": stats.groups_interval(olds),
                         "new": stats.groups_interval(news), "change": change,
                         "verdict": verdicts.UNSTABLE.word if found else verdicts.verdict(change, threshold_pct),
                         "modes": found,
                         "levels": levels_of(slots, olds, news, pairs)})
    return rows, sorted(old.cases.keys() ^ new.cases.keys()), left


def by_pair(slots, values, pairs):
    """{build pair: [the values of its slots]}, in the order of the slots."""
    grouped = {}
    for slot, value in zip(slots, values):
        grouped.setdefault(slot % pairs, []).append(value)
    return grouped


def change_of(slots, olds, news, pairs):
    """The Interval of new / old from each slot's two processes. With one
    build a side, two-level over the slots and their rounds; with several,
    the slots of one build pair share its two layouts, so the interval is
    two-level over the build pairs and then their slots, each slot's ratio
    that of its two processes' medians. Either way widened to the
    signed-rank interval of the independent units' log ratios (slots, or
    each build pair's median)."""
    ratios = [math.log(stats.median(n) / stats.median(o)) for o, n in zip(olds, news)]
    grouped = by_pair(slots, ratios, pairs)
    if pairs == 1 or len(grouped) == len(slots):
        change = stats.groups_interval(news, olds, paired=True)
        units = ratios
    else:
        change = stats.groups_interval([np.exp(r) for r in grouped.values()])
        change = stats.Interval(change.estimate, change.low, change.high,
                                f"two-level bootstrap over {len(grouped)} build pairs and their {len(slots)} slots")
        units = [float(np.median(r)) for r in grouped.values()]
    return stats.with_signed_rank(change, units)


def levels_of(slots, olds, news, pairs):
    """The variance split of the case's time, layout, process and round,
    the two builds' pooled: each build's processes grouped by the layout
    they ran."""
    return stats.level_split([list(by_pair(slots, olds, pairs).values()), list(by_pair(slots, news, pairs).values())])


def row_text(r):
    """A row as a line: as every verdict's row reads, and then its variance
    split, where the run tells two levels apart."""
    text = verdicts.row_text(r)
    if r["levels"] and len(r["levels"].shares()) > 1:  # one level's 100 % says nothing
        text += f"; variance: {r['levels']}"
    return text


def layout_shares(rows):
    """{op/order family: the median share of its cases' variance that comes
    from the layout}, over the rows whose runs tell the layout apart."""
    shares = {}
    for r in rows:
        if r["levels"] and r["levels"].layout is not None:
            family = "/".join(r["case"].split("/")[:2])
            shares.setdefault(family, []).append(r["levels"].shares()["layout"])
    return {family: stats.median(values) for family, values in shares.items()}


def paired_processes(order, exes, rng, first_slot=0, first_key=0):
    """The Processes of a schedule, slots numbered from first_slot, keys
    (their names in the run's folder) from first_key. The two processes of
    a pair share a layout; pairs differ. exes: each build's executables,
    one per code layout: slot s runs the build pair s % P of the P = the
    most of either, so that the slots spread evenly over the layouts."""
    processes, layout = [], None
    for slot, build, chunk in order:
        layout = runner.layouts(rng, 1)[0] if layout is None else layout
        own = exes[build]
        processes.append(runner.Process(first_slot + slot, own[(first_slot + slot) % len(own)], layout, chunk, build,
                                        key=str(first_key + len(processes))))
        if len(processes) % 2 == 0:
            layout = None
    return processes


def runs_of(processes, seed, cpu, start, end, extra_env, save=None):
    """The old build's Run and the new's, each repetition tagged with its
    slot; written to save/old.json and save/new.json when save is given."""
    runs = []
    for build in ("old", "new"):
        mine = [p for p in processes if p.label == build]
        exes = sorted({p.exe for p in mine})
        report = reader.report_of(mine, runner.digest(exes), seed, cpu, start, end, None, extra_env,
                                  runner.digests(exes))
        path = Path(save or ".") / f"{build}.json"
        if save:
            reader.write_report(report, path)
        runs.append(reader.run_of(report, path))
    return runs


def unstable_cases(rows):
    """The cases a second look may call: unstable, and not for modes, which
    more slots only measure again."""
    return sorted({r["case"] for r in rows if r["verdict"] == verdicts.UNSTABLE.word and not r["modes"]})


def later_slots(processes, cases, seconds_left, first_slots):
    """How many more slots of `cases` fit in seconds_left, at what a case
    run cost in the first stage's processes."""
    runs = sum(len(p.cases) for p in processes)
    per_case_run = sum(p.seconds for p in processes) / runs if runs else 0.0
    if not cases or per_case_run <= 0:
        return 0
    fit = int(seconds_left // (2 * len(cases) * per_case_run))
    return max(0, min(fit, MOST_LATER_SLOTS_FACTOR * first_slots))


def measure(exes, args, state, err=sys.stderr):
    """Runs the slots, both stages, exes {"old": [its executables], "new":
    [...]}, one a code layout; returns the old build's Run, the new's, the
    seed, (cases, slots) of the second stage, the number of build pairs and
    the run's wall seconds (a resumed run's earlier ones counted)."""
    began = time.monotonic() - state.restored_seconds
    pairs = max(map(len, exes.values()))
    old_cases, new_cases = (runner.list_cases(exes[side][0], args.filter) for side in ("old", "new"))
    cases = [c for c in old_cases if c in set(new_cases)]
    if not cases:
        raise runner.RunError(f"{args.old} and {args.new} share no case of --filter {args.filter}")
    seed = state.seed
    rng = random.Random(seed)
    extra_env = runner.environment(args.huge_pages)
    harness = runner.harness_args(args)
    processes = paired_processes(schedule(cases, args.processes, args.chunk, rng), exes, rng)
    cpu, start = runner.begin(state, args.cpu)
    end = runner.run_all(processes, harness, cpu, state, err, None, extra_env)
    old, new = runs_of(processes, seed, cpu, start, end, extra_env)
    deadline = began + args.budget

    def later():
        again = unstable_cases(compare_slots(old, new, args.threshold, pairs)[0])
        return again, later_slots(processes, again, deadline - time.monotonic(), args.processes)

    again, more = state.decide("later", later)
    if more:
        print(f"ab: {more} more slots for the {len(again)} cases unstable after {args.processes}", file=err,
              flush=True)
        later = paired_processes(schedule(again, more, args.chunk, rng), exes, rng, args.processes, len(processes))
        # Past the deadline no process starts; a slot left with one build
        # only is not compared.
        end = runner.run_all(later, harness, cpu, state, err, deadline, extra_env)
        processes += later
    old, new = map(reader.warned, runs_of(processes, seed, cpu, start, end, extra_env, args.save))
    return old, new, seed, (again, more), pairs, time.monotonic() - began


def add_arguments(parser):
    parser.add_argument("old", metavar="OLD", help="the build before the change: an executable, or a folder of its "
                                                   "layout builds (tools/results builds)")
    parser.add_argument("new", metavar="NEW", help="the build after it, the same way")
    runner.add_common(parser, DEFAULT_PROCESSES, DEFAULT_REPETITIONS, DEFAULT_BATCHES)
    parser.add_argument("--budget", type=float, default=DEFAULT_BUDGET, metavar="SECONDS",
                        help=f"wall seconds of both stages: the cases unstable after --processes slots get as many "
                             f"more as the rest holds (default {DEFAULT_BUDGET:g}; 0 runs the first stage only)")
    parser.add_argument("--chunk", type=int, default=DEFAULT_CHUNK, metavar="N",
                        help=f"cases per process (default {DEFAULT_CHUNK})")
    parser.add_argument("--threshold", type=float, default=DEFAULT_THRESHOLD_PCT, metavar="PCT",
                        help=f"the change below which a case is unchanged, in percent (default "
                             f"{DEFAULT_THRESHOLD_PCT:g})")
    parser.add_argument("--save", metavar="FOLDER", help="also write the two builds' reports there, old.json and "
                                                         "new.json")
    parser.add_argument("--all", action="store_true", help="print unchanged cases too")
    parser.add_argument("--html", metavar="PAGE.html", help="also write the comparison as a page, headed by its "
                                                           "verdict, slower figures first")
    parser.add_argument("--result", metavar="FILE.json",
                        help="also write the compact result: every figure's verdict row and the run's context "
                             "(machine, load, seed, both sides' digests, slots, settings, wall time), which "
                             "tools/results tables reads")


def state_folder(args):
    """Where the run keeps its processes' reports by default: beside the
    first output it writes, else in the current folder."""
    for given in (args.save, args.html, args.result):
        if given:
            return runstate.default_folder(given)
    return Path(".palbench_ab.run")


def run_ab(args, out=sys.stdout, err=sys.stderr):
    runner.check_counts(args)
    runner.check_number("chunk", args.chunk, 1, what="must be at least 1")
    if args.processes < 2:
        raise runner.RunError(f"--processes {args.processes}: pairing needs two slots or more")
    runner.check_number("budget", args.budget, 0, what="a budget is a finite number of seconds, 0 or more")
    compare.check_threshold(args.threshold)
    exes = {"old": runner.executables(args.old), "new": runner.executables(args.new)}
    if min(map(len, exes.values())) not in (1, max(map(len, exes.values()))):
        raise runner.RunError(f"{args.old} has {len(exes['old'])} code layouts and {args.new} {len(exes['new'])}: "
                              "give both sides as many, or one of them a single build")
    # Every output refused before the run, not after it.
    for target in ([Path(args.save) / f"{build}.json" for build in ("old", "new")] if args.save else []) + \
            [given for given in (args.html, args.result) if given]:
        output.target(target, exes["old"] + exes["new"])
    state = runner.open_state(args, "ab", state_folder(args),
                              **{side: own if len(own) > 1 else own[0] for side, own in exes.items()})
    with state.running():
        code = report(*measure(exes, args, state, err), exes, args, out)
    return code


def report(old, new, seed, later, pairs, wall, exes, args, out):
    """Prints (and with --html and --result writes) the comparison; returns
    the exit status. exes: {side: the executables of its code layouts}."""
    again, more = later
    compared = compare_slots(old, new, args.threshold, pairs)
    rows, only, left = compared
    if not rows:
        raise runner.RunError(f"{args.old} and {args.new} share no case with repetitions to compare")
    if left:
        print(f"warning: left out {len(left)} figures of cases both builds ran, in one build only or in fewer than "
              f"two slots of both: {', '.join(left[:3])}{' ...' if len(left) > 3 else ''}", file=sys.stderr)
    rows = [as_compared(r) for r in rows]
    print(f"old: {args.old} ({old.machine()}; {old.build()})" + _layouts(len(exes["old"])), file=out)
    print(f"new: {args.new}" + _layouts(len(exes["new"])), file=out)
    for r in rows:
        if args.all or r["verdict"] != verdicts.UNCHANGED.word:
            print(row_text(r), file=out)
    later = f" and {more} more for {len(again)} cases unstable after them" if more else ""
    shares = layout_shares(rows)
    if shares:
        print("variance from the code layout, median of each family's cases: "
              + ", ".join(f"{family} {100 * share:.0f} %" for family, share in shares.items()), file=out)
    moded = sum(bool(r["modes"]) for r in rows)
    print(f"{len(rows)} figures in {args.processes} slots{later}" + (f" over {pairs} build pairs" if pairs > 1 else "")
          + f" (seed {seed}, threshold {args.threshold:g} %, 95 % intervals): " + verdicts.tally_text(rows)
          + (f" ({moded} of them for modes)" if moded else "")
          + (f"; {len(only)} cases in one build only" if only else ""), file=out)
    code = verdicts.status(rows)
    print(f"{len(verdicts.failed(rows))} slower beyond {args.threshold:g} %" if code else
          f"nothing slower beyond {args.threshold:g} %", file=out)
    if args.html:
        compare.write_html(args.html, old, new, rows, args.threshold, "tools/results ab",
                           {"old": args.old, "new": args.new, "seed": seed})
    if args.result:
        sides = {side: ab_result.side_of(getattr(args, side), exes[side]) for side in ab_result.SIDES}
        ab_result.write(ab_result.result_of(old, new, compared, sides, args, seed, (again, more), pairs, wall, code),
                        args.result)
    return code


def _layouts(count):
    return f", {count} code layouts" if count > 1 else ""


def as_compared(row):
    """A row of ab in the words of compare's rows, for its page: every
    figure ab compares is a time."""
    return {"case": row["case"], "figure": row["figure"], "before": row["old"].estimate,
            "after": row["new"].estimate, "change": row["change"], "verdict": row["verdict"], "time": True,
            "cv_before": None, "cv_after": None, "modes": row["modes"], "levels": row["levels"]}


def run(args):
    return run_ab(args)

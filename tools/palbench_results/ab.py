"""Two builds of palbench_micro run in turn, process by process, and every
case's change from the old to the new with a 95 % interval and a verdict.

    tools/results ab OLD_EXE NEW_EXE [--filter RE] [--processes K]
                     [--threshold PCT] [--seed S] [--save FOLDER] [--all]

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
from the noise and is unstable.

Exit status: 1 when any case is slower, 0 when none is, 2 on bad input or a
failed run, with one line saying which and why.
"""

import random
import sys
from pathlib import Path

from . import compare, output, reader, stats
from . import run as runner

# Chosen from builds run against copies of themselves on this project's busy
# 15-CPU guest (docs/micro.md, "Where the noise comes from"). What varies
# there is between processes (87 % of the variance): by Kalibera and Jones's
# rule a process's best number of rounds is then one or two, and the time
# is better spent on more slots. With one round of 3 batches, 24 slots fit
# in four minutes for the PAL's start and random cases, and the estimate of
# a case that did not change wanders by about 2 %; a tolerance of 5 % then
# calls no change faster or slower, and a quieter host, or more slots,
# affords a smaller one.
DEFAULT_THRESHOLD_PCT = 5.0
# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results ab build/release/palbench_micro ../other/build/release/palbench_micro \\
      --filter '^(insert|delete)/(start|rand)/[a-z_]+/(77|435|870)$'

exit status: 0 nothing slower; 1 a case slower beyond the threshold; 2 an input it cannot use or a run that
failed, in one line."""
DEFAULT_PROCESSES = 24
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


def compare_slots(old, new, threshold_pct):
    """One row per time figure of every case the two runs share: dicts with
    case, figure, old and new (centres over the slots), change (the
    Interval of new / old) and verdict; then the cases of one build only."""
    rows = []
    for name, old_case in old.cases.items():
        new_case = new.cases.get(name)
        if new_case is None:
            continue
        for key, label in figures(old_case):
            a, b = old_case.metrics.get(key), new_case.metrics.get(key)
            if a is None or b is None:
                continue
            groups_a, groups_b = slot_groups(a), slot_groups(b)
            slots = [s for s in groups_a if s in groups_b]
            if len(slots) < 2:
                continue
            change = stats.groups_interval([groups_b[s] for s in slots], [groups_a[s] for s in slots], paired=True)
            rows.append({"case": name, "figure": label, "old": stats.groups_interval([groups_a[s] for s in slots]),
                         "new": stats.groups_interval([groups_b[s] for s in slots]), "change": change,
                         "verdict": stats.verdict(change, threshold_pct),
                         "split": stats.variance_split([groups_a[s] for s in slots])})
    return rows, sorted(old.cases.keys() ^ new.cases.keys())


def status(rows):
    return 1 if any(r["verdict"] == "slower" for r in rows) else 0


def percent(value):
    return f"{100 * value:+.2f} %"


def row_text(r):
    c = r["change"]
    return (f"{r['verdict']:9} {r['case']} {r['figure']}: {r['old'].estimate:.4g} -> {r['new'].estimate:.4g} "
            f"{percent(c.estimate - 1)} [{percent(c.low - 1)}, {percent(c.high - 1)}]")


def tally(rows):
    return {v: sum(r["verdict"] == v for r in rows) for v in stats.VERDICTS}


def measure(old_exe, new_exe, args, err=sys.stderr):
    """Runs the slots; returns the old build's Run, the new's, each
    repetition tagged with its slot, and the seed."""
    old_exe, new_exe = runner.check_exe(old_exe), runner.check_exe(new_exe)
    old_cases, new_cases = runner.list_cases(old_exe, args.filter), runner.list_cases(new_exe, args.filter)
    cases = [c for c in old_cases if c in set(new_cases)]
    if not cases:
        raise runner.RunError(f"{old_exe} and {new_exe} share no case of --filter {args.filter}")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    rng = random.Random(seed)
    exes = {"old": old_exe, "new": new_exe}
    processes, layout = [], None
    for slot, build, chunk in schedule(cases, args.processes, args.chunk, rng):
        # The two processes of a pair share a layout; pairs differ.
        layout = runner.layouts(rng, 1)[0] if layout is None else layout
        processes.append(runner.Process(slot, exes[build], layout, chunk, build))
        if len(processes) % 2 == 0:
            layout = None
    extra_env = runner.environment(args.huge_pages)
    cpu, start, end = runner.run_all(processes, runner.harness_args(args), args.cpu, err, None, extra_env)
    runs = []
    for build in ("old", "new"):
        report = runner.report_of([p for p in processes if p.label == build], seed, cpu, start, end, None, extra_env)
        path = Path(args.save or ".") / f"{build}.json"
        if args.save:
            runner.write_json(report, path)
        runs.append(reader.run_of(report, path))
    return runs[0], runs[1], seed


def add_arguments(parser):
    parser.add_argument("old", metavar="OLD_EXE", help="the build before the change")
    parser.add_argument("new", metavar="NEW_EXE", help="the build after it")
    runner.add_common(parser, DEFAULT_PROCESSES, DEFAULT_REPETITIONS, DEFAULT_BATCHES)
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


def run_ab(args, out=sys.stdout, err=sys.stderr):
    runner.check_counts(args)
    if args.chunk < 1:
        raise runner.RunError(f"--chunk {args.chunk}: must be at least 1")
    if args.processes < 2:
        raise runner.RunError(f"--processes {args.processes}: pairing needs two slots or more")
    if not args.threshold >= 0:
        raise runner.RunError(f"--threshold {args.threshold:g}: a threshold is a percentage of 0 or more")
    if args.html:
        output.target(args.html, [args.old, args.new])  # refused before the run, not after it
    old, new, seed = measure(args.old, args.new, args, err)
    rows, only = compare_slots(old, new, args.threshold)
    if not rows:
        raise runner.RunError(f"{args.old} and {args.new} share no case with repetitions to compare")
    print(f"old: {args.old} ({old.machine()}; {old.build()})", file=out)
    print(f"new: {args.new}", file=out)
    for r in rows:
        if args.all or r["verdict"] != "unchanged":
            print(row_text(r), file=out)
    counted = tally(rows)
    print(f"{len(rows)} figures in {args.processes} slots (seed {seed}, threshold {args.threshold:g} %, 95 % "
          "two-level intervals): " + ", ".join(f"{n} {v}" for v, n in counted.items())
          + (f"; {len(only)} cases in one build only" if only else ""), file=out)
    code = status(rows)
    print(f"{counted['slower']} slower beyond {args.threshold:g} %" if code else
          f"nothing slower beyond {args.threshold:g} %", file=out)
    if args.html:
        compare.write_html(args.html, old, new, [as_compared(r) for r in rows], args.threshold, "tools/results ab")
    return code


def as_compared(row):
    """A row of ab in the words of compare's rows, for its page: every
    figure ab compares is a time."""
    return {"case": row["case"], "figure": row["figure"], "before": row["old"].estimate,
            "after": row["new"].estimate, "change": row["change"], "verdict": row["verdict"], "time": True,
            "cv_before": None, "cv_after": None}


def run(args):
    return run_ab(args)

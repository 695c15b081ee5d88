"""Whether any container reads below a floor that bounds it: a floor is a
bare loop doing only what a layout must do for a batch, so a container of
that layout cannot be faster than it, and one that reads faster says the
floor is not a floor.

    tools/results floors RUN.json...

Only the ratio family is judged: its rounds measure every container and
floor interleaved, where single cases are measured minutes apart. For every
ratio case and every floor the report's context says bounds a container,
the container's time over the floor's, paired repetition by repetition, with
its 95 % interval; a container reads below its floor when that whole
interval lies below 1 - FLOOR_SLACK, the most by which a floor is known
to be beaten in time.

Prints a line for each reading below its floor, then a summary line. Exit
status: 1 when any reading is below its floor, 0 otherwise, 2 with one line
on input it cannot read, on a report with ratio cases whose context does not
say which containers each floor bounds, or when there is nothing to judge.
"""

from dataclasses import dataclass

from . import reader, stats

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results floors docs/results/micro_ratio.json docs/results/micro_ratio_run2.json

exit status: 0 no container reads below a floor that bounds it; 1 one does; 2 an input it cannot read,
a report that does not say which containers each floor bounds, or nothing to judge."""

# A floor bounds its containers' work: in instructions the floor's is the
# less (the counts report shows it). In time, the same loops on the same
# memory (the PAL and floor_links call one compiled copy of the link sweeps;
# static_vector and floor_memmove the same memmove) still run up to some 2 %
# faster in the container than in the floor, by the code around them (see
# docs/micro.md, Floors): a container beats its floor only when its whole
# interval lies more than this below 1.
FLOOR_SLACK = 0.02


@dataclass(frozen=True)
class Reading:
    """One container's time over one floor's in one ratio case."""

    case: reader.Case
    container: str
    floor: str
    ratio: stats.Interval

    @property
    def judged(self):
        return self.ratio.known

    @property
    def below(self):
        return stats.against(self.ratio, FLOOR_SLACK) == "below"


def readings(run):
    """Every (floor, container it bounds) pair present in each ratio case of
    the run, in the report's order of cases and the bounds' order."""
    bounds = run.floor_bounds
    found = []
    for case in run.cases.values():
        if case.kind != "ratio":
            continue
        for floor, containers in bounds.items():
            under = case.time(floor)
            if under is None:
                continue
            for container in containers:
                over = case.time(container)
                if over is None:
                    continue
                if not under.median():
                    raise reader.ReadError(f"{run.path}: {case.name}: {floor} reads no time per operation")
                found.append(Reading(case, container, floor, stats.ratio_of_medians(over, under, paired=True)))
    return found


def judge(runs):
    """[(run, its readings)], or ReadError where a run cannot be judged: ratio
    cases but no bounds in its context, or no reading with an interval."""
    judged = []
    for run in runs:
        if not any(c.kind == "ratio" for c in run.cases.values()):
            continue
        if reader.FLOOR_BOUNDS_KEY not in run.context:
            raise reader.ReadError(f"{run.path}: ratio cases, but no {reader.FLOOR_BOUNDS_KEY} in its context to say "
                                   "which containers each floor bounds")
        found = readings(run)
        if not any(r.judged for r in found):
            raise reader.ReadError(f"{run.path}: no ratio case holds a floor and a container it bounds, with an "
                                   "interval, so nothing to judge")
        judged.append((run, found))
    if not judged:
        raise reader.ReadError("no ratio case in the reports, so nothing to judge")
    return judged


def line(run, reading):
    r = reading.ratio
    return (f"{run.path}: {reading.case.name}: {reading.container} / {reading.floor} = {r.estimate:.3f}, "
            f"95 % interval [{r.low:.3f}, {r.high:.3f}]: below its floor")


def summary(judged):
    every = [r for _, found in judged for r in found]
    counted = [r for r in every if r.judged]
    text = (f"floors: {sum(r.below for r in counted)} of {len(counted)} readings below their floor "
            f"(the whole interval more than {100 * FLOOR_SLACK:g} % below)")
    if len(counted) < len(every):
        text += f"; {len(every) - len(counted)} more with no interval, not judged"
    return text


def add_arguments(parser):
    parser.add_argument("runs", nargs="+", metavar="RUN.json", help="palbench_micro JSON reports")


def run(args):
    judged = judge(reader.read_reports(args.runs))
    below = [(run_, r) for run_, found in judged for r in found if r.below]
    for run_, reading in below:
        print(line(run_, reading))
    print(summary(judged))
    return 1 if below else 0

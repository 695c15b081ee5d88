"""Runs palbench_micro's cases in several fresh processes, each with a layout
of its own, and writes one report of them all.

    tools/results run --processes K --out FILE [--filter RE] [--seed S]
                      [--exe PATH] [--repetitions R] [--batches N] [--cpu N]
                      [--target PCT [--budget SECONDS]]
    tools/results run --decision --out FILE [--count N] [--bytes SIZE,...]    (see DECISION)
    tools/results run --life --out FILE        (see LIFE)
    tools/results run ... --resume             (the same command again)

A process is the unit of replication: where the heap puts a container's
buffer, how long the environment is, a spell of a busy cache: what moves
from one process to the next is as large as what moves between rounds, and
repetitions in one process cannot see it. Every process is pinned to one
CPU (the least busy of those allowed, unless --cpu names one), runs every
selected case, and starts with address-space randomisation left on, a pad
of random length in its environment and a random offset for its first heap
allocation, drawn from the seed, in an order shuffled by it. The report
holds every repetition tagged with its process, and the context records the
seed, each process's layout and time, and the host's load and how busy its
other CPUs were at the start and the end. Progress goes to standard error.

--exe may name a folder of builds in several code layouts (tools/results
builds): process i then runs layout i % K, so that what the processes
spread by holds what the layouts move too.

While it runs, each process's report is kept in a folder beside FILE
(.FILE.run, or --state FOLDER; runstate.py): a run that is stopped (Ctrl-C,
SIGTERM), killed or loses a process keeps the processes done, and the same
command with --resume runs only the rest, with the same seed and plan. A run
that ends well removes the folder.

Exit status: 0 when every process ran, 2 when one failed or the report
cannot be written, with one line saying which and why; 128 + the signal's
number when a signal stopped it (130 for Ctrl-C).
"""

import argparse
import json
import math
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from . import builds, errors, output, reader, runstate, stop

# What --help shows after the options: an example and the exit statuses.
HELP = """example:
  tools/results run --processes 5 --filter '^insert/(start|rand)/' --out build/runs.json --seed 1
  tools/results run --decision --out build/decision.json
  tools/results run --decision --out build/decision.json --resume
  tools/results run --decision --bytes 400 --count 20000 --out build/decision400.json

exit status: 0 every process ran and the report is written; 2 a process that failed, an input it cannot use or a
file it cannot write, in one line; 130 Ctrl-C (128 + the signal's number for another), the processes done kept for
--resume."""

# The decision run: the ratio family, whose rounds time every container
# batch by batch, in many short processes rather than a few long ones. What
# moves a ratio most is the process (where its heap and pages land), not
# the round: one round of 13 batches, about one for each entry of a round
# at the start, keeps a process's median steady enough, and buys 9
# processes in the time 3 take with the harness's own plan of rounds. With 9 the
# trimmed mean drops one process from each end (TRIM), and Student's t has
# 6 degrees; 10 would drop two from each end and widen the interval again.
DECISION = {"filter": "^ratio/", "processes": 9, "repetitions": 1, "batches": 13}
# The life run: the decision view's other families (traversal, access, the
# mixes, and the memory their counters hold), which have no interleaved
# form, by the decision run's plan: a run of its own, so that the decision
# run keeps its length (docs/micro.md has both runs' times).
LIFE = {"filter": "^(traverse|access|mix)/", "processes": 9, "repetitions": 1, "batches": 13}


# At another element count (--count) a decision process times each entry
# over about as many operations as 13 rounds of the harness's 2,283: as
# many rounds as that takes, and never fewer than 3, so that a process's
# median stands on more than one or two batches.
DECISION_OPERATIONS = 30_000
LEAST_DECISION_ROUNDS = 3


def decision_batches(count):
    return max(LEAST_DECISION_ROUNDS, round(DECISION_OPERATIONS / count))


# A ratio's spread between processes does not shrink with a shorter batch,
# while a process of shorter batches costs less: at a count below the
# harness's, a decision takes as many more processes as the square root of
# how many more rounds each process runs (27 at 256 elements, 54 at 64),
# which keeps it within minutes and its intervals as firm as at 2,283.
def decision_processes(count):
    return DECISION["processes"] * max(1, round(math.sqrt(decision_batches(count) / DECISION["batches"])))


class Preset(argparse.Action):
    """--decision, --life: sets the options of its preset (const), and its
    own name true; an option given after it wins."""

    def __init__(self, option_strings, dest, **kwargs):
        super().__init__(option_strings, dest, nargs=0, **kwargs)

    def __call__(self, parser, namespace, values, option_string=None):
        for key, value in self.const.items():
            setattr(namespace, key, value)
        setattr(namespace, self.dest, True)


DEFAULT_EXE = Path(__file__).resolve().parents[2] / "build" / "release" / "palbench_micro"
PAD_VARIABLE = "PALBENCH_LAYOUT_PAD"
# glibc's malloc then asks for transparent huge pages for its heap, where the
# harness's blocks and the containers' buffers live: a 2 MiB page is
# physically contiguous, so where a buffer's lines fall in the physically
# indexed caches follows from its address instead of from whichever pages
# the kernel handed this process.
HUGE_PAGES_TUNABLE = "glibc.malloc.hugetlb=1"
MOST_PAD = 4096  # bytes of environment: up to a page, as Mytkowicz et al. found enough to move results
MOST_HEAP_OFFSET = 1 << 16
BUSY_SECONDS = 0.5


class RunError(reader.ReadError):
    """A process that failed, or a report that cannot be written."""


@dataclass(frozen=True)
class Layout:
    heap_offset: int
    pad: int


@dataclass
class Process:
    """One process to run: which executable, which slot it fills, its layout."""

    index: int
    exe: Path
    layout: Layout
    cases: list
    label: str = ""
    key: str = None  # its name in the run's folder (runstate); the index where None
    seconds: float = None
    rows: list = field(default_factory=list)
    context: dict = field(default_factory=dict)


def layouts(rng, count):
    return [Layout(rng.randrange(0, MOST_HEAP_OFFSET, 16), rng.randrange(0, MOST_PAD)) for _ in range(count)]


def cpu_times():
    """{cpu: (busy, total)} jiffies from /proc/stat."""
    times = {}
    try:
        lines = Path("/proc/stat").read_text().splitlines()
    except OSError:
        return times
    for line in lines:
        m = re.match(r"^cpu(\d+)\s+(.*)$", line)
        if m:
            values = [int(v) for v in m.group(2).split()]
            idle = values[3] + (values[4] if len(values) > 4 else 0)
            times[int(m.group(1))] = (sum(values) - idle, sum(values))
    return times


def busy(seconds=BUSY_SECONDS):
    """{cpu: fraction of the last `seconds` it was busy}."""
    before = cpu_times()
    time.sleep(seconds)
    after = cpu_times()
    fractions = {}
    for cpu, (b1, t1) in after.items():
        b0, t0 = before.get(cpu, (b1, t1))
        fractions[cpu] = round((b1 - b0) / (t1 - t0), 3) if t1 > t0 else 0.0
    return fractions


def host_state(pinned=None):
    """The load average and each CPU's busyness now, for the context."""
    fractions = busy()
    others = [f for cpu, f in fractions.items() if cpu != pinned]
    return reader.host_record(os.getloadavg(), fractions, round(sum(others) / len(others), 3) if others else None)


def choose_cpu(state):
    """The least busy CPU this process may run on."""
    allowed = sorted(os.sched_getaffinity(0))
    return min(allowed, key=lambda cpu: (state["cpu_busy"].get(str(cpu), 0.0), -cpu))


def list_cases(exe, pattern, flags=()):
    """The case names the filter selects, with the harness's flags given
    (the element count's), in the harness's order."""
    try:
        listed = subprocess.run([str(exe), f"--benchmark_filter={pattern}", "--benchmark_list_tests=true", *flags],
                                capture_output=True, text=True, timeout=120)
    except OSError as e:
        raise RunError(f"{exe}: cannot run it: {e.strerror or e}") from None
    if listed.returncode != 0:
        raise RunError(f"{exe}: listing the cases of --filter {pattern} failed: {last_line(listed.stderr)}")
    names = [reader.case_name(line.strip()) for line in listed.stdout.splitlines() if line.strip()]
    if not names:
        raise RunError(f"{exe}: no case matches --filter {pattern}")
    return names


def last_line(text):
    lines = [line for line in (text or "").splitlines() if line.strip()]
    return lines[-1].strip() if lines else "no message"


class Progress:
    """Cases and processes done, time spent and an estimate of the time
    left, on standard error: a line every `every` seconds and one at the
    end. The cases of processes a resumed run restored count as done, and
    not in the estimate."""

    def __init__(self, processes, case_runs, err, every=10.0):
        self.processes, self.case_runs, self.err, self.every = processes, case_runs, err, every
        self.start = self.last = time.monotonic()
        self.done = self.cases_done = self.restored = 0

    def case(self):
        self.cases_done += 1
        self.show()

    def process(self, restored_cases=0):
        self.done += 1
        self.cases_done += restored_cases
        self.restored += restored_cases
        self.show(force=self.done == self.processes)

    def show(self, force=False):
        now = time.monotonic()
        if not force and now - self.last < self.every:
            return
        self.last = now
        spent = now - self.start
        fraction = (self.cases_done - self.restored) / max(1, self.case_runs - self.restored)
        left = f", about {spent / fraction - spent:.0f} s left" if 0 < fraction < 1 else ""
        print(f"run: {self.done}/{self.processes} processes, {self.cases_done}/{self.case_runs} cases, "
              f"{spent:.0f} s spent{left}", file=self.err, flush=True)


def pattern_of(cases):
    """The harness's filter that selects exactly these cases."""
    return "^(" + "|".join(re.escape(c) for c in cases) + ")$"


def environment(huge_pages):
    """The variables every process gets beyond this one's own."""
    if not huge_pages:
        return {}
    tunables = [t for t in os.environ.get("GLIBC_TUNABLES", "").split(":") if t]
    return {"GLIBC_TUNABLES": ":".join(tunables + [HUGE_PAGES_TUNABLE])}


def planned(process, harness_args):
    """What a process is to run, as the run's folder records it."""
    return {"label": process.label, "exe": str(process.exe), "heap_offset": process.layout.heap_offset,
            "environment_pad": process.layout.pad, "cases": list(process.cases), "harness": list(harness_args)}


def _run_harness(process, cpu, harness_args, report, progress, extra_env):
    """Runs one process on its cases, its report written to report; returns
    (the report, the process's wall seconds). The child is ended with this
    process, however that ends."""
    command = [str(process.exe), f"--benchmark_filter={pattern_of(process.cases)}", f"--benchmark_out={report}",
               "--benchmark_out_format=json", "--benchmark_format=console", "--benchmark_color=false",
               f"--palbench_heap_offset={process.layout.heap_offset}", *harness_args]
    env = dict(os.environ, **(extra_env or {}), **{PAD_VARIABLE: "x" * process.layout.pad})
    names, seen = set(process.cases), set()
    start = time.monotonic()
    with tempfile.TemporaryFile("w+") as stderr:
        try:
            child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=stderr, text=True,
                                     preexec_fn=stop.child_setup(cpu))
        except OSError as e:
            raise RunError(f"{process.exe}: cannot run it: {e.strerror or e}") from None
        try:
            for line in child.stdout:
                word = reader.case_name(line.split(" ", 1)[0])
                if word in names and word not in seen:
                    seen.add(word)
                    progress.case()
            code = child.wait()
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
            child.stdout.close()
        stderr.seek(0)
        said = last_line(stderr.read())
    seconds = time.monotonic() - start
    if code < 0:
        raise RunError(f"{process.exe}: process {process.index} was killed by {signal.Signals(-code).name}: {said}")
    if code != 0:
        raise RunError(f"{process.exe}: process {process.index} exited with status {code}: {said}")
    try:
        return json.loads(Path(report).read_text()), seconds
    except (OSError, ValueError) as e:
        raise RunError(f"{process.exe}: process {process.index} wrote no readable report: {e}") from None


def run_process(process, cpu, harness_args, state, progress, extra_env=None):
    """Runs one process on its cases, or takes its record where the run's
    state holds one; fills its rows (tagged with its index), context and
    seconds."""
    key = str(process.index) if process.key is None else process.key
    plan = planned(process, harness_args)
    record = state.done(key, plan)
    if record is None:
        data, seconds = _run_harness(process, cpu, harness_args, state.harness_report(key), progress, extra_env)
        state.keep(key, plan, seconds, data)
    else:
        data, seconds = record["report"], record["seconds"]
    process.seconds = seconds
    process.context = data.get("context", {})
    process.rows += [dict(row, **{reader.PROCESS_KEY: process.index}) for row in data.get("benchmarks", [])
                     if row.get("run_type", "iteration") == "iteration"]
    progress.process(len(process.cases) if record is not None else 0)


def begin(state, cpu):
    """(the CPU to pin to, the host's state at the run's start): as the
    run's folder has them where it resumes."""
    start = state.decide("start", host_state)
    return state.decide("cpu", lambda: choose_cpu(start) if cpu is None else cpu), start


def run_all(processes, harness_args, cpu, state, err=sys.stderr, deadline=None, extra_env=None):
    """Runs the processes in the order given, pinned to the cpu, each
    process's report kept in the run's state; returns the host's state at
    the end. Past the deadline (a time.monotonic value) no process starts:
    those not run are dropped from the list."""
    case_runs = sum(len(p.cases) for p in processes)
    progress = Progress(len(processes), case_runs, err)
    print(f"run: {case_runs} case runs in {len(processes)} processes, pinned to CPU {cpu}", file=err, flush=True)
    ran = []
    for process in processes:
        if deadline is not None and time.monotonic() > deadline and \
                state.done(process.key or str(process.index), planned(process, harness_args)) is None:
            continue
        run_process(process, cpu, harness_args, state, progress, extra_env)
        ran.append(process)
    processes[:] = ran
    return host_state(cpu)


def digest(exes):
    """The SHA-256 that names a build, an executable or the list of a
    folder's layouts: a build is its bytes, not the path it was run by."""
    return builds.digest(exes if isinstance(exes, list) else [exes])


def digests(exes):
    """{executable: its SHA-256}, as a report records each process's, so
    that the reader tells the code layouts of a folder of builds apart."""
    return {str(e): builds.sha256(e) for e in exes}


# The share of cases whose interval the advice must bring within the target.
ADVISED_SHARE = 0.9
MOST_ADVISED = 200


def costs(processes):
    """{case: (seconds a process spends on it outside its timed rounds,
    seconds of one timed round)}, from the processes run: a process's time
    outside its timed batches (start, planning, warm-up) is shared among
    its cases."""
    timed, rounds, overhead = {}, {}, {}
    for p in processes:
        mine = {}
        for row in p.rows:
            name = reader.case_name(row.get("run_name", row.get("name", "")))
            scale = reader.TIME_SCALE_US.get(row.get("time_unit"), 1e-3) * 1e-6
            mine[name] = mine.get(name, 0.0) + row.get("real_time", 0.0) * row.get("iterations", 1) * scale
            rounds[name] = rounds.get(name, 0) + 1
        spare = max(0.0, p.seconds - sum(mine.values())) / max(1, len(mine))
        for name, seconds in mine.items():
            timed[name] = timed.get(name, 0.0) + seconds
            overhead.setdefault(name, []).append(spare)
    return {name: (sum(overhead[name]) / len(overhead[name]), timed[name] / rounds[name]) for name in timed}


def _splits(run, case_costs, single_rounds=False):
    """[(variance Split, seconds outside the rounds, seconds of a round)] of
    each case of the run that has a split and a cost (stats.split_of; with
    single_rounds, a case whose processes ran one round each too)."""
    from . import stats
    wanted = []
    for name, case in run.cases.items():
        metric = case.time() or next((case.time(e) for e in case.time_entries()), None)
        if not metric or name not in case_costs:
            continue
        split = stats.split_of(metric, single_rounds)
        if split:
            wanted.append((split, *case_costs[name]))
    return wanted


def outlook(run, case_costs, target_pct, rounds, processes):
    """What more processes of `rounds` rounds would buy, for each count of
    processes given: (processes, the median case's predicted 95 %
    half-width in per cent, the share of cases within target_pct)."""
    from . import stats
    splits = [split for split, *_ in _splits(run, case_costs, single_rounds=True)]
    out = []
    for k in processes:
        widths = sorted(100 * stats.predicted_half_width(s, k, rounds) for s in splits)
        if widths:
            out.append((k, widths[len(widths) // 2], sum(w <= target_pct for w in widths) / len(widths)))
    return out


def advise(run, case_costs, target_pct):
    """(processes, rounds per process, seconds) that bring ADVISED_SHARE of
    the cases' 95 % intervals within target_pct, from the variance split of
    each case's time and what its processes and rounds cost; None without
    a split (fewer than two processes or rounds)."""
    from . import stats
    wanted = _splits(run, case_costs)
    if not wanted:
        return None
    best = sorted(plan[1] for plan in (stats.plan(split, target_pct, *cost) for split, *cost in wanted) if plan)
    rounds = best[len(best) // 2] if best else stats.MAX_ROUNDS
    for processes in range(stats.MIN_PROCESSES, MOST_ADVISED + 1):
        met = sum(100 * stats.predicted_half_width(split, processes, rounds) <= target_pct for split, *_ in wanted)
        if met >= ADVISED_SHARE * len(wanted):
            seconds = processes * sum(spare + rounds * one for _, spare, one in wanted)
            return processes, rounds, seconds
    return None


def harness_args(args):
    extra = [f"--benchmark_repetitions={args.repetitions}"]
    if args.batches:
        extra.append(f"--palbench_batches={args.batches}")
    return extra + count_flags(args)


def count_flags(args):
    """The harness's flag of --count: the ratio family at that many elements."""
    count = getattr(args, "count", None)
    return [] if count is None else [f"--palbench_count={count}"]


def check_count(args):
    """--count: a whole number of elements above 0 (the harness says how
    many it takes at most, when it lists the cases). Under --decision the
    rounds and the processes follow the count (decision_batches,
    decision_processes) unless --batches or --processes is given after it."""
    args.count = getattr(args, "count", None)
    if args.count is None:
        return
    args.count = errors.whole_above_zero("--count", args.count, errors.ELEMENT_COUNT, RunError)
    if getattr(args, "decision", False) and args.batches == DECISION["batches"]:
        args.batches = decision_batches(args.count)
    if getattr(args, "decision", False) and args.processes == DECISION["processes"]:
        args.processes = decision_processes(args.count)


def listed(exe, args):
    """list_cases of the run's filter and element count; the harness's
    refusal of a count it cannot take in one line naming --count."""
    try:
        return list_cases(exe, args.filter, count_flags(args))
    except RunError as e:
        refused = f"{COUNT_FLAG}={args.count}: "
        if args.count is not None and refused in str(e):
            raise RunError(f"--count {args.count}: {str(e).split(refused, 1)[1]}") from None
        raise


COUNT_FLAG = "--palbench_count"

# --- the decision at record sizes of your own (--bytes) ---------------------

SOURCE = Path(__file__).resolve().parents[2]
# The harness's checks of a record size, each a static assertion whose
# message starts so (micro/payloads.hpp): compiled alone, before anything is
# built, so that a size the harness cannot hold is refused in a second.
SIZE_ASSERTION = re.compile(r"static assertion failed[^\n]*?PALBENCH_MICRO_EXTRA_SIZES: ([^\n\"]+)")
# The one of them that only says the size is measured anyway.
AMONG_THE_NINE = "one of the nine"


def check_size(size, compiler):
    """Whether the harness measures a record size without being told (one of
    its own), or None where it takes it as an extra size; RunError in one
    line, with the harness's own reason, where it cannot hold it."""
    command = [compiler, "-std=c++20", "-fsyntax-only", "-x", "c++", f"-I{SOURCE}",
               f"-DPALBENCH_MICRO_EXTRA_SIZES={size}", str(SOURCE / "micro" / "payloads.hpp")]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    except OSError as e:
        raise RunError(f"--bytes {size}: cannot check it with {compiler}: {e.strerror or e} "
                       "(tools/install-deps build installs g++)") from None
    if done.returncode == 0:
        return None
    said = SIZE_ASSERTION.search(done.stderr)
    if said and AMONG_THE_NINE in said[1]:
        return size
    if said:
        raise RunError(f"--bytes {size}: {said[1].strip()}")
    raise RunError(f"--bytes {size}: {compiler} could not check it: {last_line(done.stderr)}")


def record_sizes(text):
    """The sizes of --bytes SIZE,SIZE,...: whole numbers of bytes above 0,
    in the order given, each once; RunError in one line for any other."""
    sizes = []
    for part in text.split(","):
        size = errors.whole_above_zero("--bytes", part, errors.RECORD_SIZE, RunError)
        if size not in sizes:
            sizes.append(size)
    return sizes


def build_folder(extras):
    """Where the palbench_micro of these extra sizes is built: the release
    preset's tree when there are none, else a tree of its own beside it."""
    if not extras:
        return SOURCE / "build" / "release"
    return SOURCE / "build" / ("release-bytes-" + "-".join(map(str, extras)))


def build_with(extras, err):
    """Configures (from the release preset) and builds palbench_micro with
    the extra record sizes in its own folder, the build's lines on err as
    they come; returns the executable. RunError in one line where either
    step fails."""
    folder = build_folder(extras)
    configure = ["cmake", "--preset", "release", "-DPALBENCH_MICRO=ON"]
    if extras:
        configure += ["-B", str(folder), "-DPALBENCH_BUILD_TESTS=OFF",
                      f"-DPALBENCH_MICRO_EXTRA_SIZES={';'.join(map(str, extras))}"]
    for what, command in (("configuring", configure),
                          ("building", ["cmake", "--build", str(folder), "--target", "palbench_micro"])):
        print(f"run: {what} palbench_micro in {folder}", file=err, flush=True)
        try:
            child = subprocess.Popen(command, cwd=SOURCE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        except OSError as e:
            raise RunError(f"cmake: cannot run it: {e.strerror or e} (tools/install-deps build installs it)") from None
        lines = []
        for line in child.stdout:
            lines.append(line.rstrip())
            print(f"  {line.rstrip()}", file=err, flush=True)
        if child.wait() != 0:
            said = [line for line in lines if "Error" in line or "error" in line] or lines
            raise RunError(f"{what} palbench_micro in {folder} failed: {said[-1].strip() if said else 'no message'}")
    return folder / "palbench_micro"


def decision_filter(sizes):
    """The decision's filter at these record sizes alone: the ratio family's
    names give the record size fourth (ratio/<op>/<order>/<bytes>...)."""
    return "^ratio/[^/]+/[^/]+/(" + "|".join(map(str, sizes)) + ")(/|$)"


def prepare_sizes(args, err):
    """Under --bytes: the sizes checked, then the build of the ones the
    harness lacks, and the run's executable and filter set to it."""
    if getattr(args, "bytes", None) is None:
        return
    if not getattr(args, "decision", False):
        raise RunError("--bytes goes with --decision: it runs the decision at those record sizes")
    if args.exe != str(DEFAULT_EXE):
        raise RunError(f"--bytes builds a palbench_micro of its own, so --exe {args.exe} would not be run")
    sizes = record_sizes(args.bytes)
    compiler = os.environ.get("CXX", "c++")
    ours = [size for size in sizes if check_size(size, compiler) is None]
    args.exe = str(build_with(ours, err))
    args.filter = decision_filter(sizes)


def executables(path):
    """The executables path names: each layout of a folder of builds
    (tools/results builds), or the one executable check_exe finds."""
    if Path(path).is_dir():
        return [Path(os.path.abspath(b.exe)) for b in builds.read(path)]
    return [check_exe(path)]


def check_exe(path):
    """The executable path names, found as the shell finds a command: a name
    with a slash from the current folder, a bare name on PATH. Absolute, so
    that the child runs that one."""
    given = str(path)
    if "/" not in given:
        found = shutil.which(given)
        if found is None:
            raise RunError(f"{given}: no such executable on PATH (./{given} names the one in this folder, as in "
                           "the shell)")
        given = found
    path = Path(os.path.abspath(given))
    if not path.is_file() or not os.access(path, os.X_OK):
        raise RunError(f"{path}: no such executable (configure and build it: cmake --preset release && "
                       "cmake --build --preset release)")
    return path


# The most processes (slots, for ab) a run takes: as many as the advice
# ever names (stats.MAX_PROCESSES), hours of a decision run.
MOST_PROCESSES = 200


def check_number(name, value, low=None, high=None, above=None, what="a number"):
    """RunError unless value is a finite number within [low, high] (and
    above `above`): NaN would pass every comparison, infinity every
    bound."""
    if value is None:
        return
    if not math.isfinite(value) or (low is not None and value < low) or (high is not None and value > high) or \
            (above is not None and value <= above):
        raise RunError(f"--{name.replace('_', '-')} {value:g}: {what}")


def check_counts(args):
    check_number("processes", args.processes, 1, MOST_PROCESSES, what=f"from 1 to {MOST_PROCESSES}")
    check_number("repetitions", args.repetitions, 1, what="must be at least 1")
    check_number("batches", args.batches, 1, what="must be at least 1")
    if args.cpu is not None and args.cpu not in os.sched_getaffinity(0):
        raise RunError(f"--cpu {args.cpu}: not one of the CPUs this process may run on "
                       f"({', '.join(map(str, sorted(os.sched_getaffinity(0))))})")


def add_common(parser, processes, repetitions=3, batches=None):
    parser.add_argument("--filter", default=".", metavar="RE", help="the cases to run (the harness's filter)")
    parser.add_argument("--processes", type=int, default=processes, metavar="K",
                        help=f"fresh processes (default {processes})")
    parser.add_argument("--seed", type=int, metavar="S", help="the seed of layouts and order (default: drawn)")
    parser.add_argument("--repetitions", type=int, default=repetitions, metavar="R",
                        help=f"repetitions (rounds) of each case in each process (default {repetitions})")
    parser.add_argument("--batches", type=int, default=batches, metavar="N",
                        help="exactly N batches in every repetition (default " +
                             (f"{batches})" if batches else "the harness's plan)"))
    parser.add_argument("--cpu", type=int, metavar="N", help="the CPU to pin to (default: the least busy allowed)")
    parser.add_argument("--huge-pages", action="store_true",
                        help=f"run every process with GLIBC_TUNABLES={HUGE_PAGES_TUNABLE}: its heap in transparent "
                             "huge pages, where the kernel allows them")
    parser.add_argument("--state", metavar="FOLDER",
                        help="the folder of the run's process reports while it runs (default: hidden beside its "
                             "output); a run that stops keeps it, for --resume")
    parser.add_argument("--resume", action="store_true",
                        help="continue the run kept in the state folder, stopped or failed: the same seed and plan, "
                             "only the processes it lacks run")


def add_arguments(parser):
    parser.add_argument("--out", required=True, metavar="FILE", help="the report to write")
    parser.add_argument("--exe", default=str(DEFAULT_EXE), metavar="PATH",
                        help="the palbench_micro to run (default: the release build's), or a folder of its builds in "
                             "several code layouts (tools/results builds), process i running layout i %% K")
    add_common(parser, 5)
    parser.add_argument("--decision", action=Preset, const=DECISION,
                        help="the decision run, for the report's table of which container is fastest: " +
                             " ".join(f"--{k} {v}" for k, v in DECISION.items()) + " (an option given after it "
                             "wins); with --count N, --batches as N takes to time some "
                             f"{DECISION_OPERATIONS:,} operations, at least {LEAST_DECISION_ROUNDS}, and below 2,283 "
                             "more --processes (27 at 256)")
    parser.add_argument("--life", action=Preset, const=LIFE,
                        help="the life run, for the same table's traversal, access, mixes and memory: " +
                             " ".join(f"--{k} {v}" for k, v in LIFE.items()) + " (an option given after it wins)")
    parser.add_argument("--bytes", metavar="SIZE,...",
                        help="with --decision: the decision at these record sizes alone; a size the harness does "
                             "not measure of itself is built into a palbench_micro of its own in "
                             "build/release-bytes-SIZE-..., from the release preset, before the run (one that "
                             "no record can be, 0, or one past 872 bytes, is refused first)")
    parser.add_argument("--count", metavar="N",
                        help="the ratio family at N elements a batch, not the harness's 2,283: a container that "
                             "cannot hold N, or whose batch would last far too long, is left out and says so")
    parser.add_argument("--target", type=float, default=2.0, metavar="PCT",
                        help="the 95 %% half-width the advice printed at the end aims at (default 2)")
    parser.add_argument("--budget", type=float, metavar="SECONDS",
                        help="take the processes run as a pilot, and run as many more as --target needs, with the "
                             "rounds it needs, within this many seconds in all")


def identity(args, **exes):
    """What makes a run's plan, for its state folder: every executable's
    path and bytes, and the options that choose the processes."""
    kept = {}
    for name, exe in exes.items():
        kept[name] = [str(e) for e in exe] if isinstance(exe, list) else str(exe)
        kept[f"{name}_sha256"] = digest(exe)
    return kept | {key: getattr(args, key) for key in PLAN_OPTIONS if hasattr(args, key)}


# The options that make a plan: what a resumed run must be given as its
# start was.
PLAN_OPTIONS = ("filter", "processes", "repetitions", "batches", "cpu", "huge_pages", "target", "budget", "chunk",
                "threshold", "count", "bytes")


def open_state(args, command, folder, **exes):
    """The run's State, new or resumed (--resume), before any process runs."""
    seed = args.seed
    if seed is None and not args.resume:
        seed = random.SystemRandom().randrange(1 << 32)
    state = runstate.State.open(args.state or folder, command, identity(args, **exes), seed, args.resume)
    if state.restored:
        print(f"{command}: resuming the run of seed {state.seed} in {state.folder}: {state.restored} processes done",
              file=sys.stderr, flush=True)
    return state


def run(args, err=sys.stderr):
    check_counts(args)
    check_count(args)
    prepare_sizes(args, err)
    check_number("budget", args.budget, above=0, what="a budget is a finite number of seconds above 0")
    check_number("target", args.target, above=0, high=100, what="a target is a half-width in per cent, above 0 "
                                                                "and at most 100")
    exes = executables(args.exe)
    out = output.target(args.out, exes)  # refused before the run, not after it
    state = open_state(args, "run", runstate.default_folder(out), exe=exes if len(exes) > 1 else exes[0])
    with state.running():
        report, processes, seed = measure(args, exes, state, err)
        reader.write_report(report, out)
    seconds = sum(p.seconds for p in processes)
    print(f"run: wrote {args.out}: {len(processes)} processes in {seconds:.0f} s (seed {seed})", file=err)
    from . import stats
    measured, spent = reader.warned(reader.run_of(report, args.out)), costs(processes)
    advice = advise(measured, spent, args.target)
    if advice:
        k, n, need = advice
        print(f"run: the run is sound and its report whole; for 95 % intervals within ±{args.target:g} % in "
              f"{100 * ADVISED_SHARE:.0f} % of these cases: --processes {k} --repetitions {n} (about {need:.0f} s)",
              file=err)
    elif len(processes) >= 2 and (bought := outlook(measured, spent, args.target, args.repetitions,
                                                   (len(processes), 2 * len(processes), MOST_ADVISED))):
        (now, width, _), later = bought[0], bought[1:]
        said = " and ".join(f"±{w:.1f} % with {k} ({100 * share:.0f} % of the cases within ±{args.target:g} %)"
                            for k, w, share in later)
        enough = next((k for k, _, share in outlook(measured, spent, args.target, args.repetitions,
                                                    range(stats.MIN_PROCESSES, MOST_ADVISED + 1))
                       if share >= ADVISED_SHARE), None)
        what = (f"--processes {enough} would bring {100 * ADVISED_SHARE:.0f} % of them within ±{args.target:g} %"
                if enough else
                f"no run of up to {MOST_ADVISED} processes brings {100 * ADVISED_SHARE:.0f} % of them within "
                f"±{args.target:g} %: " + _why_not(measured))
        print(f"run: the run is sound and its report whole. The median case's 95 % interval is ±{width:.1f} % with "
              f"{now} processes of {args.repetitions} rounds; it would be {said}; {what}", file=err)
    else:
        print("run: the run is sound and its report whole", file=err)
    return 0


def _why_not(run):
    """Why no count of processes narrows the run's intervals enough: its
    processes differ too much, or, over builds in several code layouts, its
    layouts do, which only more layouts average away."""
    layouts = len(set(reader.process_layouts(run.context).values()))
    if layouts:
        return (f"the {layouts} code layouts it ran differ more than that, and more processes only run them again "
                "(tools/results builds --layouts K makes more)")
    return "this host's processes differ more than that"


def measure(args, exes, state, err):
    """Runs the processes of the run (a pilot and, with --budget, what its
    advice adds), process i on exes[i % len(exes)]; returns (the report,
    the Processes, the seed)."""
    seed, build, layouts_of = state.seed, state.identity["exe_sha256"], digests(exes)
    rng = random.Random(seed)
    cases = listed(exes[0], args)
    processes = [Process(i, exes[i % len(exes)], layout, cases)
                 for i, layout in enumerate(layouts(rng, args.processes))]
    order = list(range(len(processes)))
    rng.shuffle(order)
    extra_env = environment(args.huge_pages)
    began = time.monotonic() - state.restored_seconds
    cpu, start = begin(state, args.cpu)
    end = run_all([processes[i] for i in order], harness_args(args), cpu, state, err, None, extra_env)

    def more_processes():
        """(processes, rounds) the pilot's advice adds within the budget."""
        advice = advise(reader.run_of(reader.report_of(processes, build, seed, cpu, start, end, order,
                                                       digests=layouts_of), args.out),
                        costs(processes), args.target)
        if args.budget is None or not advice or advice[0] <= len(processes):
            return 0, 0, 0.0
        k, n, need = advice
        spent = sum(p.seconds for p in processes)
        return min(k - len(processes), int(max(0.0, args.budget - spent) // (need / k))), n, need / k

    # (processes, rounds, seconds per process) of the later stage.
    more, n, per_process = state.decide("later", more_processes)
    if more > 0:
        # The first processes were the pilot: as many more as the advice
        # needs, with its rounds, as far as the budget reaches.
        print(f"run: {more} more processes of {n} rounds for ±{args.target:g} % "
              f"(about {more * per_process:.0f} s of the {args.budget:g} s budget)", file=err, flush=True)
        extra = [Process(i, exes[i % len(exes)], layout, cases)
                 for i, layout in enumerate(layouts(rng, more), start=len(processes))]
        rounds = dict(vars(args), repetitions=n)
        end = run_all(extra, harness_args(argparse.Namespace(**rounds)), cpu, state, err,
                      began + args.budget - per_process, extra_env)
        order += [p.index for p in extra]
        processes += extra
    report = reader.report_of(processes, build, seed, cpu, start, end, order, extra_env, layouts_of)
    if state.restored:
        report["context"][reader.RUN_KEY]["resumed_processes"] = state.restored
    return report, processes, seed

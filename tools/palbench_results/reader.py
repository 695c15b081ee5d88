"""The owner of palbench_micro's JSON report format: its one reader, the
writer of the reports tools/results makes of several processes, the
format's version and the keys a run adds (counts_report.py owns the counts
reports of `tools/results counts`, and inputs.load reads either).

A report is what --benchmark_out=FILE --benchmark_out_format=json writes: a
context, and a row per repetition ("iteration") and per aggregate (mean,
median, stddev, cv) of every case. Rows are grouped by case; every counter of
a case (ns_per_op, the ratio family's <container>_ns_per_op and
<container>_over_pal, the cost counters) becomes a Metric holding the
repetitions' values where the report has them and Google Benchmark's
aggregates where it has those.

The harness writes the format's version into the context (FORMAT_KEY). A
report without one is of the layouts before it (the committed
docs/results/*.json), read by the vocabulary keys it has or the fallback
below; one of a later version than FORMAT_VERSION is refused, since what
it means may have changed. From version 2 a report names the word size the
harness was built for (WORD_BITS_KEY; the last reports of version 1 have it
too); a report without it is a 64-bit build's, the only word size the
harness was built for until then.

Input that cannot be read raises ReadError, whose text is one line saying
why.
"""

import json
import math
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path, PurePath

from . import output
from .errors import ReadError

# The report format's version, a whole number as text (micro/vocabulary.hpp
# writes it): raised whenever a report of the new form would be misread by
# these tools.
FORMAT_KEY = "palbench_micro_format"
FORMAT_VERSION = 3
# A pointer's bits in the harness's build, "32" or "64": the lists' nodes and
# the containers' objects are of that size, so runs of two word sizes are
# two builds, and a page gives each its own decision.
WORD_BITS_KEY = "palbench_micro_word_bits"
WORD_SIZES = (32, 64)
# What a report made before WORD_BITS_KEY was built for.
WORD_BITS_BEFORE_KEY = 64
# Each container's and floor's role, from format 2 on: {name: {"role": word,
# and for a floor "layout": the container whose layout it is the floor of}}.
ROLES_KEY = "palbench_micro_roles"
ROLES_VERSION = 2
# The role words (micro/containers.hpp's Role, and a floor): one of the
# containers the console program palbench times, another a user can adopt,
# a reference layout of the harness's own that no one adopts, a floor.
CONSOLE, ADOPTABLE, REFERENCE, FLOOR = "console", "adoptable", "reference", "floor"
CONTAINERS_KEY = "palbench_micro_containers"
FLOORS_KEY = "palbench_micro_floors"
# Which containers each floor bounds: "floor:container,container;floor:;..."
FLOOR_BOUNDS_KEY = "palbench_micro_floor_bounds"
# The harness's vocabulary (micro/vocabulary.hpp), each a JSON text: the
# families' name patterns and what fills them, their counters, and the PAL's
# node layout. Read in one place, vocabulary_of.
FAMILIES_KEY = "palbench_micro_families"
COUNTERS_KEY = "palbench_micro_counters"
LAYOUT_KEY = "palbench_micro_layout"
# What tools/results run adds to a report of several processes: each
# repetition's process, the run's own record (seed, CPU, the host at its
# start and end, its order) and one record per process (its layout, time,
# date and load, and its executable's digest, PROCESS_DIGEST_KEY: a run
# over a folder of builds in several code layouts runs several).
PROCESS_KEY = "palbench_process"
RUN_KEY = "palbench_run"
PROCESSES_KEY = "palbench_processes"
PROCESS_DIGEST_KEY = "executable_sha256"
MACHINE_FIELDS = ("host_name", "cpu_model", "cpu_family_model", "num_cpus", "kernel", "mhz_per_cpu")
EXECUTABLE_DIGEST_KEY = "palbench_executable_sha256"
POOLED_KEY = "palbench_pooled"
TIME_SCALE_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
# A context entry shown (in a chart's caption, a page, a line) is cut to
# this many characters: what names a machine or a build is far shorter, and
# a longer one would only slow the drawing down.
SHOWN_CHARS = 120
# Aggregates that stand for a case's time: the others (stddev, cv) may be 0.
CENTRAL_AGGREGATES = ("mean", "median")


class NotAReport(ReadError):
    """Valid JSON, but not the kind of report asked for."""


KINDS = {"ratio": "ratio"}  # every other family is read as a batch: one container, one time


@dataclass(frozen=True)
class Vocabulary:
    """What the harness calls things, as a report's context publishes it:
    the patterns its case names follow (kind, compiled, the element count of
    a name that does not give one), the counters a case's time and its
    operations per batch are in, the ratio entries' counter patterns (over
    "{entry}", and "{moved}" for the entry's counter of what it moves), the
    PAL's name, and its node layout."""

    patterns: tuple
    time: str
    ops: str
    entry_time: str
    entry_over_pal: str
    pal: str
    arena_bytes: int
    link_bytes: int
    cache_line_bytes: int
    nodes: dict = None  # record bytes -> node bytes, where published
    capacities: dict = None  # record bytes -> the PAL's capacity, where published
    entry_capacity: str = None  # the ratio family's counters of an entry out of the running, where published
    entry_projected: str = None
    entry_moved: str = None
    moved: dict = None  # entry -> its counter of what a batch moves, where published
    count: int = None  # the element count of the batch family and of the ratio family's plain names

    def parse(self, name):
        """(kind, fields) of a case name without its /manual_time, or None;
        fields["n"] is its element count where its family has one."""
        for kind, pattern, count in self.patterns:
            m = pattern.match(name)
            if m:
                fields = {k: v for k, v in m.groupdict().items() if v is not None}
                fields["bytes"] = int(fields["bytes"])
                if "n" in fields:
                    fields["n"] = int(fields["n"])
                elif count is not None:
                    fields["n"] = count
                return kind, fields
        return None

    def node_bytes(self, size):
        if self.nodes is not None and size in self.nodes:
            return self.nodes[size]
        return fallback_node_bytes(size)

    def entry_key(self, pattern, entry):
        return pattern.replace("{entry}", entry).replace("{moved}", (self.moved or {}).get(entry, ""))

    def entry_of(self, key, pattern):
        """The entry whose counter of that pattern key is, or None."""
        head, _, tail = pattern.partition("{entry}")
        if key.startswith(head) and key.endswith(tail) and len(key) > len(head) + len(tail):
            return key[len(head):len(key) - len(tail)]
        return None

    def is_time(self, key):
        """Whether a row's figure is a time or a ratio of times, which must
        be positive to mean anything."""
        return key in (self.time, "real_time") or any(
            self.entry_of(key, p) is not None for p in (self.entry_time, self.entry_over_pal, self.entry_projected)
            if p is not None)


def _pattern(template, fields):
    """A compiled name pattern: template's {field}s become groups matching
    the field's values ({n} a whole number)."""
    out, at = "^", 0
    for m in re.finditer(r"\{([a-z_]+)\}", template):
        out += re.escape(template[at:m.start()])
        field = m.group(1)
        if field == "n":
            out += r"(?P<n>\d+)"
        else:
            values = fields.get(field)
            if not isinstance(values, list) or not values:
                raise ReadError(f"{FAMILIES_KEY}: {template!r} has {{{field}}} and no values for it")
            alternatives = "|".join(re.escape(str(v)) for v in sorted(map(str, values), key=len, reverse=True))
            out += f"(?P<{field}>{alternatives})"
        at = m.end()
    return re.compile(out + re.escape(template[at:]) + "$")


def _published(context):
    """The Vocabulary a context publishes; ReadError on one that is not of
    the harness's form."""
    try:
        families, counters, layout = (json.loads(context[k]) for k in (FAMILIES_KEY, COUNTERS_KEY, LAYOUT_KEY))
        patterns = []
        for family, fields in families.items():
            fields = dict(fields)
            if "floor" in fields:
                fields["container"] = list(fields["container"]) + list(fields["floor"])
            # A vocabulary from before the count axis gives no count: its
            # batches and rounds were all of FALLBACK_COUNT operations.
            kind = KINDS.get(family, "batch")
            count = fields.get("count", FALLBACK_COUNT if family in ("batch", "ratio") else None)
            patterns.append((kind, _pattern(fields["name"], fields), None if count is None else int(count)))
            if "count_name" in fields:
                patterns.append((kind, _pattern(fields["count_name"], fields), None))
        return Vocabulary(patterns=tuple(patterns), time=counters["time"], ops=counters["ops"],
                          entry_time=counters["entry_time"], entry_over_pal=counters["entry_over_pal"],
                          pal=families["batch"]["container"][0], arena_bytes=int(layout["arena_bytes"]),
                          link_bytes=int(layout["link_bytes"]), cache_line_bytes=int(layout["cache_line_bytes"]),
                          nodes={int(k): int(v) for k, v in layout["node_bytes"].items()},
                          capacities={int(k): int(v) for k, v in layout["capacity"].items()},
                          entry_capacity=counters.get("entry_capacity"), entry_projected=counters.get("entry_projected"),
                          entry_moved=counters.get("entry_moved"), moved=dict(counters.get("moved", {})),
                          count=int(families["batch"].get("count", FALLBACK_COUNT)))
    except (TypeError, ValueError, KeyError, IndexError, AttributeError) as e:
        raise ReadError(f"the harness's vocabulary ({FAMILIES_KEY}, {COUNTERS_KEY}, {LAYOUT_KEY}) is not of "
                        f"its form: {type(e).__name__} {e}") from None


def format_version(context):
    """The format version a report's context gives: 0 where it gives none
    (a report made before the harness wrote one); ReadError for one that is
    not a whole number, or is newer than these tools read."""
    value = context.get(FORMAT_KEY) if isinstance(context, dict) else None
    if value is None:
        return 0
    if isinstance(value, str) and re.fullmatch(r"[0-9]{1,9}", value):
        version = int(value)
    elif isinstance(value, int) and not isinstance(value, bool) and value >= 0:
        version = value
    else:
        raise ReadError(f"{FORMAT_KEY} {value!r} is not a format version (a whole number)")
    if version > FORMAT_VERSION:
        raise ReadError(f"a report of format {version}, newer than these tools read (up to {FORMAT_VERSION}): "
                        "read it with the tools of the tree that built its harness")
    return version


def word_bits(context):
    """The word size, in bits, of the build that wrote a report: its
    WORD_BITS_KEY, or WORD_BITS_BEFORE_KEY for a report of version 0 or 1
    without it; ReadError for a value that is no word size of WORD_SIZES,
    or a report of version 2 on without one."""
    value = context.get(WORD_BITS_KEY)
    if value is None and format_version(context) < 2:
        return WORD_BITS_BEFORE_KEY
    if not isinstance(value, str) or value not in {str(b) for b in WORD_SIZES}:
        raise ReadError(f"{WORD_BITS_KEY} {value!r} is not a word size the harness is built for "
                        f"({', '.join(map(str, WORD_SIZES))})")
    return int(value)


def vocabulary_of(context):
    """The vocabulary of a report's context: the one it publishes (every
    versioned report does), or, for a report made before the harness
    published one, the fallback below."""
    if format_version(context) >= 1 or isinstance(context, dict) and all(
            isinstance(context.get(k), str) for k in (FAMILIES_KEY, COUNTERS_KEY, LAYOUT_KEY)):
        return _published(context)
    return FALLBACK


# ---------------------------------------------------------------------------
# FALLBACK, for reports made before the harness published its vocabulary
# (the committed docs/results/*.json and tools/testdata): the harness's
# names, counters and node layout as they stood then. The one place the tools
# repeat them; a report that publishes its own never reads these.
def fallback_node_bytes(size):
    return (size + 3) // 4 * 4 + 4  # the record rounded up to 4 bytes, then a 4-byte link


# Every case then ran 2,283 operations a batch.
FALLBACK_COUNT = 2283
FALLBACK = Vocabulary(
    patterns=(
        ("ratio", re.compile(r"^ratio/(?P<op>[a-z]+)/(?P<order>[a-z]+)/(?P<bytes>\d+)$"), FALLBACK_COUNT),
        ("batch", re.compile(r"^(?P<op>[a-z]+)/(?P<order>[a-z]+)/(?P<container>[a-z0-9_]+)/(?P<bytes>\d+)$"),
         FALLBACK_COUNT),
    ),
    time="ns_per_op", ops="ops_per_batch", entry_time="{entry}_ns_per_op", entry_over_pal="{entry}_over_pal",
    pal="pal", arena_bytes=2_000_000, link_bytes=4, cache_line_bytes=64, count=FALLBACK_COUNT)
# The roles of the containers and floors of that time, and which containers
# each floor bounded, for the reports that did not say.
FALLBACK_ROLES = {
    "pal": {"role": CONSOLE}, "vector": {"role": CONSOLE}, "list": {"role": CONSOLE},
    "index_vector": {"role": REFERENCE}, "index_devector": {"role": REFERENCE},
    "floor_links": {"role": FLOOR, "layout": "pal"}, "floor_links_oneway": {"role": FLOOR, "layout": "pal"},
    "floor_memmove": {"role": FLOOR, "layout": "vector"},
}
FALLBACK_BOUNDS = {"floor_links": ["pal"], "floor_links_oneway": [], "floor_memmove": ["static_vector"]}
# End of the fallback.
# ---------------------------------------------------------------------------


@dataclass
class Metric:
    """One counter of one case: its repetitions and/or its aggregates, and
    the process that measured each repetition where the report says
    (processes is then as long as samples); where the processes ran
    builds in several code layouts, the layout (its executable's digest)
    of each repetition's process too (layouts as long as samples; empty for
    a report of one build)."""

    samples: list = field(default_factory=list)
    aggregates: dict = field(default_factory=dict)
    processes: list = field(default_factory=list)
    layouts: list = field(default_factory=list)

    @property
    def repetitions(self):
        if self.samples:
            return len(self.samples)
        return int(self.aggregates.get("repetitions", 1))

    def median(self):
        if self.samples:
            from . import stats
            return stats.median(self.samples)
        return self.aggregates.get("median", self.aggregates.get("mean"))

    def cv(self):
        """The coefficient of variation across repetitions, or None for one."""
        if len(self.samples) >= 2:
            from . import stats
            return stats.cv(self.samples)
        return self.aggregates.get("cv")

    def stddev(self):
        if len(self.samples) >= 2:
            from . import stats
            return stats.stddev(self.samples)
        return self.aggregates.get("stddev")


@dataclass
class Case:
    name: str
    kind: str  # "batch" or "ratio"
    op: str
    order: str
    bytes: int
    container: str = None  # None for the ratio family, which holds them all
    n: int = None  # the element count of a batch, where its family has one
    metrics: dict = field(default_factory=dict)
    iterations: list = field(default_factory=list)  # the batches each repetition ran, as the report says
    vocabulary: Vocabulary = field(default=None, repr=False, compare=False)  # the report's; None: the fallback

    def __post_init__(self):
        if self.vocabulary is None:
            self.vocabulary = FALLBACK

    def metric(self, name):
        return self.metrics.get(name)

    def at_batch_count(self):
        """Whether the case runs as many operations a batch as the single
        cases do (its name then gives no count)."""
        return self.n == self.vocabulary.count

    def time_key(self, entry=None):
        """The counter of the case's time per operation, or in the ratio
        family that of entry's."""
        v = self.vocabulary
        return v.time if entry is None else v.entry_key(v.entry_time, entry)

    def over_pal_key(self, entry):
        """The ratio family's counter of entry's time over the PAL's."""
        return self.vocabulary.entry_key(self.vocabulary.entry_over_pal, entry)

    def time(self, entry=None):
        """The Metric of the time per operation (of entry's, in the ratio family), or None."""
        return self.metrics.get(self.time_key(entry))

    def over_pal(self, entry):
        return self.metrics.get(self.over_pal_key(entry))

    def ops_metric(self):
        return self.metrics.get(self.vocabulary.ops)

    def ns_per_op(self):
        m = self.time()
        return m.median() if m else None

    def ratio_containers(self):
        """The ratio family's containers, in the report's order of counters."""
        v = self.vocabulary
        return [e for e in (v.entry_of(k, v.entry_over_pal) for k in self.metrics) if e is not None]

    def time_entries(self):
        """The ratio family's entries that have a time, in the report's order of counters."""
        v = self.vocabulary
        return [e for e in (v.entry_of(k, v.entry_time) for k in self.metrics) if e is not None]

    def out_of_running(self):
        """{entry: (why, value)} of the ratio family's entries that some
        process left out of its rounds at this count: ("capacity", the most
        it holds) or ("budget", the median ns per operation its batch
        projects in the processes that left it out: those with its
        projection and no time). An entry out in one process and timed in
        another is out: its times are of some processes only."""
        v, out = self.vocabulary, {}
        for key, metric in self.metrics.items():
            entry = v.entry_of(key, v.entry_capacity) if v.entry_capacity else None
            if entry is not None and metric.median() is not None:
                out[entry] = ("capacity", metric.median())
        for key, metric in self.metrics.items():
            entry = v.entry_of(key, v.entry_projected) if v.entry_projected else None
            if entry is None or entry in out:
                continue
            timed = self.time(entry)
            timed = timed.processes if timed is not None and len(timed.processes) == len(timed.samples) else []
            left = [value for value, process in zip(metric.samples, metric.processes or [None] * len(metric.samples))
                    if process not in timed] if timed or self.time(entry) is None else []
            if left:
                out[entry] = ("budget", Metric(samples=left).median())
        return out

    def projection(self, entry):
        """The Metric of the ns per operation entry's batch projected, in
        the processes that probed it, or None."""
        v = self.vocabulary
        return self.metrics.get(v.entry_key(v.entry_projected, entry)) if v.entry_projected else None

    def moved(self, entry):
        """The Metric of what entry's batch moves, in its own counter's unit
        (Vocabulary.moved), or None."""
        v = self.vocabulary
        return self.metrics.get(v.entry_key(v.entry_moved, entry)) if v.entry_moved and v.moved else None


@dataclass
class Run:
    path: Path
    context: dict
    cases: dict  # name -> Case, in the report's order
    containers: list  # PAL first
    floors: list
    warnings: list = field(default_factory=list)  # what was left out of the report, one line each
    sources: list = None  # the reports pooled into this one, where there were several
    vocabulary: Vocabulary = None  # what the report's context publishes, or the fallback
    word_bits: int = None  # the build's word size, from the context

    def __post_init__(self):
        if self.vocabulary is None:
            self.vocabulary = vocabulary_of(self.context)
        if self.word_bits is None:
            self.word_bits = word_bits(self.context)

    @property
    def pal(self):
        return self.containers[0] if self.containers else None

    def shown(self, key, default="?"):
        """A context entry as text to show, at most SHOWN_CHARS long."""
        value = self.context.get(key)
        if value is None or value == "":
            return default
        text = " ".join(str(value).split())
        return text if len(text) <= SHOWN_CHARS else text[:SHOWN_CHARS - 1] + "…"

    def machine(self):
        """The machine as the report's context names it, in one line."""
        c = self.context
        parts = [self.shown("cpu_model", "CPU not named")]
        if c.get("cpu_family_model"):
            parts[0] += f" ({self.shown('cpu_family_model')})"
        if c.get("num_cpus"):
            parts.append(f"{self.shown('num_cpus')} CPUs at {self.shown('mhz_per_cpu')} MHz")
        if c.get("host_name"):
            parts.append(f"host {self.shown('host_name')}")
        return ", ".join(parts)

    def machine_key(self):
        """What makes two reports one machine's: the host, its processor, its
        kernel, its caches and its clock, as (field, value) pairs; a field
        the report does not give is None."""
        c = self.context
        caches = c.get("caches") if isinstance(c.get("caches"), list) else []
        caches = tuple(tuple(sorted((k, v) for k, v in cache.items() if isinstance(v, (str, int))))
                       for cache in caches if isinstance(cache, dict))
        return tuple((k, c.get(k)) for k in MACHINE_FIELDS) + (("caches", caches or None),)

    def build(self):
        c = self.context
        parts = [f"palbench_micro {self.shown('palbench_micro_build')}, {self.word_bits}-bit"]
        if c.get("compiler_version"):
            parts.append(f"GCC {self.shown('compiler_version')}")
        if c.get("boost"):
            parts.append(f"Boost {self.shown('boost')}")
        parts.append(f"Google Benchmark {self.shown('library_build_type')} library")
        return ", ".join(parts)

    def build_key(self):
        """What makes two reports one build's: the executable's digest where
        the report has it (tools/results run records it), else its kind, its
        toolchain and its file's name, however the path to it was written."""
        c = self.context
        if c.get(EXECUTABLE_DIGEST_KEY):
            return (c[EXECUTABLE_DIGEST_KEY],)
        executable = c.get("executable")
        name = PurePath(executable).name if isinstance(executable, str) else executable
        return tuple(c.get(k) for k in ("palbench_micro_build", "compiler_version", "boost",
                                        "library_build_type")) + (name, self.word_bits)

    def short_name(self):
        if self.sources:
            return " + ".join(Path(p).name for p in self.sources)
        return self.path.name

    @property
    def roles(self):
        """The Roles of this report alone."""
        return roles([self])

    @property
    def run_record(self):
        """What tools/results run recorded of the run as a whole; {} for a
        report it did not make."""
        record = self.context.get(RUN_KEY)
        return record if isinstance(record, dict) else {}

    @property
    def process_records(self):
        """tools/results run's record of each process, or None for a report
        it did not make."""
        records = self.context.get(PROCESSES_KEY)
        return records if isinstance(records, list) else None

    def host_at(self, when):
        """(load average over the last minute, the other CPUs' mean busy
        share) of the host at the run's "start" or "end" (HOST_TIMES), as
        tools/results run recorded it; None for what the report does not say."""
        state = self.run_record.get(when)
        state = state if isinstance(state, dict) else {}
        load, share = state.get("load_avg"), state.get("other_cpus_busy_mean")
        load = load[0] if isinstance(load, list) and load and _number(load[0]) else None
        return load, (share if _number(share) else None)

    @property
    def floor_bounds(self):
        """{floor: [containers it bounds]} as the context says; {} without the key."""
        try:
            return floor_bounds(self.context)
        except ReadError as e:
            raise ReadError(f"{self.path}: {e}") from None


# When tools/results run records the host: at the run's start and its end.
HOST_TIMES = ("start", "end")


def host_record(load_avg, cpu_busy, others_busy_mean):
    """The host's state at one of HOST_TIMES, as a run records it: the load
    averages, each CPU's busy share {cpu: share} and the mean share of the
    CPUs other than the pinned one (None where there are none)."""
    return {"load_avg": list(load_avg), "cpu_busy": {str(c): f for c, f in sorted(cpu_busy.items())},
            "other_cpus_busy_mean": others_busy_mean}


def report_of(processes, digest, seed, cpu, start_state, end_state, order=None, extra_env=None, digests=None):
    """One report of every process run (tools/results run's Process: index,
    label, exe, cases, layout, seconds, the harness's context and its rows):
    the context of the process that ran first (order[0]; without an order,
    the first of processes), so that the report's date and load are the
    run's start, with the executable's digest, the run's record and every
    process's (with its executable's digest, from digests {exe: SHA-256},
    where given), and every repetition."""
    first = processes[0] if order is None else next(p for p in processes if p.index == order[0])
    context = dict(first.context)
    context[EXECUTABLE_DIGEST_KEY] = digest
    context[RUN_KEY] = {"seed": seed, "cpu": cpu, HOST_TIMES[0]: start_state, HOST_TIMES[1]: end_state,
                        "environment": dict(extra_env or {}),
                        "seconds": round(sum(p.seconds for p in processes), 1)}
    if order is not None:
        context[RUN_KEY]["order"] = order
    context[PROCESSES_KEY] = [{"process": p.index, "label": p.label, "executable": str(p.exe), "cases": len(p.cases),
                               "heap_offset": p.layout.heap_offset, "environment_pad": p.layout.pad,
                               "seconds": round(p.seconds, 2), "date": p.context.get("date"),
                               "load_avg": p.context.get("load_avg")}
                              | ({PROCESS_DIGEST_KEY: digests[str(p.exe)]} if digests else {}) for p in processes]
    rows = [row for p in sorted(processes, key=lambda p: p.index) for row in p.rows]
    return {"context": context, "benchmarks": rows}


def write_report(report, path):
    """Writes a report whole or not at all, as every writer of the tools does."""
    output.write_text(path, json.dumps(report, indent=1) + "\n")


def parse_case_name(name, vocabulary=None):
    """(kind, fields) of a harness case name without its /manual_time, or
    None: by the vocabulary of its report (the fallback's where none is
    given, as for the names a counts report keys its cases by)."""
    return (vocabulary or FALLBACK).parse(name)


def ops_per_batch(cases, keep=lambda case: True):
    """The operations in one batch of the batch cases kept, when they all
    publish the same (the ops_per_batch counter); None otherwise."""
    values = {c.ops_metric().median() for c in cases.values()
              if c.kind == "batch" and c.ops_metric() is not None and keep(c)}
    return int(values.pop()) if len(values) == 1 else None


def case_name(run_name):
    return run_name.removesuffix("/manual_time")


def load_json(path):
    """The JSON value of a file; ReadError, in one line, when it holds none."""
    path = Path(path)
    try:
        text = path.read_text()
    except OSError as e:
        raise ReadError(f"{path}: cannot read it: {e.strerror or e}") from None
    except UnicodeDecodeError:
        raise ReadError(f"{path}: not text, so not a JSON report") from None
    if not text.strip():
        raise ReadError(f"{path}: empty file, not a JSON report (a run that could not write its report?)")
    try:
        return json.loads(text)
    except json.JSONDecodeError as e:
        raise ReadError(f"{path}: not valid JSON: {e.msg} at line {e.lineno} column {e.colno}") from None
    except ValueError:  # Python reads no integer of more digits than this
        raise ReadError(f"{path}: holds a number of more than {sys.get_int_max_str_digits():,} digits, so not a "
                        "report") from None
    except RecursionError:
        raise ReadError(f"{path}: nested too deep to be a report") from None


# The largest magnitude of a figure the tools read: far past any a run
# measures, and small enough that their sums and squares of figures stay
# finite (1e308 is the largest a double holds).
LARGEST = 1e100


def _number(value):
    """A number the tools can compute with: finite, within ±LARGEST, not a bool."""
    return isinstance(value, (int, float)) and not isinstance(value, bool) and -LARGEST < value < LARGEST


def _names_in_order(values):
    seen = []
    for v in values:
        if v not in seen:
            seen.append(v)
    return seen


def _non_finite(value):
    return isinstance(value, float) and not math.isfinite(value)


def read_report(path):
    """The Run of a palbench_micro JSON report, its warnings printed;
    ReadError when it is none."""
    return warned(run_of(load_json(path), Path(path)))


def warned(run):
    """run, once its warnings are printed: a report read again (a pilot's,
    then the whole run's) says what it left out once, at the end."""
    for line in run.warnings:
        print(f"warning: {line}", file=sys.stderr)
    return run


def run_of(data, path):
    """The Run of a parsed report that was read from (or is to be written
    to) path; ReadError when it is none or holds no case of the harness's.
    Rows left out (the harness's errors, repetitions with a figure that is
    NaN, infinite, not a number or beyond ±LARGEST, names not of the
    harness's) are counted in Run.warnings, for the caller to print
    (warned)."""
    path = Path(path)
    if not isinstance(data, dict) or not isinstance(data.get("benchmarks"), list):
        what = "a counts report" if isinstance(data, dict) and "cases" in data else "no \"benchmarks\" list"
        raise NotAReport(f"{path}: not a palbench_micro report ({what})")
    context = data.get("context") if isinstance(data.get("context"), dict) else {}
    try:
        vocabulary = vocabulary_of(context)
        bits = word_bits(context)
        published_roles(context)
    except ReadError as e:
        raise ReadError(f"{path}: {e}") from None
    cases = {}
    left_out = {"rows the harness marked as failed": 0, "repetitions with a NaN or infinite figure": 0,
                "repetitions with a figure that is not a number": 0,
                f"repetitions with a figure beyond ±{LARGEST:g}": 0, "rows whose names are not the harness's": 0}
    failed, non_finite, not_number, beyond, foreign = left_out
    for index, row in enumerate(data["benchmarks"]):
        if not isinstance(row, dict) or not isinstance(row.get("run_name", row.get("name")), str):
            raise ReadError(f"{path}: benchmark row {index} has no name")
        if row.get("error_occurred"):
            left_out[failed] += 1
            continue
        name = case_name(row.get("run_name", row.get("name")))
        parsed = vocabulary.parse(name)
        if parsed is None:
            left_out[foreign] += 1
            continue
        run_type = row.get("run_type", "iteration")
        central = run_type == "iteration" or row.get("aggregate_name") in CENTRAL_AGGREGATES
        if central:
            # A spread may be NaN (the cv of a counter that is always 0); a
            # repetition, or the mean or median standing for them, may not.
            if any(_non_finite(v) for v in row.values()):
                left_out[non_finite] += 1
                continue
            figures = [v for k, v in row.items() if vocabulary.is_time(k)]
            if any(not isinstance(v, (int, float)) or isinstance(v, bool) for v in figures):
                left_out[not_number] += 1  # text, null, a list: what no harness writes
                continue
            if any(not _number(v) for v in figures):
                left_out[beyond] += 1
                continue
            for k, v in row.items():
                if vocabulary.is_time(k) and _number(v) and v <= 0:
                    raise ReadError(f"{path}: benchmark row {index} ({name}): {k} is {v:g}, and a time is "
                                    "more than 0")
        kind, fields = parsed
        case = cases.get(name)
        if case is None:
            if not central:
                continue  # the spread of repetitions all left out
            case = cases[name] = Case(name=name, kind=kind, **fields, vocabulary=vocabulary)
        values = {k: v for k, v in row.items() if _number(v) and k not in (
            "family_index", "per_family_instance_index", "repetitions", "repetition_index", "threads",
            "iterations", "real_time", "cpu_time", PROCESS_KEY)}
        if _number(row.get("real_time")):
            # A cv row's times are fractions, not times.
            scale = 1.0 if row.get("aggregate_unit") == "percentage" else TIME_SCALE_US.get(row.get("time_unit"), 1e-3)
            values["batch_us"] = row["real_time"] * scale
        if run_type == "iteration":
            process = row.get(PROCESS_KEY)
            if process is not None and (not isinstance(process, int) or isinstance(process, bool)):
                raise ReadError(f"{path}: benchmark row {index} ({name}): {PROCESS_KEY} {process!r} is not a number")
            case.iterations.append(row.get("iterations"))
            for k, v in values.items():
                m = case.metrics.setdefault(k, Metric())
                m.samples.append(float(v))
                m.processes.append(process)
        elif run_type == "aggregate":
            stat = row.get("aggregate_name")
            if not isinstance(stat, str):
                raise ReadError(f"{path}: aggregate row {index} ({name}) has no aggregate_name")
            for k, v in values.items():
                m = case.metrics.setdefault(k, Metric())
                m.aggregates[stat] = float(v)
                if _number(row.get("repetitions")):
                    m.aggregates["repetitions"] = int(row["repetitions"])
    dropped = ", ".join(f"{n} {what}" for what, n in left_out.items() if n)
    if not cases:
        raise ReadError(f"{path}: no case of palbench_micro's to read" + (f" (left out: {dropped})" if dropped else
                                                                           f" ({len(data['benchmarks'])} rows)"))
    containers, floors = _lists(context, cases)
    warnings = [f"{path}: left out {dropped}"] if dropped else []
    layout_of = process_layouts(context)
    if layout_of:
        for case in cases.values():
            for metric in case.metrics.values():
                metric.layouts = [layout_of.get(p) for p in metric.processes]
    return Run(path=path, context=context, cases=cases, containers=containers, floors=floors, warnings=warnings,
               vocabulary=vocabulary, word_bits=bits)


def process_layouts(context):
    """{process: the digest of the executable it ran} of a report whose
    processes ran several (a run over builds in several code layouts); {}
    for one of one build, or one that does not record them."""
    records = context.get(PROCESSES_KEY)
    found = {r.get("process"): r.get(PROCESS_DIGEST_KEY) for r in records if isinstance(r, dict)} \
        if isinstance(records, list) else {}
    found = {p: d for p, d in found.items() if isinstance(d, str) and isinstance(p, int) and not isinstance(p, bool)}
    return found if len(set(found.values())) >= 2 else {}


def _names(text):
    return [s.strip() for s in text.split(",") if s.strip()]


def context_list(context, key):
    """A comma-separated list of a report's context (the harness's containers
    or floors), or None where the context has no such entry."""
    value = context.get(key)
    return _names(value) if isinstance(value, str) else None


def floor_bounds(context):
    """{floor: [containers]} from the context's FLOOR_BOUNDS_KEY, floors in
    its order; a floor may bound no container. {} where the key is missing;
    ReadError on a value that is not of that form."""
    value = context.get(FLOOR_BOUNDS_KEY)
    if value is None:
        return {}
    if not isinstance(value, str):
        raise ReadError(f"{FLOOR_BOUNDS_KEY} is not text: {value!r}")
    bounds = {}
    for entry in filter(None, (e.strip() for e in value.split(";"))):
        floor, colon, containers = entry.partition(":")
        floor = floor.strip()
        if not colon or not floor:
            raise ReadError(f"{FLOOR_BOUNDS_KEY} {value!r}: {entry!r} is not floor:containers")
        if floor in bounds:
            raise ReadError(f"{FLOOR_BOUNDS_KEY} {value!r}: {floor} named twice")
        bounds[floor] = _names(containers)
    return bounds


def _lists(context, cases):
    """The harness's containers (PAL first) and floors: from the context where
    the harness publishes them, else derived from the cases present."""
    containers, floors = context_list(context, CONTAINERS_KEY), context_list(context, FLOORS_KEY)
    if containers is not None and floors is not None:
        return containers, floors
    derived, derived_floors = derive_lists(cases)
    return (containers if containers is not None else derived), (floors if floors is not None else derived_floors)


def derive_lists(cases):
    """Containers and floors from case names alone (reports from before the
    harness published its lists): in the order the single cases come, which
    is the harness's, then the ratio family's counters; the PAL, the one the
    ratio family divides by, first; a floor's name starts with "floor"."""
    single = [c.container for c in cases.values() if c.container]
    ratios = [name for c in cases.values() if c.kind == "ratio" for name in c.ratio_containers()]
    seen = _names_in_order(single + ratios)
    pal = next((c.vocabulary.pal for c in cases.values()), FALLBACK.pal)
    if pal in seen:
        seen = [pal] + [s for s in seen if s != pal]
    floors = [s for s in seen if s.startswith("floor")]
    return [s for s in seen if s not in floors], floors


def read_reports(paths):
    return [read_report(p) for p in paths]


def same_machine(a, b):
    """Whether two machine keys can be one machine: every field both give
    agrees (a report from before the harness named a field cannot be told
    apart by it)."""
    return all(x == y for (_, x), (_, y) in zip(a, b) if x is not None and y is not None)


def by_machine(runs):
    """The runs grouped by machine, in the order the machines first appear."""
    groups = []
    for run in runs:
        for group in groups:
            if same_machine(group[0].machine_key(), run.machine_key()):
                group.append(run)
                break
        else:
            groups.append([run])
    return groups


def by_word_size(runs):
    """The runs grouped by their builds' word size, in the order the word
    sizes first appear: a page decides for each apart."""
    groups = {}
    for run in runs:
        groups.setdefault(run.word_bits, []).append(run)
    return list(groups.values())


def pool(runs):
    """Runs of one machine and build pooled into one, each run's processes
    becoming processes of the pooled one (a run without processes is one
    process); runs of other machines or builds stay apart. Returns the Runs
    in the order their machine and build first appear."""
    pooled = []
    for group in by_machine(runs):
        builds = {}
        for run in group:
            builds.setdefault(run.build_key(), []).append(run)
        pooled += [members[0] if len(members) == 1 else _pooled(members) for members in builds.values()]
    return pooled


def _pooled(members):
    numbers = {}
    cases = {}
    for m, run in enumerate(members):
        for name, case in run.cases.items():
            into = cases.get(name)
            if into is None:
                into = cases[name] = Case(name=case.name, kind=case.kind, op=case.op, order=case.order,
                                          bytes=case.bytes, container=case.container, n=case.n,
                                          vocabulary=case.vocabulary)
            for key, metric in case.metrics.items():
                target = into.metrics.setdefault(key, Metric())
                if not metric.samples:
                    target.aggregates = dict(metric.aggregates)  # aggregates cannot be pooled: the last run's
                    continue
                processes = metric.processes or [None] * len(metric.samples)
                target.samples += metric.samples
                target.processes += [numbers.setdefault((m, p), len(numbers)) for p in processes]
                target.layouts += metric.layouts or [None] * len(metric.samples)
    for case in cases.values():
        for metric in case.metrics.values():
            if not any(metric.layouts):
                metric.layouts = []  # runs of one build: no layout level
    context = dict(members[0].context)
    context[POOLED_KEY] = [str(r.path) for r in members]
    containers, floors = merged_lists(members)
    return Run(path=members[0].path, context=context, cases=cases, containers=containers, floors=floors,
               sources=[r.path for r in members], vocabulary=members[-1].vocabulary)


def merge(runs):
    """All cases of several runs by name. Runs of one machine and build are
    pooled first (pool), their processes one measurement's; a case measured
    in more than one of what is left (other builds or machines) is taken
    from the last that has it (the command line's order), and counted;
    returns (cases, {run path: cases of it replaced})."""
    cases, replaced = {}, {}
    owner = {}
    for run in pool(runs):
        for name, case in run.cases.items():
            if name in owner:
                replaced[owner[name]] = replaced.get(owner[name], 0) + 1
            cases[name] = case
            owner[name] = run.path
    return cases, replaced


@dataclass(frozen=True)
class Roles:
    """What the containers and floors of some reports are for, as their
    harness published it: the containers (PAL first) and floors in its
    order, each one's role ({"role": word, "layout": ...}) and the
    containers each floor bounds. A container of no known role is one a
    user can adopt."""

    containers: tuple
    floors: tuple
    of: dict
    bounds: dict

    @property
    def pal(self):
        return self.containers[0] if self.containers else None

    def role(self, name):
        return self.of.get(name, {}).get("role")

    @property
    def adoptable(self):
        """The containers a user can pick, the PAL among them."""
        return [c for c in self.containers if self.role(c) not in (REFERENCE, FLOOR) and c not in self.floors]

    # The two below are every container of the role the roles name, in
    # their order (the harness's), whether these reports hold it or not.
    @property
    def reference(self):
        """The reference layouts: shown beside the others, never ranked."""
        return [c for c in self.of if self.role(c) == REFERENCE]

    @property
    def console(self):
        """The containers the console program times, the PAL first."""
        return [c for c in self.of if self.role(c) == CONSOLE]

    def floor_of(self, container):
        """The floor that bounds container, or None."""
        return next((f for f in self.floors if container in self.bounds.get(f, ())), None)

    def layout_floors(self, container):
        """The floors of container's layout, bounding it or not."""
        return [f for f in self.floors if self.of.get(f, {}).get("layout") == container]

    def unbounding_floors(self, container):
        """The floors of container's layout that bound nothing: what it beats
        by design, kept to show what it gained."""
        return [f for f in self.layout_floors(container) if not self.bounds.get(f)]


def published_roles(context):
    """{name: {"role": word, ...}} a context publishes; the fallback's for a
    report made before the harness published roles; ReadError for a value
    not of that form, or a report of a format that has them without them."""
    value = context.get(ROLES_KEY)
    if value is None:
        if format_version(context) >= ROLES_VERSION:
            raise ReadError(f"a report of format {format_version(context)} without its {ROLES_KEY}")
        return FALLBACK_ROLES
    try:
        roles = json.loads(value) if isinstance(value, str) else None
        if not isinstance(roles, dict) or not all(isinstance(r, dict) and isinstance(r.get("role"), str)
                                                  for r in roles.values()):
            raise ValueError("not {name: {\"role\": word}}")
    except ValueError as e:
        raise ReadError(f"{ROLES_KEY} is not of its form: {e}") from None
    return roles


def roles(runs):
    """The Roles of runs given together: their merged lists, every run's
    roles (a later run's where two differ), and the first floor bounds a run
    gives (the fallback's where none does)."""
    containers, floors = merged_lists(runs)
    of = {}
    for r in runs:
        of.update(published_roles(r.context))
    bounds = next((r.floor_bounds for r in runs if r.floor_bounds), None)
    return Roles(tuple(containers), tuple(floors), of, FALLBACK_BOUNDS if bounds is None else bounds)


def context_roles(context):
    """The Roles a context alone gives (a counts report's, which holds the
    harness's lists and roles, and no cases)."""
    containers, floors = context_list(context, CONTAINERS_KEY) or [], context_list(context, FLOORS_KEY) or []
    return Roles(tuple(containers), tuple(floors), published_roles(context), floor_bounds(context) or FALLBACK_BOUNDS)


def merged_lists(runs):
    """The containers and floors over several runs: the harness's lists where
    a run's context has them, else derived from every run's cases."""
    published = [r for r in runs if context_list(r.context, CONTAINERS_KEY) is not None]
    if published:
        return (_names_in_order([c for r in published for c in r.containers]),
                _names_in_order([f for r in published for f in r.floors]))
    every = {}
    for r in sorted(runs, key=lambda r: not any(c.kind != "ratio" for c in r.cases.values())):
        for name, case in r.cases.items():
            every.setdefault(name, case)
    return derive_lists(every)


def ordered(names, containers, floors):
    """Series names in the harness's order: containers, floors, then others."""
    known = list(containers) + list(floors)
    return sorted(names, key=lambda c: (known.index(c) if c in known else len(known), c))


def words_in_order(cases, attribute):
    """The operations, orders or payloads of the cases, in first-seen order
    (payloads rising)."""
    values = _names_in_order(getattr(c, attribute) for c in cases)
    return sorted(values) if attribute in ("bytes", "n") else values

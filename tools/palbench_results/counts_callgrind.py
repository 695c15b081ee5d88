"""callgrind's side of the counts: the cache geometry it simulates, the
command that runs one palbench_micro case under it, and the reading of the
totals it writes.

callgrind collects only between the harness's client requests (run with
--collect-atstart=no), so a file's totals are exactly the timed bodies of the
batches the harness counted.
"""

import os
import re
from dataclasses import dataclass
from pathlib import Path

# The events --cache-sim=yes collects, in the order callgrind writes them.
EVENTS = ("Ir", "Dr", "Dw", "I1mr", "D1mr", "D1mw", "ILmr", "DLmr", "DLmw")


class CallgrindError(Exception):
    """A callgrind file, or a cache geometry, that cannot be used; the
    message is one line."""


@dataclass(frozen=True)
class Cache:
    size: int  # bytes
    assoc: int  # ways
    line: int  # bytes

    def option(self):
        """The value of valgrind's --I1/--D1/--LL."""
        return f"{self.size},{self.assoc},{self.line}"

    def describe(self):
        size = f"{self.size // 1048576} MiB" if self.size % 1048576 == 0 else f"{self.size // 1024} KiB"
        return f"{size} {self.assoc}-way, {self.line} B lines"

    def problem(self):
        """Why callgrind cannot simulate this cache, or None. callgrind
        refuses a set count or line size that is not a power of two and lines
        under 16 bytes."""
        def power_of_two(n):
            return n > 0 and n & (n - 1) == 0
        if self.line < 16 or not power_of_two(self.line):
            return f"line size {self.line} B is not a power of two of at least 16"
        if self.assoc < 1 or self.assoc * self.line > self.size:
            return f"{self.assoc} ways of {self.line} B do not fit in {self.size} B"
        if self.size % (self.assoc * self.line) or not power_of_two(self.size // (self.assoc * self.line)):
            return f"{self.size} B in {self.assoc} ways of {self.line} B lines is not a power-of-two number of sets"
        return None


CACHES = ("I1", "D1", "LL")

# The geometry counts are made with unless the machine's is asked for: a
# core's own caches, 32 KiB 8-way L1s and a 1 MiB 16-way last level the size
# of a private L2. The shared last level is what busy neighbours take from a
# core, so the reference leaves it out; and a last level large enough to hold
# a batch's working set would miss nothing after the first batch, hiding the
# memory traffic the 870-byte cases make.
REFERENCE = {"I1": Cache(32768, 8, 64), "D1": Cache(32768, 8, 64), "LL": Cache(1048576, 16, 64)}

SYS_CACHES = Path("/sys/devices/system/cpu/cpu0/cache")


def _sys_size(text):
    m = re.fullmatch(r"(\d+)([KMG]?)", text.strip())
    if not m:
        raise CallgrindError(f"cannot read a cache size from {text.strip()!r}")
    return int(m[1]) * {"": 1, "K": 1024, "M": 1048576, "G": 1073741824}[m[2]]


def machine_geometry(root=SYS_CACHES):
    """The first CPU's caches from sysfs: its L1 instruction and data caches
    and its last level (the highest level it has). Returns the geometry and a
    line naming what each simulated cache stands for; valgrind's own
    detection is not used, since it reads what the hypervisor's cpuid says
    (a 384 MiB last level on some guests)."""
    found = []
    try:
        for index in sorted(root.glob("index*")):
            read = lambda name: (index / name).read_text().strip()  # noqa: E731
            size, line = _sys_size(read("size")), int(read("coherency_line_size"))
            ways = int(read("ways_of_associativity")) or size // line  # 0: fully associative
            found.append((int(read("level")), read("type"), Cache(size, ways, line)))
    except (OSError, ValueError) as e:
        raise CallgrindError(f"cannot read the machine's caches from {root}: {e}") from None
    l1i = [c for level, kind, c in found if level == 1 and kind == "Instruction"]
    l1d = [c for level, kind, c in found if level == 1 and kind == "Data"]
    last = max((level for level, kind, _ in found if kind in ("Unified", "Data")), default=0)
    lls = [c for level, kind, c in found if level == last and kind in ("Unified", "Data")]
    if not (l1i and l1d and lls) or last < 2:
        raise CallgrindError(f"{root} names no L1 instruction, L1 data and larger last-level cache; use --geometry reference")
    geometry = {"I1": l1i[0], "D1": l1d[0], "LL": lls[0]}
    for name, cache in geometry.items():
        why = cache.problem()
        if why:
            raise CallgrindError(f"callgrind cannot simulate the machine's {name} ({why}); use --geometry reference")
    skipped = sorted({level for level, kind, _ in found if 1 < level < last})
    named = f"I1 = L1i, D1 = L1d, LL = L{last}" + (
        f" (L{', L'.join(map(str, skipped))} not simulated: callgrind has two levels)" if skipped else "")
    return geometry, named


def command(valgrind, exe, geometry, out_file, harness_args):
    """The valgrind command line for one run of the harness."""
    return [valgrind, "--tool=callgrind", "--cache-sim=yes", "--collect-atstart=no",
            *(f"--{name}={geometry[name].option()}" for name in CACHES),
            f"--callgrind-out-file={out_file}", exe, *harness_args]


# glibc's memmove, told to move every size with its vector loops: callgrind
# counts each byte that `rep movsb` moves as an instruction (a vector's
# erasure at the start read ten times the instructions of its insertion, for
# the same bytes, and took 80 s a case), and the size above which glibc
# turns to `rep movsb` or to non-temporal stores follows the caches the CPU
# reports, which differ from host to host.
GLIBC_TUNABLES = "glibc.cpu.x86_rep_movsb_threshold=0x10000000000:glibc.cpu.x86_non_temporal_threshold=0x10000000000"


def clean_environment():
    """The environment each run gets: nothing from the caller's but the
    tunables above. The client's stack begins with its environment, so a
    fixed one keeps every address, and so every simulated miss, the same
    from shell to shell and machine to machine; it also keeps VALGRIND_OPTS,
    a ~/.valgrindrc and Google Benchmark's BENCHMARK_* variables out of the
    counts."""
    return {"LC_ALL": "C", "GLIBC_TUNABLES": GLIBC_TUNABLES}


_DESC = re.compile(r"desc: (I1|D1|LL) cache: +(\d+) B, (\d+) B, (\d+)-way associative")


def parse(text, geometry=None):
    """The event totals of a callgrind file, summed over its parts, as a dict
    of EVENTS (a total callgrind leaves off at the end of its line is 0).
    With geometry given, the caches the file says were simulated must be
    those."""
    events = None
    totals = dict.fromkeys(EVENTS, 0)
    parts = 0
    simulated = {}
    for line in text.splitlines():
        if line.startswith("events:"):
            names = tuple(line.split()[1:])
            if events is not None and names != events:
                raise CallgrindError("the file's parts name different events")
            events = names
        elif line.startswith("totals:"):
            if events is None:
                raise CallgrindError("totals come before the events line")
            fields = line.split()[1:]
            if len(fields) > len(events) or not all(f.isdigit() for f in fields):
                raise CallgrindError(f"cannot read the totals line {line!r}")
            for name, value in zip(events, fields):
                if name in totals:
                    totals[name] += int(value)
            parts += 1
        else:
            m = _DESC.match(line)
            if m:
                simulated[m[1]] = Cache(int(m[2]), int(m[4]), int(m[3]))
    if events is None or parts == 0:
        raise CallgrindError("no events or totals line: not a complete callgrind file")
    missing = [name for name in EVENTS if name not in events]
    if missing:
        raise CallgrindError(f"no {', '.join(missing)} events: run with --cache-sim=yes")
    if geometry is not None:
        for name in CACHES:
            if simulated.get(name) != geometry[name]:
                raise CallgrindError(f"callgrind simulated {name} as {simulated.get(name)}, not {geometry[name]}")
    return totals


def read(path, geometry=None):
    try:
        text = Path(path).read_text()
    except (OSError, UnicodeDecodeError) as e:
        raise CallgrindError(f"cannot read {path}: {e}") from None
    return parse(text, geometry)


def link_executable(exe, folder):
    """A link to exe inside folder, to be run as ./palbench_micro from
    there: the program's path is on its stack too (see clean_environment)."""
    link = Path(folder) / "palbench_micro"
    os.symlink(os.path.abspath(exe), link)
    return "./palbench_micro"

"""The folder a run of several processes (tools/results run and ab) keeps its
processes' reports in while it runs, so that a run that was stopped, killed
or lost a process is continued by --resume with the same seed and plan,
running only the processes it lacks.

The folder is the command's own: hidden beside its output (.OUT.run for
run --out OUT), or the one --state names; never the shared temporary
directory, where another program may clean it away mid-run. It holds

    plan.json      FORMAT and VERSION; the command; what makes its plan (the
                   options, each executable's path and SHA-256); the seed; and
                   the decisions taken from measured times (the later stage's
                   processes), which a resumed run takes as they were
    N.json         process N's record once it has ended well: what it was
                   planned to run, its wall seconds and the harness's report
    lock           held (flock) by the run using the folder

each written whole or not at all (output.py). A process that did not end
well leaves no record, so a resumed run runs it again. A run that ends well
removes the folder; one that stops keeps it when a process is done, and
otherwise removes it too.
"""

import contextlib
import fcntl
import json
import os
import re
import sys
from pathlib import Path

from . import output, reader, stop

FORMAT = "palbench run state"
VERSION = 1
PLAN = "plan.json"
LOCK = "lock"
# What a process writes while it runs, beside the records.
HARNESS_SUFFIX = ".harness.json"


class StateError(reader.ReadError):
    """A run's folder that cannot be used; str() is one line."""


def default_folder(out):
    """The folder kept beside the output file out."""
    out = Path(out)
    return out.parent / f".{out.name}.run"


def _ours(path):
    """Whether a file of a run's folder is one a run puts there."""
    name = path.name
    return path.is_file() and (name in (PLAN, LOCK) or re.fullmatch(r"\d+\.json", name) is not None
                               or HARNESS_SUFFIX in name or output.PART in name)


def _json(path):
    try:
        return json.loads(Path(path).read_text())
    except (OSError, ValueError) as e:
        raise StateError(f"{path}: cannot read it: {getattr(e, 'strerror', None) or e}") from None


class State:
    """A run's folder, locked by this run. identity: what makes the plan,
    as plain JSON values; decisions and records as the folder holds them."""

    def __init__(self, folder, command, identity, seed):
        self.folder, self.command, self.identity, self.seed = Path(folder), command, identity, seed
        self.decisions, self.records, self.lock = {}, {}, None
        self.restored = 0  # records found when the run resumed, and their processes' seconds
        self.restored_seconds = 0.0

    # --- opening -------------------------------------------------------------

    @classmethod
    def open(cls, folder, command, identity, seed, resume):
        """The State of a new run (resume False: the folder must hold no run)
        or of the run kept there (resume True: of the same command and
        identity; seed None takes its seed). StateError in one line
        otherwise, before any process runs."""
        folder = Path(folder)
        if folder.exists() and not folder.is_dir():
            raise StateError(f"{folder}: not a folder, so it cannot hold the run's process reports")
        if folder.is_dir() and not (folder / PLAN).exists() and any(not _ours(p) for p in folder.iterdir()):
            raise StateError(f"{folder}: holds files of no run's, so it is not made a run's folder")
        if resume and not (folder / PLAN).is_file():
            raise StateError(f"{folder}: no run to resume here (a run keeps its processes' reports there when it "
                             "stops before its end)")
        try:
            output.target(folder / PLAN)
            folder.mkdir(parents=True, exist_ok=True)
        except OSError as e:
            raise StateError(f"{folder}: cannot make it: {e.strerror or e}") from None
        state = cls(folder, command, identity, seed)
        state._lock()
        state._remove_leftovers()
        if resume:
            state._load(seed)
        else:
            if (folder / PLAN).exists():
                print(f"{command}: {folder} held a run that stopped before its end, which --resume would have "
                      "continued: starting anew", file=sys.stderr, flush=True)
                state._remove(keep_lock=True)
            state._write_plan()
        return state

    def _lock(self):
        try:
            self.lock = os.open(self.folder / LOCK, os.O_RDWR | os.O_CREAT, 0o644)
            fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            raise StateError(f"{self.folder}: in use by a run still going") from None
        except OSError as e:
            raise StateError(f"{self.folder}: cannot lock it: {e.strerror or e}") from None

    def _load(self, seed):
        plan = _json(self.folder / PLAN)
        if not isinstance(plan, dict) or plan.get("format") != FORMAT or plan.get("version") != VERSION:
            raise StateError(f"{self.folder / PLAN}: not a plan of this tool's (format {FORMAT!r}, version "
                             f"{VERSION})")
        if plan.get("command") != self.command:
            raise StateError(f"{self.folder}: holds a run of tools/results {plan.get('command')}, not of "
                             f"{self.command}")
        kept = plan.get("identity", {})
        differ = [f"{key} {kept.get(key)!r}, not {value!r}" for key, value in self.identity.items()
                  if kept.get(key) != value]
        if differ:
            raise StateError(f"{self.folder}: its run was of {'; '.join(differ)}: resume it as it was begun, or "
                             "remove the folder to start anew")
        if seed is not None and seed != plan.get("seed"):
            raise StateError(f"{self.folder}: its run has seed {plan.get('seed')}, not {seed}")
        self.seed, self.decisions = plan["seed"], dict(plan.get("decisions", {}))
        for path in self.folder.glob("[0-9]*.json"):
            if not path.name.endswith(HARNESS_SUFFIX):
                record = _json(path)
                if isinstance(record, dict) and "key" in record:
                    self.records[record["key"]] = record
        self.restored = len(self.records)
        self.restored_seconds = sum(r.get("seconds", 0.0) for r in self.records.values())

    def _remove_leftovers(self):
        """What a process stopped mid-run left: its unfinished report."""
        for path in self.folder.iterdir():
            if path.name.endswith(HARNESS_SUFFIX) or output.PART in path.name:
                path.unlink(missing_ok=True)

    def _write_plan(self):
        output.write_text(self.folder / PLAN, json.dumps(
            {"format": FORMAT, "version": VERSION, "command": self.command, "identity": self.identity,
             "seed": self.seed, "decisions": self.decisions}, indent=1) + "\n")

    # --- while the run goes ----------------------------------------------------

    def decide(self, name, compute):
        """The decision name: as the run kept it, else compute() (a JSON
        value), kept from now on."""
        if name not in self.decisions:
            self.decisions[name] = compute()
            self._ensure()
            self._write_plan()
        return self.decisions[name]

    def harness_report(self, key):
        """Where process key's harness writes its report."""
        return self.folder / f"{key}{HARNESS_SUFFIX}"

    def done(self, key, planned):
        """The record of process key, where it ended well before; StateError
        when it ran other than planned (a dict of plain values)."""
        record = self.records.get(key)
        if record is not None and record.get("planned") != planned:
            raise StateError(f"{self.folder}: process {key} was run as {record.get('planned')}, where the plan now "
                             f"has {planned}")
        return record

    def keep(self, key, planned, seconds, report):
        """Keeps process key's record."""
        record = {"key": key, "planned": planned, "seconds": seconds, "report": report}
        self.records[key] = record
        self._ensure()
        self._write_record(record)
        self.harness_report(key).unlink(missing_ok=True)

    def _write_record(self, record):
        output.write_text(self.folder / f"{record['key']}.json", json.dumps(record) + "\n")

    def _ensure(self):
        """Makes the folder again, with all the run holds, where something
        removed it mid-run; True when it had to."""
        if (self.folder / PLAN).exists():
            return False
        self.folder.mkdir(parents=True, exist_ok=True)
        if self.lock is not None:
            os.close(self.lock)  # the lock of a file that is gone
        self._lock()
        self._write_plan()
        for record in self.records.values():
            self._write_record(record)
        return True

    def lost(self):
        """Whether the folder went during the run (another program removed
        it); it is made again from what the run holds."""
        try:
            return self._ensure()
        except OSError:
            return True

    # --- the end -----------------------------------------------------------------

    @contextlib.contextmanager
    def running(self):
        """The block that runs the processes and writes the output: ended
        well, the folder goes; stopped by a signal or failing, the command's
        last line says what is kept for --resume."""
        try:
            yield self
        except stop.Stopped as e:
            e.detail = self.kept()
            raise
        except reader.ReadError as e:
            gone = self.lost()
            kept = self.kept()
            if gone:
                kept = f"{self.folder} was removed during the run, and is made again: {kept}"
            raise type(e)(f"{e}; {kept}" if kept else str(e)) from None
        self.finish()

    def kept(self):
        """What the folder keeps, for the last line of a run that stopped:
        or, with nothing done, the folder removed and "" returned."""
        if not self.records:
            self.finish()
            return ""
        self._remove_leftovers()
        return f"{len(self.records)} processes' reports kept in {self.folder}: --resume continues the run"

    def _remove(self, keep_lock=False):
        """Removes what the run put in its folder, and the folder once empty."""
        for path in self.folder.iterdir() if self.folder.is_dir() else ():
            if _ours(path) and not (keep_lock and path.name == LOCK):
                path.unlink(missing_ok=True)
        if not keep_lock:
            with contextlib.suppress(OSError):
                self.folder.rmdir()

    def finish(self):
        """The run has ended (or kept nothing): its folder goes."""
        self._remove()
        if self.lock is not None:
            os.close(self.lock)
            self.lock = None

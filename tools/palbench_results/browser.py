"""Headless Chromium (Debian's chromium) on a page of the file system: its
DOM after the page's scripts ran, and a screenshot.

Each run gets a fresh profile and no network services; --no-sandbox only
where Chromium refuses its sandbox, as root.
"""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from . import output, reader, stop

TIMEOUT_S = 180
# Time the page's scripts get before the DOM is read or the screenshot taken.
SCRIPT_BUDGET_MS = 30000


def find():
    """The chromium executable, or None."""
    return shutil.which(os.environ.get("PALBENCH_CHROMIUM", "chromium"))


def _run(page, *flags, fragment="", profile=None):
    """Chromium on page with flags, in the profile folder given (kept, so
    that a second run finds what the first left in its caches) or in a
    fresh one."""
    exe = find()
    if exe is None:
        raise reader.ReadError("no chromium: install Debian's chromium (tools/install-deps report)")
    with contextlib.ExitStack() as stack:
        if profile is None:
            profile = stack.enter_context(tempfile.TemporaryDirectory(prefix="palbench-chromium-"))
        command = [exe, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--disable-extensions",
                   "--disable-default-apps", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                   f"--virtual-time-budget={SCRIPT_BUDGET_MS}", *flags]
        if os.geteuid() == 0:
            command.insert(2, "--no-sandbox")
        # In a process group of its own, so that its helpers (zygote,
        # renderer, GPU process) end with it, however this run ends.
        child = subprocess.Popen(command + [Path(page).resolve().as_uri() + fragment], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, env=dict(os.environ, HOME=str(profile)),
                                 preexec_fn=stop.child_setup(new_session=True))
        try:
            stdout, stderr = child.communicate(timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            raise reader.ReadError(f"chromium took more than {TIMEOUT_S} s on {page}") from None
        finally:
            stop.end_group(child)
        done = subprocess.CompletedProcess(child.args, child.returncode, stdout, stderr)
    if done.returncode != 0:
        last = (done.stderr.strip().splitlines() or ["no output"])[-1]
        raise reader.ReadError(f"chromium failed on {page} (status {done.returncode}): {last}")
    return done


def dom(page, width=1280, height=800, fragment=""):
    """The page's DOM as text, once its scripts have run in a window of that
    size; fragment ("#...") is added to the page's address."""
    return _run(page, "--dump-dom", f"--window-size={width},{height}", fragment=fragment).stdout


# Chromium's log line of a console message: [pid:tid:MMDD/HHMMSS.micros:INFO:CONSOLE(line)] "text"
_LOGGED = re.compile(r":\d{4}/(\d{2})(\d{2})(\d{2}\.\d+):INFO:CONSOLE[^\]]*\] \"palbench-timing (\w+) ?([^\"]*)\"")


def timed_dom(page, width=1280, height=800, profile=None):
    """The page's DOM, as dom() gives it, and when each event of the page's
    timing happened: {"ready": the DOM parsed, chart id: drawn}, in seconds
    after the page's first script, by the clock of Chromium's log (real
    time, where the page's own clock is virtual)."""
    done = _run(page, "--dump-dom", f"--window-size={width},{height}", "--enable-logging=stderr", "--v=0",
                fragment="#timing", profile=profile)
    start, events = None, {}
    for h, m, s, event, what in _LOGGED.findall(done.stderr):
        t = int(h) * 3600 + int(m) * 60 + float(s)
        if event == "start":
            start = t
        elif start is not None:
            events[what or event] = (t - start) % 86400  # past midnight, the clock starts again
    return done.stdout, events


def cold_and_warm(page, width=1280, height=800):
    """timed_dom() twice in one profile: cold, the first load of a new
    profile, and warm, the same page loaded again, its files in the
    system's cache and Chromium's: {"cold": (dom, events), "warm": ...}."""
    with tempfile.TemporaryDirectory(prefix="palbench-chromium-") as profile:
        return {"cold": timed_dom(page, width, height, profile), "warm": timed_dom(page, width, height, profile)}


def screenshot(page, png, width=1400, height=3000, inputs=()):
    """Writes the page's screenshot to png; an earlier png stays as it was
    until Chromium has written a whole new one."""
    with output.replacing(png, [page, *inputs]) as temporary:
        _run(page, f"--screenshot={temporary.resolve()}", f"--window-size={width},{height}", "--hide-scrollbars")
        if temporary.stat().st_size == 0:
            raise reader.ReadError(f"chromium wrote no screenshot {png}")
    return Path(png)

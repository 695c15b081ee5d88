"""A command stopped by a signal: Ctrl-C (SIGINT), SIGTERM or a hang-up
becomes an exception, so that every block on the way out runs its clean-up
(a child killed, a temporary file removed) before the command ends with one
line and the status 128 + the signal's number (130 for Ctrl-C). The
children the tools start die with them even when nothing can clean up (a
SIGKILL): see child_setup.
"""

import contextlib
import ctypes
import os
import signal
import subprocess
import threading

SIGNALS = {signal.SIGINT: "Ctrl-C", signal.SIGTERM: "SIGTERM", signal.SIGHUP: "SIGHUP"}


class Stopped(BaseException):
    """Raised where the signal found the command. A BaseException, as
    KeyboardInterrupt is, so that no `except Exception` takes it for a
    failure to recover from. detail: what the command kept, for its last
    line."""

    def __init__(self, signum, detail=""):
        super().__init__(signum)
        self.signum, self.detail = signum, detail

    @property
    def status(self):
        return 128 + self.signum

    def __str__(self):
        return f"stopped by {SIGNALS.get(self.signum, signal.Signals(self.signum).name)}" + (
            f"; {self.detail}" if self.detail else "")


def _raise(signum, frame):
    # A second signal while the first one's clean-up runs would cut it
    # short: the rest of the way out ignores them.
    for each in SIGNALS:
        signal.signal(each, signal.SIG_IGN)
    raise Stopped(signum)


@contextlib.contextmanager
def signals_raise():
    """Within the block each of SIGNALS raises Stopped, except where it is
    ignored already (as nohup leaves SIGHUP); after it, each has its
    earlier handler again."""
    earlier = {each: signal.getsignal(each) for each in SIGNALS}
    try:
        for each, handler in earlier.items():
            if handler != signal.SIG_IGN:
                signal.signal(each, _raise)
        yield
    finally:
        for each, handler in earlier.items():
            signal.signal(each, handler)


_LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def child_setup(cpu=None, new_session=False):
    """What a child does before it runs the program (Popen's preexec_fn):
    pinned to cpu where given; in a session of its own where asked, so that
    its own children (Chromium's) can be ended as one group; and killed
    should this process die first, rather than running on for nobody."""
    parent = os.getpid()

    def setup():
        if cpu is not None:
            os.sched_setaffinity(0, {cpu})
        if new_session:
            os.setsid()
        _LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
        if os.getppid() != parent:  # this process died before the request
            os._exit(1)
    return setup


def end_group(child):
    """Kills the process group a child leads (child_setup's new_session) and
    reaps the child."""
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(child.pid, signal.SIGKILL)
    child.wait()


class Children:
    """The children that several threads run at once (counts' valgrinds):
    ended together, by end(), when the command stops, rather than each
    running on to its end while the command waits for its thread."""

    def __init__(self):
        self.running, self.stopped, self.lock = set(), False, threading.Lock()

    def run(self, command, **popen):
        """subprocess.run's CompletedProcess of command, its output
        captured as text; one begun after end() is not started."""
        with self.lock:
            if self.stopped:
                raise Stopped(signal.SIGTERM)
            child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     preexec_fn=child_setup(), **popen)
            self.running.add(child)
        try:
            stdout, stderr = child.communicate()
        finally:
            with self.lock:
                self.running.discard(child)
        return subprocess.CompletedProcess(command, child.returncode, stdout, stderr)

    def end(self):
        with self.lock:
            self.stopped = True
            for child in self.running:
                with contextlib.suppress(ProcessLookupError):
                    child.kill()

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

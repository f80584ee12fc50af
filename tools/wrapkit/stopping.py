"""A signal stops the run by raising Stopped, so that the clean-up paths remove what it wrote.

Where threads hand work to each other (the package's copy), an exception raised at an
arbitrary point can land inside a lock's own code and break it; there the signal is kept and
raised at the next check(), or as the held block ends."""
import contextlib
import signal

from .refusal import Stopped

_held = [0]
_pending = []


def catchable():
    # SIGHUP where the system has it; SIGBREAK (Ctrl+Break) on Windows.
    return [getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP", "SIGBREAK") if hasattr(signal, name)]


def catch():
    """Stops the run on each catchable signal but those it was started ignoring (nohup, a
    background job); the signals it now catches."""
    del _pending[:]
    caught = [number for number in catchable() if signal.getsignal(number) is not signal.SIG_IGN]
    for number in caught:
        signal.signal(number, stop)
    return caught


def stop(number, frame):
    # Once: a second signal must not cut the clean-up of the first short.
    for other in catchable():
        signal.signal(other, signal.SIG_IGN)
    _pending.append(number)
    if not _held[0]:
        check()


def check():
    """Raises Stopped for a signal that came while it was held."""
    if _pending:
        number = _pending.pop()
        raise Stopped(number, signal.Signals(number).name)


@contextlib.contextmanager
def held():
    """A block in which a signal is raised only at check(), or once the block has ended."""
    _held[0] += 1
    try:
        yield
    finally:
        _held[0] -= 1
    check()

"""How the tool ends: every expected failure is one of these, printed as one line on stderr
with its exit code; anything else that ends in a traceback is a bug."""

# Exit codes, of `wrap` and `inspect` alike.
DONE = 0
FAILED = 1        # wrap: signing or its verification failed; inspect: a damaged bootstrapper or a signature that fails
REFUSED = 2       # a bad option, text or path; inspect: not a bootstrapper, or what the check needs is missing
CANNOT_WRITE = 3  # the output's disk is full or read-only
# Stopped by a signal: that signal's code, as a shell reports it (128 + its number).
SIGNAL_BASE = 128


class Ending(Exception):
    """An expected failure: its reason, the exit code, and any output of a tool behind it."""
    code = REFUSED

    def __init__(self, reason, output=""):
        super().__init__(reason)
        self.reason, self.output = reason, output.strip()


class Refused(Ending):
    """A wrap that cannot be made as asked, or a file that is not a bootstrapper."""
    code = REFUSED


class Failed(Ending):
    """Signing or its verification failed, or a bootstrapper is damaged."""
    code = FAILED


class CannotWrite(Ending):
    """The output cannot be written: its disk is full or read-only."""
    code = CANNOT_WRITE


class Stopped(BaseException):
    """A signal ended the run; a BaseException, so that only the clean-up paths see it."""

    def __init__(self, number, name):
        super().__init__(name)
        self.number, self.name = number, name

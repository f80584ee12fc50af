"""The wrap tool's modules. VERSION is the version of carrier, held here alone. This file and
start() are kept to what any Python 3 reads, so that an old one gets a line, not a traceback."""
import sys

VERSION = "0.9.0"
OLDEST_PYTHON = (3, 8)


def start():
    """The tool's entry (the carrier-wrap script, `python -m`, the installed command)."""
    if sys.version_info < OLDEST_PYTHON:
        sys.stderr.write("carrier: carrier-wrap needs Python %d.%d or later; this is Python %d.%d\n"
                         % (OLDEST_PYTHON + tuple(sys.version_info[:2])))
        sys.exit(2)
    from .command_line import entry
    sys.exit(entry())

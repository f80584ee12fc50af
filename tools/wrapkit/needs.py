"""The Python packages that only some commands need, imported on first use: a missing one ends
the command with one line that names it, and the commands that do without it still run."""
import importlib

from .refusal import Refused

# The Debian package that carries each, beside pip's name.
DEBIAN = {"pefile": "python3-pefile", "asn1crypto": "python3-asn1crypto"}


def module(name, purpose, parts=()):
    """The package name (or, with parts, the tuple of its modules parts); Refused when it is
    not installed."""
    try:
        found = importlib.import_module(name)
        if not parts:
            return found
        return tuple(importlib.import_module(f"{name}.{part}") for part in parts)
    except ImportError:
        raise Refused(f"{purpose} needs the Python package {name} (python -m pip install {name}; "
                      f"on Debian: apt install {DEBIAN[name]})") from None

"""What Windows cannot hold or start as a file name: the reserved device names (alone or with
any extension: NUL.exe and NUL.tar.exe are NUL), the characters no name may hold, and a name
that ends in a space or a dot."""
import re

RESERVED_DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {f"{kind}{digit}" for kind in ("COM", "LPT")
                                                        for digit in "123456789\u00b9\u00b2\u00b3"}
FORBIDDEN_CHARACTERS = '<>:"/\\|?*'


def problem(name):
    """Why Windows cannot use name as a file name, or None."""
    try:
        name.encode("utf-16-le")
    except UnicodeEncodeError:
        return "it is not text (a name given in bytes that are not UTF-8)"
    bad = [c for c in name if c in FORBIDDEN_CHARACTERS or ord(c) < 32]
    if bad:
        return f"it holds {ascii(bad[0])}, which no Windows file name may hold"
    base = re.split(r"\.", name, maxsplit=1)[0].rstrip(" ")
    if base.upper() in RESERVED_DEVICE_NAMES:
        return f"{base} is a device name on Windows, with any extension"
    if name.endswith((" ", ".")):
        return "Windows drops a space or a dot at the end of a name"
    return None

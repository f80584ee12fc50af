"""The package digest that the bootstrapper checks: zlib's Adler-32 (RFC 1950, initial value 1)
of the package, stored as resource 138: 4 bytes, little-endian."""
import zlib


def adler32(data, running=1):
    """The digest folded over data, one piece of the package at a time."""
    return zlib.adler32(data, running)


def as_resource(value):
    return value.to_bytes(4, "little")

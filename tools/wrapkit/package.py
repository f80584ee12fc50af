"""The package: the checks that refuse a file that could never run as an installer, its
digest, and the version that it declares itself."""
import os
import zlib

import pefile

from . import profile
from .recipe import Refused

OLE_SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")


def read_package(path):
    """The installer file's bytes; Refused when it is empty or too large to be carried."""
    size = os.path.getsize(path)
    if not size:
        raise Refused(f"the installer file {path} is empty")
    if size > profile.PACKAGE_LIMIT:
        raise Refused(f"the installer file {path} holds {size} bytes: too large, since a 32-bit "
                      f"program maps its package into its own image; at most {profile.PACKAGE_LIMIT} "
                      f"bytes ({profile.PACKAGE_LIMIT // (1024 * 1024)} MiB) are wrapped")
    with open(path, "rb") as f:
        return f.read()


def check_package(path, data):
    """Raises Refused unless data is a Windows program (32- or 64-bit) that can be started."""
    if data.startswith(OLE_SIGNATURE):
        raise Refused(f"{path} is an MSI database (or another compound file), not a program: wrap "
                      f"an executable installer instead (one that installs the database itself)")
    if not data.startswith(b"MZ"):
        raise Refused(f"{path} is not a Windows program (no MZ header)")
    try:
        pe = pefile.PE(data=data, fast_load=True)
    except pefile.PEFormatError as error:
        raise Refused(f"{path} is not a Windows program or is truncated: {error}") from None
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"]:
        raise Refused(f"{path} is a DLL, not a program that can be started")
    if not pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_EXECUTABLE_IMAGE"]:
        raise Refused(f"{path} is not marked as an executable image")
    end = max([pe.OPTIONAL_HEADER.SizeOfHeaders] +
              [s.PointerToRawData + s.SizeOfRawData for s in pe.sections if s.SizeOfRawData])
    if len(data) < end:
        raise Refused(f"{path} is truncated: its sections end at byte {end}, the file holds {len(data)}")
    return pe


def digest(data):
    """The package digest that the bootstrapper checks: zlib's Adler-32, little-endian."""
    return zlib.adler32(data).to_bytes(4, "little")


def declared_version(pe):
    """The installer's own fixed file version (a, b, c, d), or None when it has no version resource."""
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    for info in getattr(pe, "VS_FIXEDFILEINFO", None) or []:
        return (info.FileVersionMS >> 16, info.FileVersionMS & 0xFFFF,
                info.FileVersionLS >> 16, info.FileVersionLS & 0xFFFF)
    return None

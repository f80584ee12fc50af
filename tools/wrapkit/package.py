"""The package: the checks that refuse a file that could never run as an installer, and what
it declares itself (version, main icon). The installer is read through pefile's mapping of the
file: its headers and resources are read, never the whole file."""
import os

from . import icons, profile
from .needs import module
from .refusal import Refused

OLE_SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")


def package_size(path):
    """The installer file's size; Refused when it is empty or too large to be carried."""
    if not os.path.isfile(path):
        raise Refused(f"no installer file {path}")
    size = os.path.getsize(path)
    if not size:
        raise Refused(f"the installer file {path} is empty")
    if size > profile.PACKAGE_LIMIT:
        raise Refused(f"the installer file {path} holds {size} bytes: too large, since a 32-bit "
                      f"program maps its package into its own image; at most {profile.PACKAGE_LIMIT} "
                      f"bytes ({profile.PACKAGE_LIMIT // (1024 * 1024)} MiB) are wrapped")
    return size


def check_package(path):
    """(size, declared version or None, main icon) of an installer; Refused unless it is a
    Windows program (32- or 64-bit) that can be started."""
    size = package_size(path)
    with open(path, "rb") as f:
        start = f.read(len(OLE_SIGNATURE))
    if start.startswith(OLE_SIGNATURE):
        raise Refused(f"{path} is an MSI database (or another compound file), not a program: wrap "
                      f"an executable installer instead (one that installs the database itself)")
    if not start.startswith(b"MZ"):
        raise Refused(f"{path} is not a Windows program (no MZ header)")
    pefile = module("pefile", "wrapping an installer")
    try:
        pe = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError as error:
        raise Refused(f"{path} is not a Windows program or is truncated: {error}") from None
    try:
        characteristics = pe.FILE_HEADER.Characteristics
        if characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"]:
            raise Refused(f"{path} is a DLL, not a program that can be started")
        if not characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_EXECUTABLE_IMAGE"]:
            raise Refused(f"{path} is not marked as an executable image")
        end = max([pe.OPTIONAL_HEADER.SizeOfHeaders] +
                  [s.PointerToRawData + s.SizeOfRawData for s in pe.sections if s.SizeOfRawData])
        if size < end:
            raise Refused(f"{path} is truncated: its sections end at byte {end}, the file holds {size}")
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        return size, declared_version(pe), icons.installer_icon(pe)
    finally:
        pe.close()


def declared_version(pe):
    """The installer's own fixed file version (a, b, c, d), or None when it has no version resource."""
    for info in getattr(pe, "VS_FIXEDFILEINFO", None) or []:
        return (info.FileVersionMS >> 16, info.FileVersionMS & 0xFFFF,
                info.FileVersionLS >> 16, info.FileVersionLS & 0xFFFF)
    return None


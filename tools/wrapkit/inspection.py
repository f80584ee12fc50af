"""`carrier inspect`: what a bootstrapper carries, read on Linux from its resources."""
import hashlib
import re
import struct
import sys

import pefile

from . import package, profile, signing
from .recipe import Refused

RT_STRING, RT_MANIFEST = 6, 24
VERSION_FIELDS = ("ProductName", "CompanyName", "FileDescription", "FileVersion", "ProductVersion",
                  "LegalCopyright", "OriginalFilename")


def resources(pe):
    """{(type, id): bytes} of the first language of each resource; named types by name."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        kind_key = str(kind.name) if kind.name is not None else kind.id
        for entry in kind.directory.entries:
            if entry.id is None or not entry.directory.entries:
                continue
            data = entry.directory.entries[0].data.struct
            found[(kind_key, entry.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def string_table_text(found, text_id):
    """Text text_id of the string table, or None when the table has no such block."""
    block = found.get((RT_STRING, text_id // 16 + 1))
    if block is None:
        return None
    offset = 0
    for _ in range(text_id % 16):
        offset += 2 + 2 * struct.unpack_from("<H", block, offset)[0]
    length = struct.unpack_from("<H", block, offset)[0]
    return block[offset + 2:offset + 2 + 2 * length].decode("utf-16-le", "replace")


def version_fields(pe):
    fields = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    fields[key.decode("utf-8", "replace")] = joined_surrogates(value.decode("utf-8", "replace"))
    return fields


def joined_surrogates(text):
    """pefile reads version texts one UTF-16 unit at a time and writes a surrogate as an
    escape (\\ud83d); this joins each pair into its character again."""
    return re.sub(r"\\u(d[89ab][0-9a-f]{2})\\u(d[c-f][0-9a-f]{2})",
                   lambda m: (chr(int(m.group(1), 16)) + chr(int(m.group(2), 16)))
                   .encode("utf-16-le", "surrogatepass").decode("utf-16-le"), text)


def read(path):
    try:
        pe = pefile.PE(path, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"],
                                               pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]])
    except (OSError, pefile.PEFormatError) as error:
        raise Refused(f"{path} is not a carrier bootstrapper: {error}") from None
    found = resources(pe)
    if (profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_RESOURCE_ID) not in found:
        raise Refused(f"{path} is not a carrier bootstrapper: it carries no "
                      f"{profile.PACKAGE_RESOURCE_TYPE} package")
    return pe, found


def main(arguments):
    if len(arguments) not in (1, 3) or len(arguments) == 3 and arguments[1] != "--extract":
        raise Refused("usage: carrier inspect <bootstrapper.exe> [--extract <file>]")
    path = arguments[0]
    pe, found = read(path)
    data = found[(profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_RESOURCE_ID)]
    stored = found.get((profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_DIGEST_ID))
    manifest = found.get((RT_MANIFEST, 1), b"").decode("utf-8", "replace")
    level = re.search(r'requestedExecutionLevel\s+level="([^"]*)"', manifest)
    lines = [("product text", string_table_text(found, profile.PRODUCT_TEXT_ID)),
             ("value name", string_table_text(found, profile.VALUE_NAME_TEXT_ID)),
             ("package", f"{len(data)} bytes, SHA-256 {hashlib.sha256(data).hexdigest()}"),
             ("package digest", digest_line(stored, data)),
             ("execution level", level.group(1) if level else "none (no manifest)")]
    fields = version_fields(pe)
    lines += [(name, fields.get(name, "(none)")) for name in VERSION_FIELDS]
    lines.append(("signed", signature_line(pe, path)))
    width = max(len(name) for name, _ in lines) + 2
    for name, value in lines:
        print(f"{name + ':':<{width}}{value if value is not None else '(none)'}")
    if len(arguments) == 3:
        with open(arguments[2], "wb") as f:
            f.write(data)
        print(f"{'extracted:':<{width}}{arguments[2]} ({len(data)} bytes)")
    return 0


def digest_line(stored, data):
    if stored is None or len(stored) != 4:
        return "none stored"
    value = struct.unpack("<I", stored)[0]
    matches = stored == package.digest(data)
    return f"Adler-32 {value:08x}, {'matches the package' if matches else 'DOES NOT MATCH the package'}"


def signature_line(pe, path):
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if not security.Size:
        return "no"
    seen = signing.describe(path)
    state = "the signature verifies" if seen["verifies"] else "the signature DOES NOT verify"
    return f"yes, by {seen['signer']} (issued by {seen['issuer']}); {state}"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

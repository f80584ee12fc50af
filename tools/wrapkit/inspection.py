"""`inspect`: what a bootstrapper carries, read from its resources on any system; the answer of
a CI gate: 0 when the package matches its digest and a signature, where there is one,
verifies; 1 when not; 2 for a file that is not a bootstrapper."""
import hashlib
import os
import re
import struct
import tempfile

import pefile

from . import package, profile, resource_section, signing
from .recipe import Refused

RT_STRING, RT_MANIFEST = 6, 24
VERSION_FIELDS = ("ProductName", "CompanyName", "FileDescription", "FileVersion", "ProductVersion",
                  "LegalCopyright", "OriginalFilename")


def resource_entries(pe):
    """{(type, id): data entry} of the first language of each resource; named types by name."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        kind_key = str(kind.name) if kind.name is not None else kind.id
        for entry in getattr(kind, "directory", None) and kind.directory.entries or []:
            if entry.id is None or not getattr(entry, "directory", None) or not entry.directory.entries:
                continue
            found[(kind_key, entry.id)] = entry.directory.entries[0].data.struct
    return found


def string_table_text(block, text_id):
    """Text text_id of a string-table block, or None."""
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


class Bootstrapper:
    """A bootstrapper's resources, read through pefile; its package is read from the file
    where it lies, one piece at a time. Refused for a file that is not a bootstrapper."""

    def __init__(self, path):
        if os.path.isdir(path):
            raise Refused(f"{path} is a folder, not a carrier bootstrapper")
        try:
            self.pe = pefile.PE(path, fast_load=True)
            self.pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"],
                                                        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]])
        except (OSError, pefile.PEFormatError) as error:
            raise Refused(f"{path} is not a carrier bootstrapper: {error}") from None
        self.path, self.entries = path, resource_entries(self.pe)
        self.package = self.entries.get((profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_RESOURCE_ID))
        if self.package is None:
            self.pe.close()
            raise Refused(f"{path} is not a carrier bootstrapper: it carries no "
                          f"{profile.PACKAGE_RESOURCE_TYPE} package")

    def data(self, kind, name):
        entry = self.entries.get((kind, name))
        return None if entry is None else self.pe.get_data(entry.OffsetToData, entry.Size)

    def package_pieces(self):
        """The package's bytes, piece by piece; fewer than its size when the file is cut short."""
        offset = self.pe.get_offset_from_rva(self.package.OffsetToData)
        left = self.package.Size
        with open(self.path, "rb") as f:
            f.seek(offset)
            while left:
                piece = f.read(min(left, resource_section.COPY_CHUNK))
                if not piece:
                    return
                left -= len(piece)
                yield piece


def extract(bootstrapper, target):
    """Writes the package to target through a temporary file beside it; (size, digest, SHA-256)."""
    if os.path.isdir(target):
        raise Refused(f"--extract {target} is a folder: give a file name")
    if os.path.exists(target) and os.path.samefile(target, bootstrapper.path):
        raise Refused(f"--extract {target} is the bootstrapper itself")
    folder = os.path.dirname(os.path.abspath(target))
    if not os.path.isdir(folder):
        raise Refused(f"--extract: no folder {folder}")
    handle, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(target)}.", suffix=".part", dir=folder)
    try:
        with os.fdopen(handle, "wb") as out:
            measured = measure(bootstrapper, out)
        os.replace(temporary, target)
        return measured
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def measure(bootstrapper, out=None):
    size, digest, sha = 0, 1, hashlib.sha256()
    for piece in bootstrapper.package_pieces():
        size, digest = size + len(piece), package.digest(piece, digest)
        sha.update(piece)
        if out:
            out.write(piece)
    return size, digest, sha.hexdigest()


def inspect(path, extract_to=None, ca_file=""):
    bootstrapper = Bootstrapper(path)
    try:
        return report(bootstrapper, extract_to, ca_file)
    finally:
        bootstrapper.pe.close()


def report(bootstrapper, extract_to, ca_file):
    pe = bootstrapper.pe
    size, digest, sha = extract(bootstrapper, extract_to) if extract_to else measure(bootstrapper)
    stored = bootstrapper.data(profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_DIGEST_ID)
    whole = size == bootstrapper.package.Size
    matches = whole and stored is not None and stored == package.digest_bytes(digest)
    manifest = (bootstrapper.data(RT_MANIFEST, 1) or b"").decode("utf-8", "replace")
    level = re.search(r'requestedExecutionLevel\s+level="([^"]*)"', manifest)
    block = bootstrapper.data(RT_STRING, profile.PRODUCT_TEXT_ID // 16 + 1)
    package_line = f"{size} bytes, SHA-256 {sha}" if whole else \
        f"CUT SHORT: {size} of its {bootstrapper.package.Size} bytes are in the file"
    lines = [("product text", string_table_text(block, profile.PRODUCT_TEXT_ID)),
             ("value name", string_table_text(block, profile.VALUE_NAME_TEXT_ID)),
             ("package", package_line),
             ("package digest", digest_line(stored, matches)),
             ("execution level", level.group(1) if level else "none (no manifest)")]
    fields = version_fields(pe)
    lines += [(name, fields.get(name, "(none)")) for name in VERSION_FIELDS]
    signed, verifies = signature_line(pe, bootstrapper.path, ca_file)
    lines.append(("signed", signed))
    if extract_to:
        lines.append(("extracted", f"{extract_to} ({size} bytes)"))
    width = max(len(name) for name, _ in lines) + 2
    for name, value in lines:
        print(f"{name + ':':<{width}}{value if value is not None else '(none)'}")
    return 0 if matches and verifies else 1


def digest_line(stored, matches):
    if stored is None or len(stored) != 4:
        return "none stored"
    value = struct.unpack("<I", stored)[0]
    return f"Adler-32 {value:08x}, {'matches the package' if matches else 'DOES NOT MATCH the package'}"


def signature_line(pe, path, ca_file):
    """(text, whether it is unsigned or its signature verifies)."""
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if not security.Size:
        return "no", True
    seen = signing.describe(path, ca_file)
    state = "the signature verifies" if seen["verifies"] else "the signature DOES NOT verify"
    return f"yes, by {seen['signer']} (issued by {seen['issuer']}); {state}", seen["verifies"]

"""`inspect`: what a bootstrapper carries, read from its resources on any system; the answer of
a CI gate: 0 when the package matches its digest and a signature, where there is one (or must
be one), verifies against the trust anchors; 1 when not, or when the bootstrapper is damaged;
2 for a file that is not a bootstrapper, or when what the check needs is missing."""
import hashlib
import os
import re
import struct
import unicodedata

import pefile

from . import package_digest, profile, resource_section, signing
from .output import AtomicFile
from .refusal import Failed, Refused

RT_STRING, RT_MANIFEST = 6, 24
VERSION_FIELDS = ("ProductName", "CompanyName", "FileDescription", "FileVersion", "ProductVersion",
                  "LegalCopyright", "OriginalFilename")
SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
# What pefile raises for a file it cannot follow.
PARSE_ERRORS = (pefile.PEFormatError, struct.error, ValueError, IndexError, OverflowError)


def resource_entries(pe):
    """{(type, id): data entry} of the first language of each resource; named types by name."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in getattr(directory, "entries", None) or []:
        kind_key = str(kind.name) if getattr(kind, "name", None) is not None else getattr(kind, "id", None)
        for entry in getattr(getattr(kind, "directory", None), "entries", None) or []:
            languages = getattr(getattr(entry, "directory", None), "entries", None)
            if getattr(entry, "id", None) is None or not languages:
                continue
            found[(kind_key, entry.id)] = getattr(getattr(languages[0], "data", None), "struct", None)
    return found


def string_table_text(block, text_id):
    """Text text_id of a string-table block, or None; Failed when the block is cut short."""
    if block is None:
        return None
    offset = 0
    for _ in range(text_id % 16 + 1):
        if offset + 2 > len(block):
            raise Failed("its string table is cut short")
        length = struct.unpack_from("<H", block, offset)[0]
        offset += 2 + 2 * length
    if offset > len(block):
        raise Failed("its string table is cut short")
    return block[offset - 2 * length:offset].decode("utf-16-le", "replace")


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


def printable(text):
    """text with its control characters (and line and paragraph separators) escaped, so that
    a crafted text can neither add lines to the answer nor drive the terminal."""
    return "".join(ascii(c)[1:-1] if unicodedata.category(c) in ("Cc", "Zl", "Zp") else c
                   for c in text)


class Bootstrapper:
    """A bootstrapper's resources, read through pefile; its package is read from the file
    where it lies, one piece at a time. Refused for a file that is not a bootstrapper, Failed
    for one that is damaged."""

    def __init__(self, path):
        if os.path.isdir(path):
            raise Refused(f"{path} is a folder, not a carrier bootstrapper")
        self.path = path
        try:
            self.pe = pefile.PE(path, fast_load=True)
        except PARSE_ERRORS as error:
            raise Refused(f"{path} is not a carrier bootstrapper: {error}") from None
        try:
            self.pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"],
                                                        SECURITY])
            self.entries = resource_entries(self.pe)
        except PARSE_ERRORS as error:
            self.pe.close()
            raise Refused(f"{path} is not a carrier bootstrapper: its resources cannot be read ({error})") from None
        self.package = self.entries.get((profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_RESOURCE_ID))
        if (profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_RESOURCE_ID) not in self.entries:
            self.pe.close()
            raise Refused(f"{path} is not a carrier bootstrapper: it carries no "
                          f"{profile.PACKAGE_RESOURCE_TYPE} package")

    def damaged(self, reason):
        return Failed(f"{self.path} is a damaged carrier bootstrapper: {reason}")

    def data(self, kind, name):
        if (kind, name) not in self.entries:
            return None
        entry = self.entries[(kind, name)]
        try:
            data = self.pe.get_data(entry.OffsetToData, entry.Size)
        except (AttributeError,) + PARSE_ERRORS:
            data = None
        if data is None or len(data) != entry.Size:
            raise self.damaged(f"resource {kind}/{name} lies outside the file")
        return data

    def package_offset(self):
        if self.package is None:
            raise self.damaged("its package entry holds no data")
        if not self.package.Size:
            raise self.damaged("its package is empty")
        try:
            return self.pe.get_offset_from_rva(self.package.OffsetToData)
        except PARSE_ERRORS:
            raise self.damaged(f"its package lies at RVA {self.package.OffsetToData:#x}, outside the file") from None

    def package_pieces(self):
        """The package's bytes, piece by piece; fewer than its size when the file is cut short."""
        offset, left = self.package_offset(), self.package.Size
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
    bootstrapper.package_offset()
    with AtomicFile(target) as made:
        measured = measure(bootstrapper, made.file)
        made.commit()
    return measured


def measure(bootstrapper, out=None):
    size, digest, sha = 0, 1, hashlib.sha256()
    for piece in bootstrapper.package_pieces():
        size, digest = size + len(piece), package_digest.adler32(piece, digest)
        sha.update(piece)
        if out:
            out.write(piece)
    return size, digest, sha.hexdigest()


def inspect(path, extract_to=None, ca_file="", require_signature=False):
    if ca_file and not os.path.isfile(ca_file):
        raise Refused(f"--ca-file: no file {ca_file}")
    bootstrapper = Bootstrapper(path)
    try:
        return report(bootstrapper, extract_to, ca_file, require_signature)
    finally:
        bootstrapper.pe.close()


def report(bootstrapper, extract_to, ca_file, require_signature):
    pe = bootstrapper.pe
    size, digest, sha = extract(bootstrapper, extract_to) if extract_to else measure(bootstrapper)
    stored = bootstrapper.data(profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_DIGEST_ID)
    whole = size == bootstrapper.package.Size
    matches = whole and stored is not None and stored == package_digest.as_resource(digest)
    manifest = (bootstrapper.data(RT_MANIFEST, 1) or b"").decode("utf-8", "replace")
    level = re.search(r'requestedExecutionLevel\s+level="([^"]*)"', manifest)
    block = bootstrapper.data(RT_STRING, profile.PRODUCT_TEXT_ID // 16 + 1)
    package_line = f"{size} bytes, SHA-256 {sha}" if whole else \
        f"CUT SHORT: {size} of its {bootstrapper.package.Size} bytes are in the file"
    try:
        texts = [string_table_text(block, profile.PRODUCT_TEXT_ID), string_table_text(block, profile.VALUE_NAME_TEXT_ID)]
    except Failed as failure:
        raise bootstrapper.damaged(failure.reason) from None
    lines = [("product text", texts[0]),
             ("value name", texts[1]),
             ("package", package_line),
             ("package digest", digest_line(stored, matches)),
             ("execution level", level.group(1) if level else "none (no manifest)")]
    fields = version_fields(pe)
    lines += [(name, fields.get(name, "(none)")) for name in VERSION_FIELDS]
    signature = signature_lines(pe, bootstrapper.path, ca_file, require_signature)
    lines += signature[:-1]
    if extract_to:
        lines.append(("extracted", f"{extract_to} ({size} bytes)"))
    width = max(len(name) for name, _ in lines) + 2
    for name, value in lines:
        print(f"{name + ':':<{width}}{printable(value) if value is not None else '(none)'}")
    return 0 if matches and signature[-1] else 1


def digest_line(stored, matches):
    if stored is None or len(stored) != 4:
        return "none stored"
    value = struct.unpack("<I", stored)[0]
    return f"Adler-32 {value:08x}, {'matches the package' if matches else 'DOES NOT MATCH the package'}"


def signature_lines(pe, path, ca_file, require_signature):
    """[(name, text)...] of the signature, then whether it passes the gate."""
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY]
    if not security.Size:
        return [("signed", "NO, and a signature is required" if require_signature else "no"), not require_signature]
    seen = signing.describe(path, ca_file)
    state = "the signature verifies" if seen["verifies"] else f"the signature DOES NOT verify: {seen['reason']}"
    lines = [("signed", f"yes, by {seen['signer']} (issued by {seen['issuer']}); {state}")]
    if seen["stamp"]:
        lines.append(("time stamp", "its chain verifies" if seen["stamp"] == "verifies" else
                      "its chain DOES NOT verify"))
    return lines + [seen["verifies"]]

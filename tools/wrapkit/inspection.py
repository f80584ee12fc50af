"""`inspect`: what a bootstrapper carries, read from its resources on any system; the answer of
a CI gate: 0 when the package matches its digest, each resource that the stub reads is there
in the one language it asks for, and the primary signature, where there is one (or must be
one), verifies against the trust anchors; 1 when not, or when the bootstrapper is damaged; 2
for a file that is not a bootstrapper, or when what the check needs is missing."""
import hashlib
import json
import os
import re
import struct
import unicodedata

from . import package_digest, profile, resource_section
from .needs import module
from .output import AtomicFile
from .recipe import STRING_TEXTS
from .refusal import Failed, Refused
from .resource_types import NAMES, RT_MANIFEST, RT_STRING, RT_VERSION

pefile = module("pefile", "carrier-wrap inspect")

VERSION_FIELDS = ("ProductName", "CompanyName", "FileDescription", "FileVersion", "ProductVersion",
                  "LegalCopyright", "OriginalFilename")
# What pefile raises for a file it cannot follow.
PARSE_ERRORS = (pefile.PEFormatError, struct.error, ValueError, IndexError, OverflowError)


# What the stub reads at run time, each in profile.RESOURCE_LANGUAGE alone: (type, id).
STUB_READS = ((profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_RESOURCE_ID),
              (profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_DIGEST_ID),
              (RT_STRING, profile.PRODUCT_TEXT_ID // 16 + 1), (RT_MANIFEST, 1), (RT_VERSION, 1))


def resource_entries(pe):
    """{(type, id): [(language, data entry)...]} of every resource, over every entry of its
    type and name (named types by their name in capitals, as the loader looks them up)."""
    found = {}
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in getattr(directory, "entries", None) or []:
        kind_key = str(kind.name).upper() if getattr(kind, "name", None) is not None else getattr(kind, "id", None)
        for entry in getattr(getattr(kind, "directory", None), "entries", None) or []:
            languages = getattr(getattr(entry, "directory", None), "entries", None)
            if getattr(entry, "id", None) is None or not languages:
                continue
            found.setdefault((kind_key, entry.id), []).extend(
                (getattr(language, "id", None), getattr(getattr(language, "data", None), "struct", None))
                for language in languages)
    return found


def resource_name(key):
    kind, name = key
    return f"{NAMES.get(kind, kind)}/{name}"


def other_languages(entries):
    """[text...]: each resource that the stub reads and that the file holds otherwise than
    once, in the one language: which one the stub gets would be the user's language's."""
    found = []
    for key in STUB_READS:
        languages = [language for language, _ in entries.get(key, [])]
        if languages and languages != [profile.RESOURCE_LANGUAGE]:
            found.append(f"{resource_name(key)} in language{'s' if len(languages) > 1 else ''} "
                         f"{', '.join(f'{language:#06x}' if isinstance(language, int) else '(none)' for language in languages)}")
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


# The controls of bidirectional text: shown as they are, they reorder what the terminal shows.
BIDI_CONTROLS = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"


def printable(text):
    """text with its control characters (line and paragraph separators and the controls of
    bidirectional text too) escaped, so that a crafted text can neither add lines to the
    answer, nor drive the terminal, nor show itself in another order."""
    return "".join(ascii(c)[1:-1] if unicodedata.category(c) in ("Cc", "Zl", "Zp") or c in BIDI_CONTROLS else c
                   for c in text)


class Bootstrapper:
    """A bootstrapper's bytes, read once: its resources and package through pefile, and its
    signature, are all judged from them, never from the file read again. Refused for a file
    that is not a bootstrapper, Failed for one that is damaged."""

    def __init__(self, path):
        if os.path.isdir(path):
            raise Refused(f"{path} is a folder, not a carrier bootstrapper")
        self.path = path
        with open(path, "rb") as f:
            self.bytes = f.read()
        try:
            self.pe = pefile.PE(data=self.bytes, fast_load=True)
        except PARSE_ERRORS as error:
            raise Refused(f"{path} is not a carrier bootstrapper: {error}") from None
        try:
            self.pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
            self.entries = resource_entries(self.pe)
        except PARSE_ERRORS as error:
            self.pe.close()
            raise Refused(f"{path} is not a carrier bootstrapper: its resources cannot be read ({error})") from None
        self.refused = other_languages(self.entries)
        self.package = self.entry(profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_RESOURCE_ID)
        if (profile.PACKAGE_RESOURCE_TYPE, profile.PACKAGE_RESOURCE_ID) not in self.entries:
            self.pe.close()
            raise Refused(f"{path} is not a carrier bootstrapper: it carries no "
                          f"{profile.PACKAGE_RESOURCE_TYPE} package")

    def damaged(self, reason):
        return Failed(f"{self.path} is a damaged carrier bootstrapper: {reason}")

    def entry(self, kind, name):
        """The data entry of the stub's language (what the stub reads), else None."""
        return next((entry for language, entry in self.entries.get((kind, name), [])
                     if language == profile.RESOURCE_LANGUAGE), None)

    def data(self, kind, name):
        if (kind, name) not in self.entries:
            return None
        entry = self.entry(kind, name)
        if entry is None:
            return None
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
        view = memoryview(self.bytes)
        while left and offset < len(view):
            piece = view[offset:offset + min(left, resource_section.COPY_CHUNK)]
            offset += len(piece)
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


class Gate:
    """What inspect is asked to require of a signature (the options of the command line)."""

    def __init__(self, ca_files=(), require_signature=False, signers=(), allow_weak_digest=False,
                 require_timestamp=False, require_nested_trust=False):
        self.ca_files, self.require_signature, self.signers = list(ca_files), require_signature, list(signers)
        self.allow_weak_digest, self.require_timestamp = allow_weak_digest, require_timestamp
        self.require_nested_trust = require_nested_trust


def inspect(path, extract_to=None, gate=None, as_json=False):
    gate = gate or Gate()
    for thumbprint in gate.signers:
        if not re.fullmatch(r"[0-9a-fA-F]{64}", thumbprint):
            raise Refused(f"--signer {thumbprint} is not a SHA-256 thumbprint (64 hexadecimal digits)")
    from . import authenticode
    authenticode.read_anchors(gate.ca_files)
    bootstrapper = Bootstrapper(path)
    try:
        return report(bootstrapper, extract_to, gate, as_json)
    finally:
        bootstrapper.pe.close()


def report(bootstrapper, extract_to, gate, as_json):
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
        texts = {field.name: string_table_text(block, field.text_id) for field in STRING_TEXTS}
    except Failed as failure:
        raise bootstrapper.damaged(failure.reason) from None
    fields = version_fields(pe)
    signature = signature_report(bootstrapper, gate)
    answer = {
        "file": bootstrapper.path,
        **texts,
        "package": {"size": size, "declared_size": bootstrapper.package.Size, "whole": whole,
                    "sha256": sha if whole else None},
        "package_digest": {"stored": f"{struct.unpack('<I', stored)[0]:08x}" if stored and len(stored) == 4 else None,
                           "matches": matches},
        "execution_level": level.group(1) if level else None,
        "version": {name: fields.get(name) for name in VERSION_FIELDS},
        "other_languages": bootstrapper.refused,
        **signature["answer"],
        "extracted": extract_to,
    }
    passes = matches and not bootstrapper.refused and signature["passes"]
    answer["passes"] = passes
    if as_json:
        print(json.dumps(answer, ensure_ascii=True, indent=2))
        return 0 if passes else 1
    lines = [(name.replace("_", " "), text) for name, text in texts.items()]
    lines += [("package", package_line),
              ("package digest", digest_line(stored, matches)),
              ("execution level", level.group(1) if level else "none (no manifest)")]
    lines += [(name, fields.get(name, "(none)")) for name in VERSION_FIELDS]
    if bootstrapper.refused:
        lines += [("REFUSED", f"{refused}: the stub reads language {profile.RESOURCE_LANGUAGE:#06x} alone, "
                              f"and no other may be there") for refused in bootstrapper.refused]
    lines += signature["lines"]
    if extract_to:
        lines.append(("extracted", f"{extract_to} ({size} bytes)"))
    width = max(len(name) for name, _ in lines) + 2
    for name, value in lines:
        print(f"{name + ':':<{width}}{printable(value) if value is not None else '(none)'}")
    return 0 if passes else 1


def digest_line(stored, matches):
    if stored is None or len(stored) != 4:
        return "none stored"
    value = struct.unpack("<I", stored)[0]
    return f"Adler-32 {value:08x}, {'matches the package' if matches else 'DOES NOT MATCH the package'}"


def signature_report(bootstrapper, gate):
    """{"lines": [(name, text)...], "answer": {...} for --json, "passes": bool} of the file's
    certificate table and signatures: the primary one decides."""
    from . import authenticode  # a file without a signature is judged without asn1crypto
    data = bootstrapper.bytes
    layout = authenticode.Layout.of(data)
    signed = bool(layout.size or layout.table)
    if not signed:
        problems = layout.problems()
        lines = [("signed", "NO, and a signature is required" if gate.require_signature else "no")]
        lines += [("overlay", "DATA WHERE NONE BELONGS: " + problem) for problem in problems]
        return {"lines": lines, "passes": not gate.require_signature and not problems,
                "answer": {"signed": False, "certificate_table": [], "overlay": len(data) - layout.sections_end
                           if len(data) > layout.sections_end else 0, "signatures": []}}
    verdict = authenticode.examine(bootstrapper.path, gate.ca_files, gate.signers, gate.allow_weak_digest,
                                   gate.require_timestamp, gate.require_nested_trust, data=data)
    lines = [("certificate table", "HOLDS MORE THAN ITS SIGNATURE: " + problem) for problem in verdict.table_problems]
    signatures = ([verdict.primary] if verdict.primary else []) + verdict.nested
    for signature in signatures:
        label = "signed" if signature.role == "primary" else f"{signature.role} signature"
        state = "the signature verifies" if signature.verifies else \
            f"the signature DOES NOT verify: {signature.reason}"
        lines.append((label, f"yes, by {signature.signer} (issued by {signature.issuer}); {state}"
                      if signature.role == "primary" else
                      f"by {signature.signer} (issued by {signature.issuer}); {state}"))
        prefix = "" if signature.role == "primary" else signature.role + " "
        lines.append((prefix + "signer SHA-256", signature.thumbprint or "(unknown)"))
        lines.append((prefix + "digest", signature.algorithm))
        lines.append((prefix + "signing time", authenticode.utc(signature.signing_time) or "(none)"))
        stamp = signature.stamp
        lines.append((prefix + "time stamp", "none" if stamp is None else
                      f"{stamp.kind}, {authenticode.utc(stamp.time) or '(no time)'} by {stamp.authority}; " +
                      ("its chain verifies" if stamp.verifies else f"its chain DOES NOT verify: {stamp.reason}")))
    if not verdict.primary:
        lines.append(("signed", "yes, but its signature cannot be read"))
    return {"lines": lines, "passes": verdict.passes,
            "answer": {"signed": True, "certificate_table": verdict.table_problems, "overlay": 0,
                       "signatures": [signature.as_dict() for signature in signatures]}}

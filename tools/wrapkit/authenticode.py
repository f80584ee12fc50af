"""A signed file's Authenticode signatures, judged from the file's own structure: the
certificate table (read through the PE headers), the PKCS#7 SignedData in it (parsed with
asn1crypto), its nested signatures and its time stamps. The cryptographic checks are made by
osslsigncode and openssl on one signature at a time, each given alone, and decided by their
exit codes; what a signature is, and why it fails, is read from the parsed structure."""
import collections
import dataclasses
import datetime
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from .needs import module
from .refusal import Failed, Refused
from .resource_section import align

WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0200, 0x0002
WIN_CERTIFICATE = struct.Struct("<IHH")
# Offsets inside the PE32 optional header.
CHECKSUM, NUMBER_OF_DIRECTORIES, DATA_DIRECTORIES, SECURITY_DIRECTORY = 64, 92, 96, 4
PE32_PLUS_MAGIC = 0x20B
SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"
RFC3161_TIME_STAMP = "1.3.6.1.4.1.311.3.3.1"
COUNTERSIGNATURE = "1.2.840.113549.1.9.6"
CODE_SIGNING, TIME_STAMPING = "1.3.6.1.5.5.7.3.3", "1.3.6.1.5.5.7.3.8"
WEAK_DIGESTS = ("md5", "sha1")
DIGEST_NAMES = {"md5": "MD5", "sha1": "SHA-1", "sha256": "SHA-256", "sha384": "SHA-384", "sha512": "SHA-512"}
OSSLSIGNCODE_MISSING = "osslsigncode was not found: signing and checking a signature need it"
OPENSSL_MISSING = "openssl was not found: checking a time stamp needs it"


Modules = collections.namedtuple("Modules", "cms tsp x509 algos core parser")


def asn1():
    """asn1crypto's modules that a signature is read with; imported on first use."""
    return Modules(*module("asn1crypto", "judging a signature", ("cms", "tsp", "x509", "algos", "core", "parser")))


def tool(name, missing):
    found = shutil.which(name)
    if found is None:
        raise Refused(missing)
    return found


def run_tool(program, arguments, password=None):
    """A tool's exit code (True for 0) and its output, which only --verbose ever shows."""
    done = subprocess.run([program] + arguments, input=password, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode == 0, (done.stdout + done.stderr).decode("utf-8", "replace")


def run(arguments, password=None):
    """osslsigncode's exit code (True for 0) and its output."""
    return run_tool(tool("osslsigncode", OSSLSIGNCODE_MISSING), arguments, password)


def openssl(arguments):
    return run_tool(tool("openssl", OPENSSL_MISSING), arguments)


# ---- The certificate table ------------------------------------------------------------

@dataclasses.dataclass
class Layout:
    """Where a PE file's parts lie: the security directory's entry, its certificate table and
    the end of its last section."""
    data: bytes
    entry: int            # file offset of the security directory's entry, None without one
    table: int            # the certificate table's file offset and size (0, 0: none)
    size: int
    sections_end: int

    @classmethod
    def of(cls, data):
        """Failed for headers that cannot be followed."""
        try:
            pe = struct.unpack_from("<I", data, 0x3C)[0]
            sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
            optional = pe + 24
            # PE32+ has an 8-byte ImageBase and four 8-byte stack and heap sizes: 16 more bytes.
            wide = 16 if struct.unpack_from("<H", data, optional)[0] == PE32_PLUS_MAGIC else 0
            count = struct.unpack_from("<I", data, optional + NUMBER_OF_DIRECTORIES + wide)[0]
            headers_end = struct.unpack_from("<I", data, optional + 60)[0]
            table = optional + optional_size
            ends = [headers_end]
            for index in range(sections):
                raw_size, raw_offset = struct.unpack_from("<II", data, table + 40 * index + 16)
                if raw_size:
                    ends.append(raw_offset + raw_size)
        except struct.error:
            raise Failed("its headers are cut short") from None
        entry = optional + DATA_DIRECTORIES + wide + 8 * SECURITY_DIRECTORY
        if count <= SECURITY_DIRECTORY or entry + 8 > optional + optional_size:
            return cls(data, None, 0, 0, max(ends))
        offset, size = struct.unpack_from("<II", data, entry)
        return cls(data, entry, offset, size, max(ends))

    def problems(self):
        """Why the certificate table holds more than one signature, or the file more than its
        sections and that table: [reason...]."""
        length = len(self.data)
        if not self.size and not self.table:
            if length > self.sections_end:
                return [f"{length - self.sections_end} bytes lie after its last section, where no "
                        f"signature and no section covers them"]
            return []
        if not self.size or self.table + self.size > length or self.table < self.sections_end:
            return [f"its certificate table ({self.size} bytes at offset {self.table}) lies outside the "
                    f"file's end ({length} bytes, its sections end at {self.sections_end})"]
        found = []
        gap = self.data[self.sections_end:self.table]
        if self.table != align(self.sections_end, 8) or gap.strip(b"\0"):
            found.append(f"{self.table - self.sections_end} bytes lie between its last section and its "
                         f"certificate table")
        if self.table + self.size != length:
            found.append(f"{length - self.table - self.size} bytes follow its certificate table")
        if self.size < WIN_CERTIFICATE.size:
            return found + [f"its certificate table holds {self.size} bytes, less than one entry"]
        entry_length, revision, kind = WIN_CERTIFICATE.unpack_from(self.data, self.table)
        if revision != WIN_CERT_REVISION_2_0 or kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA:
            found.append(f"its certificate entry is of revision {revision:#06x} and type {kind}, not "
                         f"revision 2.0 and type PKCS_SIGNED_DATA")
        if entry_length != self.size:
            found.append(f"its certificate entry says {entry_length} bytes, in a table of {self.size}: "
                         f"{'more than one entry' if entry_length < self.size else 'an entry cut short'}")
        der = self.der_length()
        if der is None:
            return found + ["its certificate entry holds no DER-encoded PKCS#7 structure"]
        expected = WIN_CERTIFICATE.size + align(der, 8)
        if entry_length != expected:
            found.append(f"its certificate entry holds {entry_length - WIN_CERTIFICATE.size - der} bytes "
                         f"beyond its {der}-byte signature, where at most 7 bytes of padding belong")
        padding = self.data[self.table + WIN_CERTIFICATE.size + der:self.table + min(entry_length, expected)]
        if padding.strip(b"\0"):
            found.append("its certificate entry's padding holds bytes other than zero")
        return found

    def der_length(self):
        """The length of the DER element at the start of the certificate entry, or None."""
        parser = asn1().parser
        body = self.data[self.table + WIN_CERTIFICATE.size:self.table + self.size]
        try:
            _, _, _, header, contents, trailer = parser.parse(body)
        except ValueError:
            return None
        return len(header) + len(contents) + len(trailer)

    def signature(self):
        der = self.der_length()
        start = self.table + WIN_CERTIFICATE.size
        return self.data[start:start + der]

    def digest(self, algorithm):
        """The file's Authenticode digest: every byte but the checksum, the security
        directory's entry and the certificate table."""
        h = hashlib.new(algorithm)
        checksum = struct.unpack_from("<I", self.data, 0x3C)[0] + 24 + CHECKSUM
        h.update(self.data[:checksum])
        h.update(self.data[checksum + 4:self.entry])
        end = self.table if self.size else len(self.data)
        h.update(self.data[self.entry + 8:end])
        return h.digest()

    def with_signature(self, der):
        """The file's bytes with der as its one signature."""
        body = der + bytes(-len(der) % 8)
        head = bytearray(self.data[:self.table] if self.size else self.data)
        head += bytes(align(len(head), 8) - len(head))
        struct.pack_into("<II", head, self.entry, len(head), WIN_CERTIFICATE.size + len(body))
        return bytes(head) + WIN_CERTIFICATE.pack(WIN_CERTIFICATE.size + len(body), WIN_CERT_REVISION_2_0,
                                                  WIN_CERT_TYPE_PKCS_SIGNED_DATA) + body


# ---- Anchors ---------------------------------------------------------------------------

def read_anchors(paths):
    """The PEM text of every --ca-file; Refused (it cannot judge) for one that cannot be read
    or holds no certificate."""
    texts = []
    for path in paths:
        if not os.path.isfile(path):
            raise Refused(f"--ca-file: no file {path}")
        try:
            with open(path, "rb") as f:
                text = f.read()
        except OSError as error:
            raise Refused(f"--ca-file {path} cannot be read: {error.strerror or error}") from None
        if b"-----BEGIN CERTIFICATE-----" not in text:
            raise Refused(f"--ca-file {path} holds no PEM certificate")
        texts.append(text.rstrip(b"\n") + b"\n")
    return b"".join(texts)


def platform_anchors(purpose):
    """The platform's trusted roots as PEM text: on Windows, the ROOT store's certificates
    trusted for purpose (an OID), or for every purpose; elsewhere the certificate file (else
    folder) that OpenSSL is set up with. Empty when there is none."""
    import ssl  # here alone: its import costs a wrap that does not sign a fifth of its time
    if sys.platform == "win32":
        return "".join(ssl.DER_cert_to_PEM_cert(data) for data, encoding, trust in ssl.enum_certificates("ROOT")
                       if encoding == "x509_asn" and (trust is True or purpose in trust)).encode("ascii")
    paths = ssl.get_default_verify_paths()
    names = [paths.cafile] if paths.cafile and os.path.isfile(paths.cafile) else \
        [os.path.join(paths.capath, name) for name in sorted(os.listdir(paths.capath))] \
        if paths.capath and os.path.isdir(paths.capath) else []
    found = []
    for name in names:
        try:
            with open(name, "rb") as f:
                text = f.read()
        except OSError:
            continue
        if b"-----BEGIN CERTIFICATE-----" in text:
            found.append(text.rstrip(b"\n") + b"\n")
    return b"".join(found)


class Anchors:
    """The trust anchors, as files in a folder of their own: those of --ca-file (all of them)
    for code signing and time stamps alike, else the platform's for each purpose."""

    def __init__(self, ca_files, folder):
        self.given = bool(ca_files)
        given = read_anchors(ca_files) if ca_files else None
        self.files, self.certificates = {}, {}
        for purpose in (CODE_SIGNING, TIME_STAMPING):
            text = given if given is not None else platform_anchors(purpose)
            if not text:
                raise Refused("no trusted certificates to check the signature against: this system's store "
                              "was not found; give them with --ca-file")
            path = os.path.join(folder, f"anchors-{len(self.files)}.pem")
            with open(path, "wb") as f:
                f.write(text)
            self.files[purpose] = path
            self.certificates[purpose] = pem_certificates(text)

    def where(self):
        return "those of --ca-file" if self.given else "this system's store; or give --ca-file"


def pem_certificates(text):
    pem, x509 = module("asn1crypto", "judging a signature", ("pem", "x509"))
    found = []
    for kind, _, der in pem.unarmor(text, multiple=True):
        if kind == "CERTIFICATE":
            try:
                found.append(x509.Certificate.load(der))
            except ValueError:
                pass
    return found


# ---- One signature ---------------------------------------------------------------------

def spc_indirect_data():
    core, algos = module("asn1crypto", "judging a signature", ("core", "algos"))

    class SpcAttributeTypeAndOptionalValue(core.Sequence):
        _fields = [("type", core.ObjectIdentifier), ("value", core.Any, {"optional": True})]

    class SpcIndirectDataContent(core.Sequence):
        _fields = [("data", SpcAttributeTypeAndOptionalValue), ("message_digest", algos.DigestInfo)]
    return SpcIndirectDataContent


def common_name(name):
    """A Name as /CN=..., or as its whole text when it has no common name."""
    found = name.native.get("common_name")
    if isinstance(found, list):
        found = found[0]
    return "/CN=" + found if found else name.human_friendly or "(no name)"


def name_of(certificate):
    return common_name(certificate.subject)


def utc(moment):
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC") if moment else None


@dataclasses.dataclass
class Stamp:
    kind: str
    time: datetime.datetime = None
    authority: str = ""
    verifies: bool = False
    reason: str = ""

    def as_dict(self):
        return {"kind": self.kind, "time": utc(self.time), "authority": self.authority,
                "verifies": self.verifies, "reason": self.reason}


@dataclasses.dataclass
class Signature:
    role: str
    signer: str = "(unknown)"
    issuer: str = "(unknown)"
    thumbprint: str = ""
    algorithm: str = "(unknown)"
    signing_time: datetime.datetime = None
    stamp: Stamp = None
    verifies: bool = False
    reason: str = ""

    def as_dict(self):
        return {"role": self.role, "signer": self.signer, "issuer": self.issuer, "thumbprint": self.thumbprint,
                "algorithm": self.algorithm, "signing_time": utc(self.signing_time),
                "time_stamp": self.stamp.as_dict() if self.stamp else None,
                "verifies": self.verifies, "reason": self.reason}


@dataclasses.dataclass
class Rules:
    anchors: Anchors
    signers: tuple = ()
    allow_weak_digest: bool = False
    require_timestamp: bool = False


def attributes(signer_info, field):
    found = signer_info[field]
    return [] if isinstance(found, asn1().core.Void) else list(found)


def unsigned_values(signer_info, oid):
    values = []
    for attribute in attributes(signer_info, "unsigned_attrs"):
        if attribute["type"].dotted == oid:
            values.extend(attribute["values"])
    return values


def without_unsigned(content_info, keep):
    """A copy of a signature whose signer keeps only the unsigned attributes of the OIDs keep:
    its signed part is untouched, so it verifies as before."""
    cms = asn1().cms
    copy = cms.ContentInfo.load(content_info.dump())
    signer = copy["content"]["signer_infos"][0]
    kept = [attribute for attribute in attributes(signer, "unsigned_attrs") if attribute["type"].dotted in keep]
    signer["unsigned_attrs"] = cms.CMSAttributes(kept) if kept else None
    return copy.dump()


def signed_attribute(signer_info, name):
    for attribute in attributes(signer_info, "signed_attrs"):
        if attribute["type"].native == name:
            return attribute["values"][0]
    return None


def certificate_of(signed_data, signer_info):
    """The signer's certificate among those the signature carries, or None."""
    sid = signer_info["sid"]
    for certificate in carried_certificates(signed_data):
        if sid.name == "issuer_and_serial_number":
            if (certificate.issuer == sid.chosen["issuer"]
                    and certificate.serial_number == sid.chosen["serial_number"].native):
                return certificate
        elif certificate.key_identifier == sid.chosen.native:
            return certificate
    return None


def carried_certificates(signed_data):
    """The X.509 certificates that a SignedData carries (other kinds left out)."""
    return [choice.chosen for choice in signed_data["certificates"] or [] if choice.name == "certificate"]


def leads_to(certificate, carried, anchors):
    """Whether a chain of names leads from certificate through carried to an anchor."""
    seen = 0
    while certificate is not None and seen < 16:
        if any(anchor.subject == certificate.issuer for anchor in anchors) or \
                any(anchor.dump() == certificate.dump() for anchor in anchors):
            return True
        if certificate.self_signed != "no":
            return False
        certificate = next((other for other in carried if other.subject == certificate.issuer), None)
        seen += 1
    return False


def valid_at(certificate, moment):
    validity = certificate["tbs_certificate"]["validity"]
    return validity["not_before"].native <= moment <= validity["not_after"].native


def purposes(certificate):
    usage = certificate.extended_key_usage_value
    return None if usage is None else [purpose.dotted for purpose in usage]


def judge(layout, content_info, role, rules, folder):
    """A Signature: the verdict on content_info (a signature of the file of layout) alone."""
    seen = Signature(role)
    try:
        if content_info["content_type"].native != "signed_data":
            seen.reason = "it is no PKCS#7 SignedData"
            return seen
        signed = content_info["content"]
        signers = list(signed["signer_infos"])
        if len(signers) != 1:
            seen.reason = f"it holds {len(signers)} signers, not one"
            return seen
        signer_info = signers[0]
        certificate = certificate_of(signed, signer_info)
        carried = carried_certificates(signed)
        if certificate is not None:
            seen.signer, seen.issuer = name_of(certificate), common_name(certificate.issuer)
            seen.thumbprint = hashlib.sha256(certificate.dump()).hexdigest()
        time = signed_attribute(signer_info, "signing_time")
        seen.signing_time = time.native if time is not None else None
        encapsulated = signed["encap_content_info"]
        if encapsulated["content_type"].dotted != SPC_INDIRECT_DATA:
            seen.reason = "it signs no Authenticode digest of a file"
            return seen
        # The content as stored: [0] EXPLICIT around the SpcIndirectDataContent.
        indirect = spc_indirect_data().load(asn1().parser.parse(encapsulated["content"].dump())[4])
        algorithm = indirect["message_digest"]["digest_algorithm"]["algorithm"].native
        outer = signer_info["digest_algorithm"]["algorithm"].native
        seen.algorithm = DIGEST_NAMES.get(algorithm, algorithm)
        stamp_valid = judge_stamp(signed, signer_info, rules, folder, seen)
        # What the check must know before osslsigncode is asked: the reason is then the file's.
        if algorithm not in DIGEST_NAMES:
            seen.reason = f"its digest algorithm {algorithm} is not one Windows computes"
            return seen
        if indirect["message_digest"]["digest"].native != layout.digest(algorithm):
            seen.reason = "the file was changed after it was signed (its Authenticode digest differs)"
            return seen
        weak = [DIGEST_NAMES.get(name, name) for name in (algorithm, outer) if name in WEAK_DIGESTS]
        if weak and not rules.allow_weak_digest:
            seen.reason = f"its digest algorithm is {weak[0]}, which is weak (--allow-weak-digest lets it pass)"
            return seen
        if certificate is None:
            seen.reason = "its signer's certificate is not in it"
            return seen
        usage = purposes(certificate)
        if usage is not None and CODE_SIGNING not in usage:
            seen.reason = "its signer's certificate is not for code signing (its extended key usage lacks it)"
            return seen
        if rules.signers and seen.thumbprint not in rules.signers:
            seen.reason = f"its signer {seen.thumbprint} is none of those of --signer"
            return seen
        moment = seen.stamp.time if stamp_valid else datetime.datetime.now(datetime.timezone.utc)
        anchors = rules.anchors.certificates[CODE_SIGNING]
        # The signature alone, its nested ones left out: osslsigncode's exit code then speaks
        # of this one; its time stamp stays when that verified, so the certificate is judged
        # at its time.
        alone = without_unsigned(content_info, (RFC3161_TIME_STAMP, COUNTERSIGNATURE) if stamp_valid else ())
        path = os.path.join(folder, "alone.exe")
        with open(path, "wb") as f:
            f.write(layout.with_signature(alone))
        ok, _ = run(["verify", "-CAfile", rules.anchors.files[CODE_SIGNING], "-TSA-CAfile",
                     rules.anchors.files[TIME_STAMPING], "-in", path])
        if ok:
            seen.verifies = True
            if rules.require_timestamp and not stamp_valid:
                seen.verifies = False
                seen.reason = "it carries no time stamp, and one is required" if seen.stamp is None else \
                    "its time stamp does not verify, and one is required"
            elif seen.stamp is not None and not stamp_valid:
                seen.verifies = False
                seen.reason = "its time stamp does not verify: " + seen.stamp.reason
        elif not valid_at(certificate, moment):
            seen.reason = (f"its signer's certificate was not valid at {utc(moment)} "
                           f"({'its time stamp' if stamp_valid else 'now; it has no time stamp that verifies'})")
        elif not leads_to(certificate, carried, anchors):
            seen.reason = f"it chains to no trusted certificate ({rules.anchors.where()})"
        else:
            seen.reason = "its signature value or its chain does not verify cryptographically"
    except (ValueError, KeyError, TypeError, AttributeError) as error:
        seen.verifies = False
        seen.reason = f"its structure cannot be read ({type(error).__name__})"
    return seen


def judge_stamp(signed, signer_info, rules, folder, seen):
    """Reads the time stamp (RFC 3161 token, else Authenticode countersignature) into
    seen.stamp and checks it by its own chain; whether it verifies."""
    cms, tsp = asn1().cms, asn1().tsp
    tokens = unsigned_values(signer_info, RFC3161_TIME_STAMP)
    countersignatures = unsigned_values(signer_info, COUNTERSIGNATURE)
    if not tokens and not countersignatures:
        return False
    anchors = rules.anchors.files[TIME_STAMPING]
    data = os.path.join(folder, "signature.bin")
    with open(data, "wb") as f:
        f.write(signer_info["signature"].native)
    if tokens:
        seen.stamp = Stamp("RFC 3161")
        token = cms.ContentInfo.load(tokens[0].dump())
        inner = token["content"]
        info = inner["encap_content_info"]["content"].parsed  # a TSTInfo, asn1crypto.tsp loaded
        if not isinstance(info, tsp.TSTInfo):
            raise ValueError("the time stamp token holds no TSTInfo")
        seen.stamp.time = info["gen_time"].native
        stamp_signer = list(inner["signer_infos"])[0] if len(inner["signer_infos"]) else None
        authority = certificate_of(inner, stamp_signer) if stamp_signer is not None else None
        seen.stamp.authority = name_of(authority) if authority is not None else "(unknown)"
        path = os.path.join(folder, "token.der")
        with open(path, "wb") as f:
            f.write(token.dump())
        ok, _ = openssl(["ts", "-verify", "-in", path, "-token_in", "-data", data, "-CAfile", anchors])
    else:
        seen.stamp = Stamp("Authenticode")
        counter = countersignatures[0]
        time = signed_attribute(counter, "signing_time")
        seen.stamp.time = time.native if time is not None else None
        authority = certificate_of(signed, counter)
        seen.stamp.authority = name_of(authority) if authority is not None else "(unknown)"
        # The countersignature as a detached SignedData of its own over the signature's value.
        alone = cms.ContentInfo({"content_type": "signed_data", "content": {
            "version": "v1", "digest_algorithms": [counter["digest_algorithm"]],
            "encap_content_info": {"content_type": "data"},
            "certificates": signed["certificates"], "signer_infos": [counter]}})
        path = os.path.join(folder, "countersignature.der")
        with open(path, "wb") as f:
            f.write(alone.dump())
        ok, _ = openssl(["cms", "-verify", "-inform", "DER", "-in", path, "-content", data, "-binary",
                         "-CAfile", anchors, "-purpose", "timestampsign", "-out", os.devnull])
    seen.stamp.verifies = ok
    if not ok:
        carried = carried_certificates(token["content"] if tokens else signed)
        seen.stamp.reason = f"its chain leads to no trusted certificate ({rules.anchors.where()})" \
            if authority is None or not leads_to(authority, carried, rules.anchors.certificates[TIME_STAMPING]) \
            else "it does not verify over this signature's value, or its certificate is not for time stamping"
    return ok


# ---- The file ----------------------------------------------------------------------------

@dataclasses.dataclass
class Verdict:
    table_problems: list
    primary: Signature = None
    nested: list = dataclasses.field(default_factory=list)
    passes: bool = False


def examine(path, ca_files=(), signers=(), allow_weak_digest=False, require_timestamp=False,
            require_nested_trust=False, data=None):
    """The Verdict on a file's signatures: its primary one decides; nested ones are listed,
    and fail it only with require_nested_trust."""
    if data is None:
        with open(path, "rb") as f:
            data = f.read()
    layout = Layout.of(data)
    problems = layout.problems()
    verdict = Verdict(problems)
    if not layout.size or layout.der_length() is None:
        return verdict
    cms = asn1().cms
    with tempfile.TemporaryDirectory() as folder:
        rules = Rules(Anchors(list(ca_files), folder), tuple(s.lower() for s in signers),
                      allow_weak_digest, require_timestamp)
        try:
            content_info = cms.ContentInfo.load(layout.signature())
            content_info["content"]["signer_infos"]
        except ValueError as error:
            verdict.primary = Signature("primary", reason=f"its signature cannot be read ({error})".splitlines()[0])
            return verdict
        verdict.primary = judge(layout, content_info, "primary", rules, folder)
        try:
            signer_info = list(content_info["content"]["signer_infos"])[0]
            nested = unsigned_values(signer_info, NESTED_SIGNATURE)
        except (ValueError, KeyError, IndexError):
            nested = []
        for index, inner in enumerate(nested):
            try:
                inner = cms.ContentInfo.load(inner.dump())
                judged = judge(layout, inner, f"nested {index + 1}", rules, folder)
            except ValueError:
                judged = Signature(f"nested {index + 1}", reason="its structure cannot be read")
            verdict.nested.append(judged)
    verdict.passes = not problems and verdict.primary.verifies and \
        (not require_nested_trust or all(signature.verifies for signature in verdict.nested))
    return verdict

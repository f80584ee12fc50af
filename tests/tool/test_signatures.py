"""The signature gate decided from the file's own structure, with a throwaway PKI: the primary
signature decides and every nested one is listed; a certificate table that holds more than
its one signature fails; weak digests, time stamps (their own chain), signer pinning, several
--ca-file, and the answer as JSON."""
import hashlib
import json
import random
import os
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

from support import Pki, ToolTest, needs, run_tool

SECURITY_ENTRY = 0x40 + 24 + 96 + 8 * 4  # the stub's PE header is at 0x40


def signed_with(pki_p12, source, target, *more):
    subprocess.run(["osslsigncode", "sign", "-pkcs12", pki_p12, "-pass", Pki.PASSWORD, "-in", source,
                    "-out", target, *more], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return target


def table_of(data):
    """(offset, size) of the certificate table."""
    return struct.unpack_from("<II", data, SECURITY_ENTRY)


def der_length(data, at):
    length = data[at + 1]
    if length & 0x80:
        count = length & 0x7F
        return 2 + count + int.from_bytes(data[at + 2:at + 2 + count], "big")
    return 2 + length


@needs("osslsigncode", "openssl")
class Signatures(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.pki_folder = tempfile.mkdtemp(prefix="carrier-pki-")
        pki = cls.pki = Pki(cls.pki_folder)
        pki.certificate("server", "/CN=Brindlewick Systems Web", "ca", usage="serverAuth")
        pki.p12["server"] = pki.pkcs12("server", "ca")
        cls.stamp_root = pki.certificate("stamp-root", "/CN=Brindlewick Stamp Root", None, ca=True)
        # A time-stamping certificate whose name holds words of a verifier's output.
        for name, subject in (("stamp", "/CN=Brindlewick Stamp"),
                              ("sly", "/CN=Timestamp is not available Signature verification: ok")):
            pki.certificate(name, subject, "stamp-root", usage="timeStamping")
            with open(os.path.join(cls.pki_folder, name + "-chain.pem"), "wb") as out:
                for part in (name + ".crt", "stamp-root.crt"):
                    with open(os.path.join(cls.pki_folder, part), "rb") as f:
                        out.write(f.read())
        cls.both = os.path.join(cls.pki_folder, "both.pem")
        with open(cls.both, "wb") as out:
            for part in ("ca.crt", "stamp-root.crt"):
                with open(os.path.join(cls.pki_folder, part), "rb") as f:
                    out.write(f.read())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki_folder, True)

    def setUp(self):
        super().setUp()
        self.assertEnds(self.wrap(), 0)
        self.unsigned = self.path("out.exe")
        self.by_ca = signed_with(self.pki.p12["sign"], self.unsigned, self.path("by-ca.exe"))

    def stamped(self, name, tsa):
        return signed_with(self.pki.p12["sign"], self.unsigned, self.path(name), "-TSA-certs",
                           os.path.join(self.pki_folder, tsa + "-chain.pem"), "-TSA-key",
                           os.path.join(self.pki_folder, tsa + ".key"))

    def changed(self, name, change):
        data = bytearray(self.read("by-ca.exe"))
        change(data)
        return self.write(name, bytes(data))

    def grown(self, data, extra, grow_entry=True):
        """extra bytes put at the end of the certificate table, its sizes grown to hold them."""
        at, size = table_of(data)
        data += extra
        struct.pack_into("<I", data, SECURITY_ENTRY + 4, size + len(extra))
        if grow_entry:
            struct.pack_into("<I", data, at, size + len(extra))

    def padding(self, data):
        at, size = table_of(data)
        start = at + 8 + der_length(data, at + 8)
        return start, at + size

    def padded(self):
        """by-ca.exe signed again until its signature leaves padding before the table's
        quadword end: its length follows the run's certificates (their serials are random),
        and each character of a description moves it by one byte."""
        for extra in range(8):
            more = ["-n", "d" * extra] if extra else []
            os.remove(self.by_ca)
            signed_with(self.pki.p12["sign"], self.unsigned, self.by_ca, *more)
            start, end = self.padding(self.read("by-ca.exe"))
            if end > start:
                return start
        self.fail("no description length left padding")

    def test_the_certificate_table_holds_the_signature_and_nothing_else(self):
        ca = ["--ca-file", self.pki.ca]
        start = self.padded()

        def padding_byte(data):
            data[start] = 0x41

        second_entry = struct.pack("<IHH", 16, 0x0200, 2) + b"\x30\x06" + bytes(6)
        cases = [  # (name, the change, what the answer says)
            ("grown", lambda data: self.grown(data, b"HIDDEN PAYLOAD\0\0"), "beyond its .*signature"),
            ("grown-entry-kept", lambda data: self.grown(data, b"HIDDEN PAYLOAD\0\0", grow_entry=False),
             "more than one entry"),
            ("two-entries", lambda data: self.grown(data, second_entry, grow_entry=False), "more than one entry"),
            ("padding", padding_byte, "padding holds bytes other than zero"),
            ("after", lambda data: data.extend(b"TRAILER!"), "8 bytes follow its certificate table"),
            ("revision", lambda data: struct.pack_into("<H", data, table_of(data)[0] + 4, 0x0100),
             "revision 0x0100"),
        ]
        self.assertEnds(run_tool("inspect", self.by_ca, *ca), 0)
        for name, change, says in cases:
            with self.subTest(name):
                result = run_tool("inspect", self.changed(name + ".exe", change), *ca)
                self.assertEnds(result, 1, None)
                self.assertRegex(result[1], "(?m)^certificate table: +HOLDS MORE THAN ITS SIGNATURE: .*" + says)
        # An unsigned file: nothing after its last section.
        result = run_tool("inspect", self.write("tail.exe", self.read("out.exe") + b"appended"))
        self.assertEnds(result, 1)
        self.assertRegex(result[1], "(?m)^overlay: +DATA WHERE NONE BELONGS: 8 bytes lie after its last section")

    def test_the_primary_signature_decides(self):
        own = signed_with(self.pki.p12["own"], self.unsigned, self.path("own.exe"))
        own_over_trusted = signed_with(self.pki.p12["sign"], own, self.path("own-over-trusted.exe"), "-nest")
        trusted_over_own = signed_with(self.pki.p12["own"], self.by_ca, self.path("trusted-over-own.exe"), "-nest")
        ca = ["--ca-file", self.pki.ca]
        cases = [  # (file, options, exit code, what the answer says)
            (own_over_trusted, ca, 1, r"^signed: +yes, by /CN=Brindlewick Systems \(issued by /CN=Brindlewick Systems\); "
                                      r"the signature DOES NOT verify: it chains to no trusted certificate"),
            (own_over_trusted, ca, 1, r"^nested 1 signature: +by /CN=Brindlewick Systems Test Signing .*; "
                                      r"the signature verifies$"),
            (trusted_over_own, ca, 0, r"^signed: +yes, by /CN=Brindlewick Systems Test Signing .*the signature verifies$"),
            (trusted_over_own, ca, 0, r"^nested 1 signature: +by /CN=Brindlewick Systems \(.*DOES NOT verify: it chains"),
            (trusted_over_own, ca + ["--require-nested-trust"], 1, r"^nested 1 signature: .*DOES NOT verify"),
        ]
        for path, options, code, says in cases:
            with self.subTest(file=os.path.basename(path), options=options[2:]):
                result = run_tool("inspect", path, *options)
                self.assertEnds(result, code)
                self.assertRegex(result[1], "(?m)" + says)

    def test_strength_time_and_pinning(self):
        sha1 = signed_with(self.pki.p12["sign"], self.unsigned, self.path("sha1.exe"), "-h", "sha1")
        md5 = signed_with(self.pki.p12["sign"], self.unsigned, self.path("md5.exe"), "-h", "md5")
        server = signed_with(self.pki.p12["server"], self.unsigned, self.path("server.exe"))
        own = signed_with(self.pki.p12["own"], self.unsigned, self.path("own.exe"))
        package = self.read("by-ca.exe").index(self.read("installer.exe"))
        changed = self.changed("changed.exe", lambda data: data.__setitem__(package + 100, data[package + 100] ^ 1))
        # The last bytes of the signer's signature value, just before the zero padding.
        bad_value = self.changed("bad-value.exe", lambda data: data.__setitem__(
            self.padding(data)[0] - 1, data[self.padding(data)[0] - 1] ^ 1))
        stamped, sly = self.stamped("stamped.exe", "stamp"), self.stamped("sly.exe", "sly")
        ca, both = ["--ca-file", self.pki.ca], ["--ca-file", self.both]
        two = ["--ca-file", self.pki.ca, "--ca-file", self.stamp_root]
        with open(os.path.join(self.pki_folder, "sign.crt"), "rb") as f:
            thumbprint = hashlib.sha256(ssl.PEM_cert_to_DER_cert(f.read().decode("ascii"))).hexdigest()
        not_a_pem = self.write("not.pem", b"no certificate here\n")
        cases = [  # (file, options, exit code, what the answer says)
            (self.by_ca, ca, 0, r"^digest: +SHA-256$"),
            (self.by_ca, ca, 0, r"^time stamp: +none$"),
            (own, ca, 1, r"^time stamp: +none$"),
            (changed, ca, 1, r"^signed: +yes, by /CN=Brindlewick Systems Test Signing .*DOES NOT verify: the file was "
                             r"changed after it was signed"),
            (changed, ca, 1, r"^time stamp: +none$"),
            (bad_value, ca, 1, "DOES NOT verify: its signature value or its chain does not verify cryptographically"),
            (self.by_ca, ca + ["--require-timestamp"], 1, "DOES NOT verify: it carries no time stamp, and one is required"),
            (sha1, ca, 1, r"^digest: +SHA-1$"),
            (sha1, ca, 1, "DOES NOT verify: its digest algorithm is SHA-1, which is weak"),
            (sha1, ca + ["--allow-weak-digest"], 0, "the signature verifies$"),
            (md5, ca, 1, "DOES NOT verify: its digest algorithm is MD5, which is weak"),
            (server, ca, 1, "DOES NOT verify: its signer's certificate is not for code signing"),
            (stamped, both, 0, r"^time stamp: +RFC 3161, [-0-9: ]+ UTC by /CN=Brindlewick Stamp; its chain verifies$"),
            (stamped, ca, 1, r"^time stamp: +RFC 3161, .*its chain DOES NOT verify: its chain leads to no trusted"),
            (stamped, two, 0, r"^time stamp: .*its chain verifies$"),
            (stamped, both + ["--require-timestamp"], 0, "the signature verifies$"),
            (sly, ca, 1, r"^time stamp: +RFC 3161, .* by /CN=Timestamp is not available.*its chain DOES NOT verify"),
            (self.by_ca, ca + ["--signer", thumbprint], 0, "the signature verifies$"),
            (self.by_ca, ca + ["--signer", "0" * 64, "--signer", thumbprint.upper()], 0, "the signature verifies$"),
            (self.by_ca, ca + ["--signer", "0" * 64], 1, f"DOES NOT verify: its signer {thumbprint} is none of those of --signer"),
            (self.by_ca, ["--ca-file", not_a_pem], 2, None),
            (self.by_ca, ca + ["--signer", "12ab"], 2, None),
        ]
        for path, options, code, says in cases:
            with self.subTest(file=os.path.basename(path), options=options[1::2]):
                result = run_tool("inspect", path, *options)
                self.assertEnds(result, code, "--ca-file .* holds no PEM certificate" if code == 2 and
                                options[1] == not_a_pem else "--signer 12ab is not a SHA-256" if code == 2 else None)
                if says:
                    self.assertRegex(result[1], "(?m)" + says)

    def countersigned(self, name, tsa):
        """by-ca.exe with an Authenticode countersignature (the time stamp of the older kind) by
        tsa over its signature's value, made with openssl cms, its certificates beside the
        signer's."""
        from asn1crypto import cms, x509
        data = bytearray(self.read("by-ca.exe"))
        at, size = table_of(data)
        signature = cms.ContentInfo.load(bytes(data[at + 8:at + 8 + der_length(data, at + 8)]))
        signer = signature["content"]["signer_infos"][0]
        value = self.write(name + ".value", signer["signature"].native)
        folder = self.pki_folder
        subprocess.run(["openssl", "cms", "-sign", "-binary", "-in", value, "-signer", os.path.join(folder, tsa + ".crt"),
                        "-inkey", os.path.join(folder, tsa + ".key"), "-outform", "DER", "-out", value + ".p7"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(value + ".p7", "rb") as f:
            counter = cms.ContentInfo.load(f.read())["content"]["signer_infos"][0]
        signer["unsigned_attrs"] = cms.CMSAttributes([{"type": "counter_signature", "values": [counter]}])
        certificates = list(signature["content"]["certificates"])
        for part in (tsa, "stamp-root"):
            with open(os.path.join(folder, part + ".crt"), "rb") as f:
                certificates.append(cms.CertificateChoices(
                    name="certificate", value=x509.Certificate.load(ssl.PEM_cert_to_DER_cert(f.read().decode()))))
        signature["content"]["certificates"] = certificates
        der = signature.dump(force=True)
        body = der + bytes(-len(der) % 8)
        head = data[:at]
        struct.pack_into("<I", head, SECURITY_ENTRY + 4, 8 + len(body))
        return self.write(name, bytes(head) + struct.pack("<IHH", 8 + len(body), 0x0200, 2) + body)

    def test_an_authenticode_countersignature(self):
        stamped = self.countersigned("countersigned.exe", "stamp")
        ca, both = ["--ca-file", self.pki.ca], ["--ca-file", self.both]
        cases = [  # (options, exit code, what the answer says)
            (both, 0, r"^time stamp: +Authenticode, [-0-9: ]+ UTC by /CN=Brindlewick Stamp; its chain verifies$"),
            (both + ["--require-timestamp"], 0, "the signature verifies$"),
            (ca, 1, r"^time stamp: +Authenticode, .*its chain DOES NOT verify: its chain leads to no trusted"),
        ]
        for options, code, says in cases:
            with self.subTest(options=options[1::2]):
                result = run_tool("inspect", stamped, *options)
                self.assertEnds(result, code)
                self.assertRegex(result[1], "(?m)" + says)
        # A countersignature over another signature's value does not stamp this one.
        data = bytearray(self.read("countersigned.exe"))
        value = self.read("countersigned.exe.value")
        data[data.index(value) + 40] ^= 1
        result = run_tool("inspect", self.write("other.exe", bytes(data)), *both)
        self.assertEnds(result, 1)
        self.assertRegex(result[1], "(?m)^time stamp: +Authenticode, .*its chain DOES NOT verify")

    def test_fuzzed_signature(self):
        """Single-byte patches of a nested, time-stamped signature's DER: each is answered
        with an exit code, never a traceback."""
        stamped = self.stamped("stamped.exe", "stamp")
        signed_with(self.pki.p12["own"], stamped, self.path("nested.exe"), "-nest")
        sound = self.read("nested.exe")
        at, size = table_of(sound)
        seeded = random.Random(34)
        answers, tracebacks = {}, []
        for _ in range(150):
            where = at + 8 + seeded.randrange(size - 8)
            value = seeded.randrange(256)
            data = bytearray(sound)
            data[where] = value
            path = self.write("fuzzed.exe", bytes(data))
            try:
                code, _, err = run_tool("inspect", path, "--ca-file", self.both)
                answers[code] = answers.get(code, 0) + 1
                if "Traceback" in err:
                    tracebacks.append(f"byte {where:#x} = {value:#04x}: {err.splitlines()[-1]}")
            except Exception as error:  # what the entry let through: a traceback for the user
                tracebacks.append(f"byte {where:#x} = {value:#04x}: {type(error).__name__}: {error}")
        self.assertEqual(tracebacks, [], f"{len(tracebacks)} of 150 patches end in a traceback")
        self.assertLessEqual(set(answers), {0, 1, 2}, answers)
        self.assertIn(1, answers)

    def test_the_answer_as_json(self):
        stamped = self.stamped("stamped.exe", "stamp")
        nested = signed_with(self.pki.p12["own"], stamped, self.path("nested.exe"), "-nest")
        for path, options, code in ((nested, ["--ca-file", self.both], 0), (nested, ["--ca-file", self.pki.ca], 1),
                                    (self.unsigned, ["--require-signature"], 1)):
            with self.subTest(file=os.path.basename(path), options=options):
                text = run_tool("inspect", path, "--json", *options)
                plain = run_tool("inspect", path, *options)
                self.assertEqual(text[0], code)
                self.assertEqual(plain[0], code)
                answer = json.loads(text[1])
                self.assertEqual(answer["passes"], code == 0)
                self.assertEqual(answer["product_text"], "Marrowlight Test")
                self.assertEqual(answer["package"]["size"], 1536)
                self.assertIn(answer["package"]["sha256"], plain[1])
                self.assertTrue(answer["package_digest"]["matches"])
                self.assertEqual(answer["version"]["CompanyName"], "Brindlewick Systems")
                self.assertEqual(answer["other_languages"], [])
        answer = json.loads(run_tool("inspect", nested, "--json", "--ca-file", self.both)[1])
        primary, inner = answer["signatures"]
        self.assertEqual((primary["role"], primary["signer"], primary["algorithm"], primary["verifies"]),
                         ("primary", "/CN=Brindlewick Systems Test Signing", "SHA-256", True))
        self.assertEqual(primary["time_stamp"]["authority"], "/CN=Brindlewick Stamp")
        self.assertTrue(primary["time_stamp"]["verifies"])
        self.assertRegex(primary["thumbprint"], "^[0-9a-f]{64}$")
        self.assertEqual((inner["role"], inner["signer"], inner["verifies"]), ("nested 1", "/CN=Brindlewick Systems", False))
        self.assertRegex(inner["reason"], "chains to no trusted certificate")


class WindowsStore(unittest.TestCase):
    """On Windows the anchors are the ROOT store's certificates trusted for the purpose at hand
    (or for all): a double of ssl.enum_certificates stands in for the store, which only
    Windows has."""

    def test_only_roots_trusted_for_the_purpose(self):
        from wrapkit import authenticode
        store = [(b"\x30\x03\x02\x01\x01", "x509_asn", True),
                 (b"\x30\x03\x02\x01\x02", "x509_asn", {authenticode.CODE_SIGNING}),
                 (b"\x30\x03\x02\x01\x03", "x509_asn", {"1.3.6.1.5.5.7.3.1"}),
                 (b"\x30\x03\x02\x01\x04", "x509_asn", {authenticode.TIME_STAMPING}),
                 (b"not a certificate", "pkcs_7_asn", True)]
        with mock.patch.object(sys, "platform", "win32"), \
                mock.patch.object(ssl, "enum_certificates", create=True, side_effect=lambda name: store):
            for purpose, held in ((authenticode.CODE_SIGNING, [1, 2]), (authenticode.TIME_STAMPING, [1, 4])):
                with self.subTest(purpose=purpose):
                    text = authenticode.platform_anchors(purpose).decode("ascii")
                    self.assertEqual(text, "".join(ssl.DER_cert_to_PEM_cert(store[n - 1][0]) for n in held))

"""Signing and the signature gate, with a throwaway PKI: a signature counts only when it chains
to the trust anchors (--ca-file, else this system's store), never to what it carries; a
certificate made on the spot for the vendor's name fails; a failing time stamp is said; an
expired certificate is found before the package is copied; the password is read once, from
any file; without osslsigncode nothing claims to have checked."""
import os
import subprocess
import unittest

from support import Pki, ToolTest, needs, run_tool

OSSLSIGNCODE = "osslsigncode"


def joined(target, *sources):
    with open(target, "wb") as out:
        for source in sources:
            with open(source, "rb") as f:
                out.write(f.read())


@needs("osslsigncode", "openssl")
class Signing(ToolTest):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.pki_folder = tempfile.mkdtemp(prefix="carrier-pki-")
        cls.pki = Pki(cls.pki_folder)

    @classmethod
    def tearDownClass(cls):
        import shutil
        shutil.rmtree(cls.pki_folder, True)

    def sign(self, p12, source, target, *more):
        subprocess.run([OSSLSIGNCODE, "sign", "-pkcs12", p12, "-pass", Pki.PASSWORD, "-h", "sha256", "-in", source,
                        "-out", target, *more], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return target

    def inspect(self, path, *more):
        return run_tool("inspect", path, *more)

    def test_the_gate(self):
        self.assertEnds(self.wrap(), 0)
        unsigned = self.path("out.exe")
        by_ca = self.sign(self.pki.p12["sign"], unsigned, self.path("by-ca.exe"))
        own = self.sign(self.pki.p12["own"], unsigned, self.path("own.exe"))
        ca = ["--ca-file", self.pki.ca]
        cases = [  # (file, options, exit code, what the answer says)
            (unsigned, [], 0, "signed: +no$"),
            (unsigned, ["--require-signature"], 1, "signed: +NO, and a signature is required"),
            (by_ca, ca, 0, "the signature verifies$"),
            (by_ca, ca + ["--require-signature"], 0, "the signature verifies$"),
            (by_ca, [], 1, "DOES NOT verify: it chains to no trusted certificate"),
            (own, [], 1, "by /CN=Brindlewick Systems .*DOES NOT verify: it chains to no trusted certificate"),
            (own, ca, 1, "DOES NOT verify: it chains to no trusted certificate .those of --ca-file"),
        ]
        for path, options, code, says in cases:
            with self.subTest(file=os.path.basename(path), options=options):
                result = self.inspect(path, *options)
                self.assertEnds(result, code)
                self.assertRegex(result[1], "(?m)" + says)

    def test_a_time_stamp_whose_chain_fails(self):
        self.assertEnds(self.wrap(), 0)
        stamp_root = self.pki.certificate("stamp-root", "/CN=Brindlewick Stamp Root", None, ca=True)
        stamp = self.pki.certificate("stamp", "/CN=Brindlewick Stamp", "stamp-root", usage="timeStamping")
        chain = os.path.join(self.pki_folder, "stamp-chain.pem")
        joined(chain, stamp, stamp_root)
        stamped = self.sign(self.pki.p12["sign"], self.path("out.exe"), self.path("stamped.exe"),
                            "-TSA-certs", chain, "-TSA-key", os.path.join(self.pki_folder, "stamp.key"))
        result = self.inspect(stamped, "--ca-file", self.pki.ca)
        self.assertEnds(result, 1)
        self.assertRegex(result[1], "(?m)^time stamp: +RFC 3161, [-0-9: ]+ UTC by /CN=Brindlewick Stamp; its chain DOES NOT verify: ")
        both = os.path.join(self.pki_folder, "both.pem")
        joined(both, self.pki.ca, stamp_root)
        result = self.inspect(stamped, "--ca-file", both)
        self.assertEnds(result, 0)
        self.assertRegex(result[1], "(?m)^time stamp: +RFC 3161, [-0-9: ]+ UTC by /CN=Brindlewick Stamp; its chain verifies$")

    def test_wraps_that_sign(self):
        sign = ["--sign-pfx", self.pki.p12["sign"], "--sign-password-file", self.pki.password]
        cases = [  # (options, exit code, what the line says)
            (sign + ["--ca-file", self.pki.ca], 0, "wrote"),
            (sign, 1, "signing failed: the signed file does not verify: it chains to no trusted certificate"),
            (["--sign-pfx", self.pki.p12["expired"], "--sign-password-file", self.pki.password, "--ca-file",
              self.pki.ca], 1, "signing failed: the certificate /CN=Brindlewick Systems Old Signing in .* expired on "),
            (["--sign-pfx", self.pki.p12["sign"], "--sign-password-file", self.stub], 1, "cannot be used with the given password"),
            (sign + ["--ca-file", self.pki.ca, "--timestamp-url", "http://127.0.0.1:9/"], 1,
             "signing failed: the time-stamping service did not answer"),
        ]
        for options, code, says in cases:
            with self.subTest(options=options[1::2]):
                result = self.wrap(*options)
                self.assertEnds(result, code, None if code == 0 else says)
                if code:
                    self.assertEqual(len(result[2].splitlines()), 1, result[2])
                self.assertEqual(os.path.exists(self.path("out.exe")), code == 0)
                self.assertEqual(self.leftovers(), [])
                if code == 0:
                    self.assertEnds(self.inspect(self.path("out.exe"), "--ca-file", self.pki.ca), 0)
                    os.remove(self.path("out.exe"))

    def test_the_signing_tools_output_under_verbose(self):
        wrong = ["--sign-pfx", self.pki.p12["sign"], "--sign-password-file", self.stub]
        quiet, verbose = self.wrap(*wrong), self.wrap(*wrong, "--verbose")
        self.assertEnds(quiet, 1, "cannot be used with the given password")
        self.assertEnds(verbose, 1, "cannot be used with the given password")
        self.assertEqual(len(quiet[2].splitlines()), 1)
        self.assertGreater(len(verbose[2].splitlines()), 1)

    @unittest.skipUnless(os.path.isdir("/dev/fd"), "a pipe is named by /dev/fd/<n> only where the system has that folder")
    def test_the_password_from_a_pipe(self):
        reading, writing = os.pipe()
        os.write(writing, (Pki.PASSWORD + "\n").encode())
        os.close(writing)
        self.addCleanup(os.close, reading)
        result = self.wrap("--sign-pfx", self.pki.p12["sign"], "--sign-password-file", f"/dev/fd/{reading}",
                           "--ca-file", self.pki.ca)
        self.assertEnds(result, 0)

    def test_two_signatures_differ_only_in_their_signatures(self):
        """Whatever their signing times: the bytes beyond the signature are compared."""
        for copy in ("one", "two"):
            os.mkdir(self.path(copy))
            self.assertEnds(self.wrap("--sign-pfx", self.pki.p12["sign"], "--ca-file", self.pki.ca,
                                      output=os.path.join(copy, "P.exe"),
                                      environment={"CARRIER_SIGN_PASSWORD": Pki.PASSWORD}), 0)
            subprocess.run([OSSLSIGNCODE, "remove-signature", "-in", self.path(copy + "/P.exe"), "-out",
                            self.path(copy + ".exe")], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(self.read("one.exe"), self.read("two.exe"))


@needs("osslsigncode", "openssl")
class WithoutOsslsigncode(ToolTest):
    def test_nothing_claims_to_have_checked(self):
        import tempfile
        folder = tempfile.mkdtemp(prefix="carrier-pki-")
        self.addCleanup(__import__("shutil").rmtree, folder, True)
        pki = Pki(folder)
        self.assertEnds(self.wrap(), 0)
        signed = self.path("signed.exe")
        subprocess.run([OSSLSIGNCODE, "sign", "-pkcs12", pki.p12["sign"], "-pass", Pki.PASSWORD, "-in",
                        self.path("out.exe"), "-out", signed], check=True, stdout=subprocess.DEVNULL)
        nothing = {"PATH": self.folder}
        self.assertEnds(run_tool("inspect", signed, "--ca-file", pki.ca, environment=nothing), 2,
                        "osslsigncode was not found")
        self.assertEnds(run_tool("inspect", self.path("out.exe"), environment=nothing), 0)
        self.assertEnds(self.wrap("--sign-pfx", pki.p12["sign"], "--sign-password-file", pki.password,
                                  output="again.exe", environment=nothing), 2, "osslsigncode was not found")
        self.assertFalse(os.path.exists(self.path("again.exe")))

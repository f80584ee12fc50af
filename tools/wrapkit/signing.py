"""Authenticode signing with osslsigncode, and the check of the signed file."""
import base64
import os
import shutil
import subprocess
import tempfile


class SigningFailed(Exception):
    """Signing or its verification failed (exit code 1): the reason, then the tool's output."""

    def __init__(self, reason, output=""):
        super().__init__(reason)
        self.reason, self.output = reason, output.strip()


SYSTEM_CERTIFICATES = "/etc/ssl/certs/ca-certificates.crt"


def run(arguments, password=None):
    tool = shutil.which("osslsigncode")
    if tool is None:
        raise SigningFailed("osslsigncode was not found: signing and checking a signature need it")
    done = subprocess.run([tool] + arguments, input=password, capture_output=True)
    return done.returncode == 0, (done.stdout + done.stderr).decode("utf-8", "replace")


def sign_arguments(recipe, timestamp=True):
    arguments = ["sign", "-pkcs12", recipe.sign_pfx, "-readpass", "-", "-h", "sha256",
                 "-n", recipe.product_name or recipe.product_text]
    if recipe.timestamp_url and timestamp:
        arguments += ["-ts", recipe.timestamp_url]
    return arguments


def check_key(recipe, stub_path):
    """Signs a copy of the stub (no time stamp): a wrong password or a broken .p12 is found
    before the package is copied."""
    with tempfile.TemporaryDirectory() as folder:
        probe = os.path.join(folder, "probe.exe")
        # The password goes through a pipe: never on a command line, never printed.
        ok, output = run(sign_arguments(recipe, timestamp=False) + ["-in", stub_path, "-out", probe],
                         recipe.password())
    if not ok:
        raise SigningFailed(f"signing failed: the key in {recipe.sign_pfx} cannot be used with the given "
                            f"password (a wrong password, or not a PKCS#12 file)", output)


def sign_and_verify(recipe, unsigned, signed):
    """Signs unsigned into signed with SHA-256, the product name as the description, and
    checks the result before anyone may use it."""
    ok, output = run(sign_arguments(recipe) + ["-in", unsigned, "-out", signed], recipe.password())
    if not ok:
        reason = "the time-stamping service did not answer" if recipe.timestamp_url and "imestamp" in output \
            else "osslsigncode could not sign the file"
        raise SigningFailed(f"signing failed: {reason}", output)
    ok, output = verify(signed, recipe.sign_ca_file)
    if not ok:
        raise SigningFailed("signing failed: the signed file does not verify (for a .p12 that holds only "
                            "its own certificate, give its issuer with --sign-ca-file)", output)


def der_element(data, at):
    """(tag, start of contents, end) of the DER element at data[at]."""
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, at = int.from_bytes(data[at:at + count], "big"), at + count
    return tag, at, at + length


def signature_certificates(signed, folder):
    """The certificates that the signature carries, as PEM text: the certificates field
    ([0]) of the PKCS#7 SignedData in the file's signature."""
    der = os.path.join(folder, "signature.der")
    ok, output = run(["extract-signature", "-in", signed, "-out", der])
    if not ok:
        return b""
    with open(der, "rb") as f:
        data = f.read()
    try:
        _, at, _ = der_element(data, 0)               # ContentInfo
        _, at, _ = der_element(data, der_element(data, at)[2])  # past the type: [0] EXPLICIT
        _, at, end = der_element(data, at)            # SignedData
        pem = b""
        while at < end:
            tag, start, stop = der_element(data, at)
            if tag == 0xA0:                           # certificates [0] IMPLICIT SET OF
                while start < stop:
                    _, _, next_at = der_element(data, start)
                    text = base64.encodebytes(data[start:next_at]).replace(b"\n", b"")
                    lines = b"\n".join(text[i:i + 64] for i in range(0, len(text), 64))
                    pem += b"-----BEGIN CERTIFICATE-----\n" + lines + b"\n-----END CERTIFICATE-----\n"
                    start = next_at
            at = stop
        return pem
    except IndexError:
        return b""


def verify(signed, ca_file=""):
    """osslsigncode's verification of signed (its digest against its bytes, its chain), trusting
    the certificates it carries, the system's and ca_file's; (ok, output). Whether Windows
    trusts the chain's root is the user's machine's to decide."""
    with tempfile.TemporaryDirectory() as folder:
        trusted = os.path.join(folder, "trusted.pem")
        with open(trusted, "wb") as f:
            f.write(signature_certificates(signed, folder))
            for extra in (SYSTEM_CERTIFICATES, ca_file):
                if extra and os.path.isfile(extra):
                    with open(extra, "rb") as source:
                        f.write(b"\n" + source.read() + b"\n")
        return run(["verify", "-CAfile", trusted, "-in", signed])


def describe(signed, ca_file=""):
    """What the signature of a signed file says: its signer and whether it verifies."""
    try:
        ok, output = verify(signed, ca_file)
    except SigningFailed as failure:
        return {"signer": failure.reason, "issuer": "", "verifies": False, "output": ""}
    lines = [line.strip() for line in output.splitlines()]

    def first(prefix):
        found = [line.split(":", 1)[1].strip() for line in lines if line.startswith(prefix)]
        return found[0] if found else ""
    return {"signer": first("Subject"), "issuer": first("Issuer"), "verifies": ok, "output": output}

"""Authenticode signing with osslsigncode, and the check of a signature against the trust
anchors: the certificates of --ca-file when given, else the platform's own store. The
certificates that a signature carries never vouch for themselves."""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

from .refusal import Failed, Refused

OSSLSIGNCODE_MISSING = "osslsigncode was not found: signing and checking a signature need it"


def run(arguments, password=None):
    tool = shutil.which("osslsigncode")
    if tool is None:
        raise Refused(OSSLSIGNCODE_MISSING)
    done = subprocess.run([tool] + arguments, input=password, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode == 0, (done.stdout + done.stderr).decode("utf-8", "replace")


def sign_arguments(recipe, timestamp=True):
    arguments = ["sign", "-pkcs12", recipe.sign_pfx, "-readpass", "-", "-h", "sha256",
                 "-n", recipe.product_name or recipe.product_text]
    if recipe.timestamp_url and timestamp:
        arguments += ["-ts", recipe.timestamp_url]
    return arguments


def check_key(recipe, stub_path):
    """Signs a copy of the stub (no time stamp): a wrong password, a broken .p12 or a
    certificate out of its dates is found before the package is copied."""
    with tempfile.TemporaryDirectory() as folder:
        probe = os.path.join(folder, "probe.exe")
        # The password goes through a pipe: never on a command line, never printed.
        ok, output = run(sign_arguments(recipe, timestamp=False) + ["-in", stub_path, "-out", probe],
                         recipe.password())
        if not ok:
            raise Failed(f"signing failed: the key in {recipe.sign_pfx} cannot be used with the given "
                         f"password (a wrong password, or not a PKCS#12 file)", output)
        now = datetime.datetime.now(datetime.timezone.utc)
        for certificate in signature_certificates(probe, folder):
            subject, not_before, not_after = certificate_dates(certificate)
            if not_after < now:
                raise Failed(f"signing failed: the certificate {subject} in {recipe.sign_pfx} expired on "
                             f"{not_after:%Y-%m-%d %H:%M:%S} UTC")
            if not_before > now:
                raise Failed(f"signing failed: the certificate {subject} in {recipe.sign_pfx} is not valid "
                             f"before {not_before:%Y-%m-%d %H:%M:%S} UTC")


def sign_and_verify(recipe, unsigned, signed):
    """Signs unsigned into signed with SHA-256, the product name as the description, and
    checks the result before anyone may use it."""
    ok, output = run(sign_arguments(recipe) + ["-in", unsigned, "-out", signed], recipe.password())
    if not ok:
        reason = "the time-stamping service did not answer" if recipe.timestamp_url and "imestamp" in output \
            else "osslsigncode could not sign the file"
        raise Failed(f"signing failed: {reason}", output)
    seen = describe(signed, recipe.ca_file)
    if not seen["verifies"]:
        raise Failed(f"signing failed: the signed file does not verify: {seen['reason']}", seen["output"])


def der_element(data, at):
    """(tag, start of contents, end) of the DER element at data[at]."""
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, at = int.from_bytes(data[at:at + count], "big"), at + count
    return tag, at, at + length


def der_children(data, start, end):
    while start < end:
        tag, inner, stop = der_element(data, start)
        yield tag, start, inner, stop
        start = stop


def signature_certificates(signed, folder):
    """The certificates (DER) that the signature of signed carries: the certificates field
    ([0]) of the PKCS#7 SignedData."""
    der = os.path.join(folder, "signature.der")
    ok, _ = run(["extract-signature", "-in", signed, "-out", der])
    if not ok:
        return []
    with open(der, "rb") as f:
        data = f.read()
    try:
        _, at, _ = der_element(data, 0)                          # ContentInfo
        _, at, _ = der_element(data, der_element(data, at)[2])   # past the type: [0] EXPLICIT
        _, at, end = der_element(data, at)                       # SignedData
        for tag, _, inner, stop in der_children(data, at, end):
            if tag == 0xA0:                                      # certificates [0] IMPLICIT SET OF
                return [data[first:last] for _, first, _, last in der_children(data, inner, stop)]
    except IndexError:
        pass
    return []


def der_time(data, inner, stop, tag):
    text = data[inner:stop].decode("ascii").rstrip("Z")
    if tag == 0x17:  # UTCTime: two-digit years, 1950 to 2049
        text = ("19" if text[:2] >= "50" else "20") + text
    return datetime.datetime.strptime(text[:14], "%Y%m%d%H%M%S").replace(tzinfo=datetime.timezone.utc)


def certificate_dates(certificate):
    """(subject's common name, not before, not after) of a certificate (DER)."""
    _, at, end = der_element(certificate, 0)
    _, at, end = der_element(certificate, at)  # tbsCertificate
    fields = [(tag, inner, stop) for tag, _, inner, stop in der_children(certificate, at, end)]
    if fields[0][0] == 0xA0:  # the version, when not 1
        fields = fields[1:]
    validity, subject = fields[3], fields[4]
    times = [(tag, inner, stop) for tag, _, inner, stop in der_children(certificate, validity[1], validity[2])]
    return (common_name(certificate, subject), der_time(certificate, times[0][1], times[0][2], times[0][0]),
            der_time(certificate, times[1][1], times[1][2], times[1][0]))


def common_name(certificate, name):
    """The CN of a Name, as /CN=..., or the name's place when it has none."""
    for _, _, inner, stop in der_children(certificate, name[1], name[2]):              # SET
        for _, _, pair, pair_end in der_children(certificate, inner, stop):             # SEQUENCE
            (_, _, oid, oid_end), (_, _, value, value_end) = list(der_children(certificate, pair, pair_end))
            if certificate[oid:oid_end] == b"\x55\x04\x03":
                return "/CN=" + certificate[value:value_end].decode("utf-8", "replace")
    return "(no common name)"


def platform_anchors(folder):
    """A file of the platform's trusted roots, found the platform's way: Windows' own ROOT
    store; elsewhere the certificate file (else folder) that OpenSSL is set up with. None
    when there is none."""
    import ssl  # here alone: its import costs a wrap that does not sign a fifth of its time
    if sys.platform == "win32":
        path = os.path.join(folder, "platform.pem")
        with open(path, "w", encoding="ascii") as f:
            for data, encoding, _ in ssl.enum_certificates("ROOT"):
                if encoding == "x509_asn":
                    f.write(ssl.DER_cert_to_PEM_cert(data))
        return path
    paths = ssl.get_default_verify_paths()
    if paths.cafile and os.path.isfile(paths.cafile):
        return paths.cafile
    if paths.capath and os.path.isdir(paths.capath):
        path = os.path.join(folder, "platform.pem")
        with open(path, "wb") as out:
            for name in sorted(os.listdir(paths.capath)):
                try:
                    with open(os.path.join(paths.capath, name), "rb") as f:
                        text = f.read()
                except OSError:
                    continue
                if b"-----BEGIN CERTIFICATE-----" in text:
                    out.write(text + b"\n")
        return path
    return None


def verify(signed, ca_file=""):
    """osslsigncode's check of signed (its digest against its bytes, its chain and its time
    stamp's chain against the trust anchors); (ok, output)."""
    with tempfile.TemporaryDirectory() as folder:
        anchors = ca_file or platform_anchors(folder)
        if not anchors:
            raise Refused("no trusted certificates to check the signature against: this system's store "
                          "was not found; give them with --ca-file")
        return run(["verify", "-CAfile", anchors, "-TSA-CAfile", anchors, "-in", signed])


UNTRUSTED = ("self-signed certificate", "unable to get local issuer certificate", "unable to get issuer certificate")


def describe(signed, ca_file=""):
    """What the signature of a signed file says: its signer, whether it verifies and why not,
    and its time stamp (None, "verifies" or "fails")."""
    ok, output = verify(signed, ca_file)
    lines = [line.strip() for line in output.splitlines()]

    def first(prefix):
        found = [line.split(":", 1)[1].strip() for line in lines if line.startswith(prefix)]
        return found[0] if found else ""
    stamp = None if "Timestamp is not available" in output else \
        "fails" if "Timestamp Server Signature verification: failed" in output else "verifies"
    errors = [line[len("Error:"):].strip() for line in lines if line.startswith("Error:")]
    if ok:
        reason = "" if stamp != "fails" else "its time stamp's chain leads to no trusted certificate"
    elif first("Current message digest") != first("Calculated message digest"):
        reason = "the file was changed after it was signed"
    elif any(known in error for error in errors for known in UNTRUSTED):
        reason = "it chains to no trusted certificate (" + ("those of --ca-file" if ca_file else
                                                             "this system's store; or give --ca-file") + ")"
    elif errors:
        reason = errors[0]
    else:
        reason = "osslsigncode does not accept it"
    return {"signer": first("Subject"), "issuer": first("Issuer"), "verifies": ok and stamp != "fails",
            "reason": reason, "stamp": stamp, "output": output}

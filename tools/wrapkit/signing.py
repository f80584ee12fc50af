"""Authenticode signing with osslsigncode, and the check of the signed file: the same
judgement as inspect's (authenticode), against the trust anchors: the certificates of
--ca-file when given, else the platform's own store. The certificates that a signature
carries never vouch for themselves."""
import datetime
import os
import tempfile

from . import authenticode
from .authenticode import run
from .refusal import Failed


def sign_arguments(recipe, timestamp=True):
    arguments = ["sign", "-pkcs12", recipe.sign_pfx, "-readpass", "-", "-h", "sha256",
                 "-n", recipe.product_name or recipe.product_text]
    if recipe.timestamp_url and timestamp:
        arguments += ["-ts", recipe.timestamp_url]
    return arguments


def signature_certificates(signed):
    """The certificates that the signature of the file signed carries."""
    with open(signed, "rb") as f:
        layout = authenticode.Layout.of(f.read())
    return authenticode.carried_certificates(authenticode.asn1().cms.ContentInfo.load(layout.signature())["content"])


def check_key(recipe, stub_path):
    """Signs a copy of the stub (no time stamp): a wrong password, a broken .p12 or a
    certificate out of its dates is found before the package is copied."""
    authenticode.asn1()
    with tempfile.TemporaryDirectory() as folder:
        probe = os.path.join(folder, "probe.exe")
        # The password goes through a pipe: never on a command line, never printed.
        ok, output = run(sign_arguments(recipe, timestamp=False) + ["-in", stub_path, "-out", probe],
                         recipe.password())
        if not ok:
            raise Failed(f"signing failed: the key in {recipe.sign_pfx} cannot be used with the given "
                         f"password (a wrong password, or not a PKCS#12 file)", output)
        now = datetime.datetime.now(datetime.timezone.utc)
        for certificate in signature_certificates(probe):
            validity = certificate["tbs_certificate"]["validity"]
            not_before, not_after = validity["not_before"].native, validity["not_after"].native
            subject = authenticode.name_of(certificate)
            if not_after < now:
                raise Failed(f"signing failed: the certificate {subject} in {recipe.sign_pfx} expired on "
                             f"{not_after:%Y-%m-%d %H:%M:%S} UTC")
            if not_before > now:
                raise Failed(f"signing failed: the certificate {subject} in {recipe.sign_pfx} is not valid "
                             f"before {not_before:%Y-%m-%d %H:%M:%S} UTC")


def sign_and_verify(recipe, unsigned, signed):
    """Signs unsigned into signed with SHA-256, the product name as the description, and
    checks the result as inspect would before anyone may use it."""
    ok, output = run(sign_arguments(recipe) + ["-in", unsigned, "-out", signed], recipe.password())
    if not ok:
        reason = "osslsigncode could not sign the file"
        if recipe.timestamp_url:
            # Signed without the time stamp, it succeeds when the service was what failed.
            with tempfile.TemporaryDirectory() as folder:
                plain, _ = run(sign_arguments(recipe, timestamp=False) +
                               ["-in", unsigned, "-out", os.path.join(folder, "plain.exe")], recipe.password())
            if plain:
                reason = f"the time-stamping service did not answer ({recipe.timestamp_url})"
        raise Failed(f"signing failed: {reason} (--verbose shows the signing tool's output)", output)
    verdict = authenticode.examine(signed, [recipe.ca_file] if recipe.ca_file else [])
    if not verdict.passes:
        reason = "; ".join(verdict.table_problems) or verdict.primary.reason
        raise Failed(f"signing failed: the signed file does not verify: {reason}")

"""Authenticode signing with osslsigncode, and the check of the signed file."""
import os
import subprocess
import tempfile


class SigningFailed(Exception):
    """Signing or its verification failed; the message is the tool's own (exit code 1)."""


SYSTEM_CERTIFICATES = "/etc/ssl/certs/ca-certificates.crt"


def run(arguments, password=None):
    done = subprocess.run(["osslsigncode"] + arguments, input=password, capture_output=True)
    return done.returncode == 0, (done.stdout + done.stderr).decode("utf-8", "replace")


def sign_and_verify(recipe, unsigned, signed):
    """Signs unsigned into signed with SHA-256, the product name as the description, and
    checks the result before anyone may use it."""
    arguments = ["sign", "-pkcs12", recipe.sign_pfx, "-readpass", "-", "-h", "sha256",
                 "-n", recipe.product_name or recipe.product_text]
    if recipe.timestamp_url:
        arguments += ["-ts", recipe.timestamp_url]
    # The password goes through a pipe: never on a command line, never printed.
    ok, output = run(arguments + ["-in", unsigned, "-out", signed], recipe.password())
    if not ok:
        raise SigningFailed(f"signing failed: {output.strip()}")
    verify(signed)


def signature_chain(signed, folder):
    """The certificates that the signature carries, as one PEM file in folder."""
    signature = os.path.join(folder, "signature.pem")
    ok, output = run(["extract-signature", "-pem", "-in", signed, "-out", signature])
    if not ok:
        raise SigningFailed(f"the signature cannot be read back: {output.strip()}")
    chain = subprocess.run(["openssl", "pkcs7", "-in", signature, "-print_certs"], capture_output=True)
    return chain.stdout


def verify_against_own_chain(signed):
    """osslsigncode's verification of signed, trusting the certificates it carries together
    with the system's; (ok, output)."""
    with tempfile.TemporaryDirectory() as folder:
        trusted = os.path.join(folder, "trusted.pem")
        with open(trusted, "wb") as f:
            f.write(signature_chain(signed, folder))
            if os.path.exists(SYSTEM_CERTIFICATES):
                with open(SYSTEM_CERTIFICATES, "rb") as system:
                    f.write(system.read())
        return run(["verify", "-CAfile", trusted, "-in", signed])


def verify(signed):
    """Checks the signature against the file's bytes and its chain; whether Windows trusts
    the chain's root is the user's machine's to decide."""
    ok, output = verify_against_own_chain(signed)
    if not ok:
        raise SigningFailed(f"the signed file does not verify: {output.strip()}")


def describe(signed):
    """What the signature of a signed file says: its signer and whether it verifies."""
    try:
        ok, output = verify_against_own_chain(signed)
    except SigningFailed as failure:
        return {"signer": "unreadable signature", "issuer": "", "verifies": False, "output": str(failure)}
    lines = [line.strip() for line in output.splitlines()]

    def first(prefix):
        found = [line.split(":", 1)[1].strip() for line in lines if line.startswith(prefix)]
        return found[0] if found else ""
    return {"signer": first("Subject"), "issuer": first("Issuer"), "verifies": ok, "output": output}

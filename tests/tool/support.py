"""What the wrap tool's tests share: a small stub made here (a PE32 program of one section, of
the shape carrier links), the tool's entry run in-process, and a throwaway PKI."""
import contextlib
import functools
import io
import itertools
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

# CARRIER_WRAP_TOOLS: another copy of the tool to test (an older one, to see a test fail).
TOOLS = os.environ.get("CARRIER_WRAP_TOOLS") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, os.path.abspath(TOOLS))

from wrapkit import command_line  # noqa: E402

# The entry builds its argument parser, from the tool's constant tables, on each call; one
# build serves every run of the entry in this process (it was most of a short run's time).
command_line.parser = functools.lru_cache(maxsize=None)(command_line.parser)

IMAGE_FILE_EXECUTABLE_IMAGE, IMAGE_FILE_32BIT_MACHINE, IMAGE_FILE_DLL = 0x0002, 0x0100, 0x2000
FILE_ALIGNMENT, SECTION_ALIGNMENT = 0x200, 0x1000


def make_stub(machine=0x14C, magic=0x10B, characteristics=IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE,
              sections=1, headers_size=0x200, resource_directory=(0, 0), tail=b""):
    """A PE32 GUI program whose code is one `ret`, `sections` sections of one file block each."""
    optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", magic, 0, 0, FILE_ALIGNMENT * sections, 0, 0,
                           SECTION_ALIGNMENT, SECTION_ALIGNMENT, 2 * SECTION_ALIGNMENT, 0x400000,
                           SECTION_ALIGNMENT, FILE_ALIGNMENT, 4, 0, 0, 0, 4, 0, 0,
                           SECTION_ALIGNMENT * (sections + 1), headers_size, 0, 2, 0,
                           0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = bytearray(16 * 8)
    struct.pack_into("<II", directories, 2 * 8, *resource_directory)
    optional += bytes(directories)
    header = struct.pack("<4sHHIIIHH", b"PE\0\0", machine, sections, 0, 0, 0, len(optional), characteristics)
    table = b"".join(struct.pack("<8sIIIIIIHHI", b".text%d" % i, 0x10, SECTION_ALIGNMENT * (i + 1), FILE_ALIGNMENT,
                                 headers_size + FILE_ALIGNMENT * i, 0, 0, 0, 0, 0x60000020) for i in range(sections))
    dos = bytearray(0x40)
    dos[:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)
    head = bytes(dos) + header + optional + table
    head += bytes(headers_size - len(head))
    code = b"\xc3" + bytes(FILE_ALIGNMENT - 1)
    return head + code * sections + tail


def run_tool(*arguments, environment=None):
    """(exit code, stdout, stderr) of the tool's entry, run in this process."""
    out, err = io.StringIO(), io.StringIO()
    saved, argv = dict(os.environ), sys.argv
    os.environ.update(environment or {})
    sys.argv = ["carrier-wrap"] + [str(a) for a in arguments]
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            out.reconfigure = err.reconfigure = lambda **_: None
            code = command_line.entry()
    finally:
        os.environ.clear()
        os.environ.update(saved)
        sys.argv = argv
    return code, out.getvalue(), err.getvalue()


def run_process(*arguments, environment=None, **keywords):
    """The tool as its own process: (exit code, stdout, stderr)."""
    done = subprocess.run([sys.executable, os.path.join(TOOLS, "carrier-wrap")] + [str(a) for a in arguments],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=dict(os.environ, **(environment or {})),
                          **keywords)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


class ToolTest(unittest.TestCase):
    """A test with its own folder, the stub in it and an installer (the stub itself: a
    program that can be started)."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="carrier-tool-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.stub = self.write("stub.exe", make_stub())
        self.installer = self.write("installer.exe", make_stub(sections=2))

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def wrap(self, *arguments, installer=None, output="out.exe", environment=None):
        return run_tool("wrap", installer or self.installer, "--product-text", "Marrowlight Test", "--value-name",
                        "Notes", "--stub", self.stub, "-o", self.path(output), *arguments, environment=environment)

    def assertEnds(self, result, code, message=None):
        """The exit code, one line on stderr that says message, and no traceback."""
        self.assertEqual(result[0], code, result)
        self.assertNotIn("Traceback", result[2])
        if message is not None:
            self.assertRegex(result[2].splitlines()[0] if result[2] else "", "^carrier: .*" + message)

    def leftovers(self):
        return sorted(name for name in os.listdir(self.folder) if name.startswith("."))


def needs(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    return unittest.skipIf(missing, f"needs {', '.join(missing)}")


# CARRIER_TOOL_TEST_KEYS: a folder of RSA keys made ahead (key-<n>.pem, made by make-keys), of
# which every certificate of this run takes one of its own, in turn, instead of making its own:
# making RSA keys is most of the signing tests' time. Past the last one, keys are made on the spot.
KEY_POOL = os.environ.get("CARRIER_TOOL_TEST_KEYS")
KEYS_TAKEN = itertools.count()


def pooled_key():
    """The next key of the pool that no certificate of this run holds yet, or None."""
    if not KEY_POOL:
        return None
    path = os.path.join(KEY_POOL, f"key-{next(KEYS_TAKEN)}.pem")
    return path if os.path.isfile(path) else None


class Pki:
    """A throwaway CA, a code-signing certificate it issued (in a PKCS#12 with the CA), and the
    same kind of certificate made on the spot, self-signed, for the vendor's name. Each
    certificate has a key of its own."""
    PASSWORD = "fjärd-7 pass"

    def __init__(self, folder):
        self.folder = folder
        self.ca = self.certificate("ca", "/CN=Brindlewick Test Root", None, ca=True)
        self.signing = self.certificate("sign", "/CN=Brindlewick Systems Test Signing", "ca")
        self.expired = self.certificate("expired", "/CN=Brindlewick Systems Old Signing", "ca", days=-1)
        self.own = self.certificate("own", "/CN=Brindlewick Systems", None)
        self.password = os.path.join(folder, "password")
        with open(self.password, "w", encoding="utf-8") as f:
            f.write(self.PASSWORD + "\n")
        self.p12 = {name: self.pkcs12(name, chain) for name, chain in
                    (("sign", "ca"), ("expired", "ca"), ("own", None))}

    def openssl(self, *arguments):
        subprocess.run(["openssl"] + list(arguments), cwd=self.folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def certificate(self, name, subject, issuer, ca=False, days=2, usage="codeSigning"):
        extensions = os.path.join(self.folder, name + ".ext")
        with open(extensions, "w") as f:
            f.write("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n" if ca else
                    f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,{usage}\n")
        key = pooled_key()
        if key:
            shutil.copyfile(key, os.path.join(self.folder, name + ".key"))
            self.openssl("req", "-new", "-key", name + ".key", "-out", name + ".csr", "-subj", subject)
        else:
            self.openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                         "-subj", subject)
        signer = ["-signkey", name + ".key"] if issuer is None else \
            ["-CA", issuer + ".crt", "-CAkey", issuer + ".key", "-CAcreateserial"]
        self.openssl("x509", "-req", "-in", name + ".csr", *signer, "-out", name + ".crt", "-days", str(days),
                     "-extfile", extensions)
        return os.path.join(self.folder, name + ".crt")

    def pkcs12(self, name, chain):
        more = ["-certfile", chain + ".crt"] if chain else []
        self.openssl("pkcs12", "-export", "-inkey", name + ".key", "-in", name + ".crt", *more,
                     "-out", name + ".p12", "-passout", "pass:" + self.PASSWORD)
        return os.path.join(self.folder, name + ".p12")

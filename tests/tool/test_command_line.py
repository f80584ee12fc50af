"""The command line's answers: exit codes and their one-line messages for a table of
arguments, what is written (and what is not), names Windows cannot hold, SOURCE_DATE_EPOCH,
texts printed by inspect, and modes."""
import os
import struct
import subprocess
import sys
import unittest

from support import TOOLS, ToolTest, make_stub, run_process, run_tool

OK = ["--product-text", "P", "--value-name", "V"]


class Refusals(ToolTest):
    def test_table(self):
        self.write("notes.txt", b"Marrowlight notes\n")
        self.write("product.msi", bytes.fromhex("d0cf11e0a1b11ae1") + bytes(4088))
        self.write("library.dll", make_stub(characteristics=0x2102))
        self.write("truncated.exe", make_stub(sections=2)[:0x500])
        self.write("empty.exe", b"")
        with open(self.path("huge.exe"), "wb") as f:
            f.write(make_stub(sections=2))
            f.truncate(1024 * 1024 * 1024 + 1)
        os.mkdir(self.path("folder.exe"))
        os.symlink(self.installer, self.path("link.exe"))
        cases = [  # (what the message says, the arguments after `wrap`)
            ("needs an installer", [*OK, "-o", "x.exe"]),
            ("the following arguments are required: -o", [self.installer, *OK]),
            ("wrap needs --product-text", [self.installer, "--value-name", "V", "-o", "x.exe"]),
            ("wrap needs --value-name", [self.installer, "--product-text", "P", "-o", "x.exe"]),
            ("must not be empty", [self.installer, "--product-text", "", "--value-name", "V", "-o", "x.exe"]),
            ("unrecognized arguments: --bogus", [self.installer, *OK, "--bogus", "-o", "x.exe"]),
            ("--product-text is given twice", [self.installer, *OK, "--product-text", "Q", "-o", "x.exe"]),
            ("no installer file", [self.path("missing.exe"), *OK, "-o", "x.exe"]),
            ("is empty", [self.path("empty.exe"), *OK, "-o", "x.exe"]),
            ("not a Windows program", [self.path("notes.txt"), *OK, "-o", "x.exe"]),
            ("MSI database.*wrap an executable installer", [self.path("product.msi"), *OK, "-o", "x.exe"]),
            ("is a DLL", [self.path("library.dll"), *OK, "-o", "x.exe"]),
            ("truncated", [self.path("truncated.exe"), *OK, "-o", "x.exe"]),
            ("too large", [self.path("huge.exe"), *OK, "-o", "x.exe"]),
            ("must be an .exe file", [self.installer, *OK, "-o", "x.txt"]),
            ("is a folder", [self.installer, *OK, "-o", "folder.exe"]),
            ("no folder for the output", [self.installer, *OK, "-o", "none/x.exe"]),
            ("is one of the wrap's inputs", [self.installer, *OK, "-o", self.installer]),
            ("is one of the wrap's inputs", [self.installer, *OK, "-o", "link.exe"]),
            ("must be one of", [self.installer, *OK, "--execution-level", "asAdministrator", "-o", "x.exe"]),
            ("a.b.c.d", [self.installer, *OK, "--version", "1.2.3", "-o", "x.exe"]),
            ("a.b.c.d", [self.installer, *OK, "--version", "1.2.3.65536", "-o", "x.exe"]),
            ("a.b.c.d", [self.installer, *OK, "--version", "١.٢.٣.٤", "-o", "x.exe"]),
            ("no file", [self.installer, *OK, "--icon", "missing.ico", "-o", "x.exe"]),
            ("needs --sign-pfx", [self.installer, *OK, "--ca-file", self.installer, "-o", "x.exe"]),
            ("needs its password", [self.installer, *OK, "--sign-pfx", self.installer, "-o", "x.exe"]),
            ("http:// or https://", [self.installer, *OK, "--sign-pfx", self.installer, "--sign-password-file",
                                     self.installer, "--timestamp-url", "ftp://stamp.example/", "-o", "x.exe"]),
            ("no installer file", [self.path("folder.exe"), *OK, "-o", "x.exe"]),
        ]
        for text in ('A\\B', 'A/B', 'A:B', 'A*B', 'A?B', 'A"B', 'A<B', 'A>B', 'A|B', 'A\tB', 'A\x7fB'):
            cases.append(("may not hold", [self.installer, "--product-text", text, "--value-name", "V", "-o", "x.exe"]))
        # A product text names %ProgramData%\<text>.bwend: a device name there is no file.
        for text in ("CON", "nul", "Com1", "LPT9", "AUX ", "COM\u00b9"):
            cases.append(("Windows cannot make", [self.installer, "--product-text", text, "--value-name", "V",
                                                  "-o", "x.exe"]))
        # Output names Windows cannot hold or start.
        for name in ("CON.exe", "NUL.exe", "nul.tar.exe", "com1.exe", "LPT1 .exe", "a:b.exe", "a\\b.exe", 'a"b.exe',
                     "a<b.exe", "a>b.exe", "a|b.exe", "a?b.exe", "a*b.exe", "a\x01b.exe"):
            cases.append(("cannot be a Windows program's name", [self.installer, *OK, "-o", name]))
        os.chdir(self.folder)
        self.addCleanup(os.chdir, os.path.dirname(__file__))
        for message, arguments in cases:
            with self.subTest(message=message, arguments=arguments[-1]):
                self.assertEnds(run_tool("wrap", "--stub", self.stub, *arguments), 2, message)
                self.assertEqual([name for name in os.listdir(self.folder) if name.startswith(("x.", "."))
                                  or name.endswith(".exe") and name not in (
                                      "stub.exe", "installer.exe", "library.dll", "truncated.exe", "empty.exe",
                                      "huge.exe", "folder.exe", "link.exe")], [])
        self.assertEqual(self.read("installer.exe"), make_stub(sections=2))

    def test_what_a_value_name_may_hold(self):
        self.assertEnds(run_tool("wrap", self.installer, "--product-text", "P", "--value-name", 'a\\b/c:*?"<>|\t',
                                 "--stub", self.stub, "-o", self.path("out.exe")), 0)

    def test_what_windows_can_hold(self):
        for name in ("CONSOLE.exe", "NULL.exe", "COM10.exe", "COM0.exe", "a.con.exe", "Größe 安装 $(y) ]=].exe", "-x.exe"):
            with self.subTest(name):
                self.assertEnds(self.wrap(output=name), 0)
        self.assertEnds(self.wrap(output="x" * 247 + ".exe"), 0)  # 251 bytes: the longest a folder holds
        self.assertEqual(self.leftovers(), [])

    def test_source_date_epoch(self):
        for epoch, code in (("1767225600", 0), ("0", 0), ("4294967295", 0), ("4294967296", 2), ("yesterday", 2),
                            ("²", 2), ("١٢٣", 2), (" 12", 2), ("-1", 2), ("", 0)):
            with self.subTest(epoch=epoch):
                result = self.wrap(environment={"SOURCE_DATE_EPOCH": epoch})
                self.assertEnds(result, code, "SOURCE_DATE_EPOCH" if code else None)
                if code == 0:
                    data = self.read("out.exe")
                    stamp = struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 8)[0]
                    self.assertEqual(stamp, int(epoch) if epoch else 1704067200)
                    os.remove(self.path("out.exe"))
                else:
                    self.assertFalse(os.path.exists(self.path("out.exe")))

    def test_help_version_and_hidden_steps(self):
        for arguments in (["--help"], ["wrap", "--help"], ["inspect", "--help"], ["trace-tool", "--help"]):
            code, out, _ = run_process(*arguments)
            self.assertEqual(code, 0, arguments)
            self.assertIn("usage:", out)
            for hidden in ("fingerprint", "--recipe", "--no-package", "--check-only", "--unchecked-package"):
                self.assertNotIn(hidden, out, arguments)
        code, out, _ = run_process("--version")
        self.assertRegex(out, r"^carrier-wrap [0-9]+\.[0-9]+\.[0-9]+\n$")
        self.assertEnds(run_tool("wrap", "--product-text=P", "--value-name=", "--stub", self.stub,
                                 "--output=" + self.path("dash.exe"), "--", self.installer), 0)


class Outputs(ToolTest):
    @unittest.skipIf(os.name == "nt", "Windows keeps no Unix modes: a file's rights come from its folder's ACL")
    def test_modes_follow_the_umask(self):
        for mask in (0o022, 0o077, 0o002):
            with self.subTest(umask=oct(mask)):
                old = os.umask(mask)
                try:
                    self.assertEnds(self.wrap(), 0)
                    self.assertEnds(run_tool("inspect", self.path("out.exe"), "--extract", self.path("back.exe")), 0)
                finally:
                    os.umask(old)
                for name in ("out.exe", "back.exe"):
                    self.assertEqual(os.stat(self.path(name)).st_mode & 0o777, 0o777 & ~mask, name)
                self.assertEqual(self.read("back.exe"), self.read("installer.exe"))

    def test_inspect_escapes_control_characters(self):
        self.assertEnds(run_tool("wrap", self.installer, "--product-text", "P", "--value-name", "a\x1b[31mb\nvalue: x\u2028",
                                 "--product-name", "Q\rR", "--stub", self.stub, "-o", self.path("out.exe")), 0)
        code, out, _ = run_tool("inspect", self.path("out.exe"))
        self.assertEqual(code, 0)
        self.assertIn("value name:       a\\x1b[31mb\\nvalue: x\\u2028\n", out)
        self.assertIn("ProductName:      Q\\rR\n", out)
        self.assertNotIn("\x1b", out)

    def test_inspect_refuses_its_own_input_and_folders(self):
        self.assertEnds(self.wrap(), 0)
        os.mkdir(self.path("folder.exe"))
        for target, message in ((self.path("out.exe"), "is the bootstrapper itself"), (self.path("folder.exe"), "is a folder"),
                                (self.path("none/x.exe"), "no folder")):
            self.assertEnds(run_tool("inspect", self.path("out.exe"), "--extract", target), 2, message)
        self.assertEnds(run_tool("inspect", self.path("folder.exe")), 2, "is a folder")
        self.assertEnds(run_tool("inspect", self.installer), 2, "not a carrier bootstrapper")
        self.assertEnds(run_tool("inspect", self.path("out.exe"), "--ca-file", self.path("none.pem")), 2,
                        "--ca-file: no file")


@unittest.skipUnless(sys.platform.startswith("linux") and os.geteuid() == 0, "mounts a small disk: Linux, as root")
class FullAndReadOnlyDisks(ToolTest):
    def mount(self, options):
        point = self.path("disk")
        os.mkdir(point)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "carrier-tool-test", point],
                          stderr=subprocess.DEVNULL).returncode:
            self.skipTest("cannot mount a file system here")
        self.addCleanup(subprocess.run, ["umount", point])
        return point

    def test_full_disk(self):
        point = self.mount("size=64k")
        big = self.write("big.exe", make_stub(sections=2) + os.urandom(256 * 1024))
        output = os.path.join(point, "Setup.exe")
        self.assertEnds(self.wrap(installer=big, output=output), 3, "cannot write " + output + ": No space left")
        self.assertEqual(os.listdir(point), [])
        self.assertEnds(self.wrap(installer=big), 0)
        target = os.path.join(point, "back.exe")
        self.assertEnds(run_tool("inspect", self.path("out.exe"), "--extract", target), 3, "cannot write " + target)
        self.assertEqual(os.listdir(point), [])

    def test_read_only_disk(self):
        point = self.mount("size=64k,ro")
        output = os.path.join(point, "Setup.exe")
        self.assertEnds(self.wrap(output=output), 3, "cannot write " + output + ": Read-only file system")


class OldPythons(unittest.TestCase):
    def test_the_line_of_each_old_python(self):
        """CARRIER_OLD_PYTHONS names the Pythons older than 3.8 that the machine has."""
        for python in os.environ.get("CARRIER_OLD_PYTHONS", "").split():
            with self.subTest(python):
                for arguments in ([os.path.join(TOOLS, "carrier-wrap"), "--version"], ["-m", "wrapkit", "--version"]):
                    done = subprocess.run([python] + arguments, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=TOOLS)
                    self.assertEqual(done.returncode, 2)
                    self.assertRegex(done.stderr.decode(), r"^carrier: carrier-wrap needs Python 3\.8 or later; "
                                     r"this is Python 3\.[0-9]+\n$")

"""Small faults of the wrap and inspect, each a row: a traceback, a wrong line, or a file that
Windows would read otherwise than the tool wrote or reported it."""
import os
import struct

from support import ToolTest, run_process, run_tool

OK = ["--product-text", "P", "--value-name", "V"]
# NumberOfRvaAndSizes of the stub that support makes (its PE header at 0x40).
DIRECTORY_COUNT = 0x40 + 24 + 92


def icon(image, size=None):
    """An .ico of one image whose directory says size bytes (default: the image's length)."""
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32,
                                                      len(image) if size is None else size, 22) + image


class Wrap(ToolTest):
    def test_refused_inputs(self):
        self.write("cut-stub.exe", b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0\x4c\x01")
        self.write("short-bitmap.ico", icon(struct.pack("<I", 40) + bytes(8)))
        self.write("short-png.ico", icon(b"\x89PNG\r\n\x1a\n" + bytes(8)))
        product_name = "M" * 256
        cases = [  # (what the line says, the arguments after `wrap`)
            ("is not a carrier stub: its headers are cut short",
             [self.installer, *OK, "--stub", self.path("cut-stub.exe"), "-o", "x.exe"]),
            ("default --description .* would hold 262 UTF-16 units",
             [self.installer, *OK, "--product-name", product_name, "--stub", self.stub, "-o", "x.exe"]),
            ("image 1 holds 12 bytes, fewer than its header's 40",
             [self.installer, *OK, "--icon", self.path("short-bitmap.ico"), "--stub", self.stub, "-o", "x.exe"]),
            ("image 1 holds 16 bytes, fewer than its header's 33",
             [self.installer, *OK, "--icon", self.path("short-png.ico"), "--stub", self.stub, "-o", "x.exe"]),
            ("is not text",
             [self.installer, *OK, "--stub", self.stub, "-o", b"caf\xe9.exe".decode("utf-8", "surrogateescape")]),
            ("CONIN\\$ is a device name", [self.installer, *OK, "--stub", self.stub, "-o", "CONIN$.exe"]),
            ("conout\\$ is a device name", [self.installer, *OK, "--stub", self.stub, "-o", "conout$.exe"]),
            ("Windows cannot make", [self.installer, "--product-text", "CONOUT$", "--value-name", "V",
                                     "--stub", self.stub, "-o", "x.exe"]),
        ]
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.folder)
        for message, arguments in cases:
            with self.subTest(message):
                self.assertEnds(run_tool("wrap", *arguments), 2, message)
                self.assertEqual(self.leftovers(), [])
        # The longest product name whose default description fits: 250 units and " Setup".
        self.assertEnds(self.wrap("--product-name", "M" * 250), 0)

    def test_the_product_version_and_the_tools_own(self):
        for option in ("--product-version", "--version"):
            with self.subTest(option):
                self.assertEnds(self.wrap(option, "4.2.0.1"), 0)
                self.assertIn("FileVersion:      4.2.0.1\n", run_tool("inspect", self.path("out.exe"))[1])
        self.assertEnds(self.wrap("--product-version", "4.2.0.1", "--version", "4.2.0.2"), 2, "given twice")
        self.assertEnds(self.wrap("--product-version", "1.2"), 2, r"--product-version \(VERSION\) must be a.b.c.d")
        code, out, _ = run_process("wrap", "--help")
        self.assertIn("--product-version", out)

    def test_help_and_version_without_pefile(self):
        """A pefile that cannot be imported stands in for one that is not installed."""
        os.mkdir(self.path("blocked"))
        self.write("blocked/pefile.py", b"raise ImportError('no pefile here')\n")
        blocked = {"PYTHONPATH": self.path("blocked")}
        for arguments in (["--version"], ["--help"], ["wrap", "--help"], ["inspect", "--help"]):
            with self.subTest(arguments):
                code, out, err = run_process(*arguments, environment=blocked)
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out)
        code, out, err = run_process("wrap", self.installer, *OK, "--stub", self.stub, "-o", self.path("x.exe"),
                                     environment=blocked)
        self.assertEqual(code, 2)
        self.assertRegex(err, "^carrier: .*needs the Python package pefile .*\n$")
        code, _, err = run_process("inspect", self.installer, environment=blocked)
        self.assertEqual(code, 2)
        self.assertRegex(err, "^carrier: .*needs the Python package pefile .*\n$")


class Inspect(ToolTest):
    def test_few_data_directories(self):
        """NumberOfRvaAndSizes below 5: the file has no security directory, and says so."""
        self.assertEnds(self.wrap(), 0)
        sound = self.read("out.exe")
        for count in (3, 4):
            with self.subTest(count=count):
                data = bytearray(sound)
                struct.pack_into("<I", data, DIRECTORY_COUNT, count)
                result = run_tool("inspect", self.write(f"few{count}.exe", bytes(data)))
                self.assertEnds(result, 0)
                self.assertRegex(result[1], "(?m)^signed: +no$")
                self.assertEnds(run_tool("inspect", self.path(f"few{count}.exe"), "--require-signature"), 1)

    def test_bidirectional_controls_are_escaped(self):
        self.assertEnds(self.wrap_texts("Marrowlight \u202eexe.txt", "a\u2066b\u2069\u200f"), 0)
        code, out, _ = run_tool("inspect", self.path("out.exe"))
        self.assertEqual(code, 0)
        self.assertIn("product text:     Marrowlight \\u202eexe.txt\n", out)
        self.assertIn("value name:       a\\u2066b\\u2069\\u200f\n", out)
        for control in "\u202e\u2066\u2069\u200f":
            self.assertNotIn(control, out)

    def wrap_texts(self, product, value):
        return run_tool("wrap", self.installer, "--product-text", product, "--value-name", value, "--stub",
                        self.stub, "-o", self.path("out.exe"))

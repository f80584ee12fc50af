"""What a wrap writes, read back with pefile: the resource tree, the string block, the version
resource, the manifest, the icon, the package at its page, the image checksum; and the stubs
and icon files the writer refuses."""
import os
import struct
import zlib

import pefile

from support import ToolTest, make_stub, run_tool
from wrapkit import icons, resources

# The reader's ids, not the writer's.
RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = (pefile.RESOURCE_TYPE[name] for name in (
    "RT_ICON", "RT_STRING", "RT_GROUP_ICON", "RT_VERSION", "RT_MANIFEST"))


def png(size):
    rows = b"".join(b"\0" + bytes((40, 120, 200)) * size for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))  # stored: the same bytes from any zlib


def icon_file(images):
    offset, directory, data = 6 + 16 * len(images), b"", b""
    for image in images:
        directory += icons.ICONDIRENTRY.pack(16, 16, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return icons.ICONDIR.pack(0, 1, len(images)) + directory + data


def resource_data(pe, kind, name):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if (str(entry.name) if entry.name is not None else entry.id) == kind:
            for named in entry.directory.entries:
                if named.id == name:
                    data = named.directory.entries[0].data.struct
                    return pe.get_data(data.OffsetToData, data.Size), data
    return None, None


class Layout(ToolTest):
    def test_every_resource_reads_back(self):
        self.write("icon.ico", icon_file([png(16), png(32)]))
        result = self.wrap("--version", "2.5.0.17", "--company", "Brindlewick Labs", "--icon", self.path("icon.ico"),
                           "--execution-level", "highestAvailable", "--product-name", "Marrowlight Stüdio 𝄞")
        self.assertEnds(result, 0)
        pe = pefile.PE(self.path("out.exe"))
        order = [str(e.name) if e.name is not None else e.id for e in pe.DIRECTORY_ENTRY_RESOURCE.entries]
        self.assertEqual(order, ["BWPACKAGE", RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST])
        block, _ = resource_data(pe, RT_STRING, 1)
        texts, at = [], 0
        for _ in range(16):
            length = struct.unpack_from("<H", block, at)[0]
            texts.append(block[at + 2:at + 2 + 2 * length].decode("utf-16-le"))
            at += 2 + 2 * length
        self.assertEqual(texts, ["", "Marrowlight Test", "Notes"] + [""] * 13)
        self.assertEqual(at, len(block))
        fields = {k.decode(): v.decode() for info in pe.FileInfo for entry in info
                  for table in getattr(entry, "StringTable", []) for k, v in table.entries.items()}
        self.assertEqual((fields["CompanyName"], fields["FileVersion"], fields["OriginalFilename"]),
                         ("Brindlewick Labs", "2.5.0.17", "out.exe"))
        self.assertEqual(pe.VS_FIXEDFILEINFO[0].FileVersionMS, 2 << 16 | 5)
        manifest, _ = resource_data(pe, RT_MANIFEST, 1)
        self.assertIn(b'<requestedExecutionLevel level="highestAvailable" uiAccess="false"/>', manifest)
        group, _ = resource_data(pe, RT_GROUP_ICON, 1)
        self.assertEqual(icons.ICONDIR.unpack_from(group), (0, 1, 2))
        self.assertEqual(resource_data(pe, RT_ICON, 2)[0], png(32))

    def test_package_at_a_page_in_a_read_only_section_and_the_checksum_for_odd_sizes(self):
        for extra in (0, 1, 2, 3, 4095, 4097):
            installer = self.write("odd.exe", make_stub(sections=2) + os.urandom(extra))
            self.assertEnds(self.wrap(installer=installer), 0)
            pe = pefile.PE(self.path("out.exe"))
            self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum(), extra)
            package, entry = resource_data(pe, "BWPACKAGE", 137)
            self.assertEqual(package, self.read("odd.exe"))
            self.assertEqual(pe.get_offset_from_rva(entry.OffsetToData) % 4096, 0)
            self.assertFalse(pe.get_section_by_rva(entry.OffsetToData).Characteristics & 0x80000000)
            self.assertEqual(resource_data(pe, "BWPACKAGE", 138)[0], zlib.adler32(package).to_bytes(4, "little"))

    def test_the_installers_own_version_and_icon_are_the_defaults(self):
        self.write("icon.ico", icon_file([png(16)]))
        self.assertEnds(self.wrap("--version", "7.1.0.3", "--icon", self.path("icon.ico"), output="inner.exe"), 0)
        self.assertEnds(self.wrap(installer=self.path("inner.exe")), 0)
        pe = pefile.PE(self.path("out.exe"))
        self.assertEqual(pe.VS_FIXEDFILEINFO[0].FileVersionMS, 7 << 16 | 1)
        self.assertEqual(resource_data(pe, RT_ICON, 1)[0], png(16))

    def test_no_package(self):
        self.assertEnds(run_tool("wrap", "--no-package", "--product-text", "P", "--value-name", "", "--stub",
                                 self.stub, "-o", self.path("out.exe")), 0)
        pe = pefile.PE(self.path("out.exe"))
        self.assertEqual(resource_data(pe, "BWPACKAGE", 137), (None, None))
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())

    def test_string_block_of_other_ids(self):
        block, data = resources.string_block({17: "a", 20: "𝄞"})
        self.assertEqual(block, 2)
        self.assertEqual(data[:6], struct.pack("<HH", 0, 1) + "a".encode("utf-16-le"))


class Refusals(ToolTest):
    STUBS = [
        ("not a carrier stub: no MZ header", b"ZM" + make_stub()[2:]),
        ("no PE header", make_stub()[:0x40] + b"NE\0\0" + make_stub()[0x44:]),
        ("not a 32-bit program", make_stub(machine=0x8664)),
        ("no room for one more section header", make_stub(sections=5)),
        ("carries resources or a signature already", make_stub(resource_directory=(0x1000, 16))),
        ("data lies behind its last section", make_stub(tail=b"overlay")),
    ]
    ICONS = [
        ("too short", b"\0\0\1"),
        ("no icon directory", icons.ICONDIR.pack(0, 2, 1)),
        ("its directory is cut short", icons.ICONDIR.pack(0, 1, 2) + bytes(16)),
        ("image 1 lies outside the file", icon_file([png(16)])[:-10]),
        ("image 1 is neither a PNG nor a bitmap", icon_file([b"GIF89a" + bytes(40)])),
    ]

    def test_stubs(self):
        for message, data in self.STUBS:
            with self.subTest(message):
                self.write("stub.exe", data)
                self.assertEnds(self.wrap(), 2, message)
                self.assertFalse(os.path.exists(self.path("out.exe")))
                self.assertEqual(self.leftovers(), [])

    def test_icon_files(self):
        for message, data in self.ICONS:
            with self.subTest(message):
                self.assertEnds(self.wrap("--icon", self.write("bad.ico", data)), 2, "not a valid icon: " + message)
                self.assertFalse(os.path.exists(self.path("out.exe")))


class SameBytes(ToolTest):
    # The SHA-256 of this wrap as the tool has written it since its output was fixed: every
    # Python from 3.8 on must write these bytes.
    EXPECTED = "3aff46b151a23845415093630f7fc942cdbab5dfe539078600ef5f98767f722e"

    def test_on_every_python(self):
        self.write("icon.ico", icon_file([png(16), png(32)]))
        self.assertEnds(self.wrap("--product-name", "Marrowlight Größe 安装 𝄞", "--version", "4.2.0.1", "--icon",
                                  self.path("icon.ico"), "--copyright", "© 2026 Brindlewick Systems",
                                  output="Same Setup.exe", environment={"SOURCE_DATE_EPOCH": "1767225600"}), 0)
        import hashlib
        self.assertEqual(hashlib.sha256(self.read("Same Setup.exe")).hexdigest(), self.EXPECTED)

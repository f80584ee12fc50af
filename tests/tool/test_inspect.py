"""inspect as a CI gate on damaged files: a table of bootstrappers damaged in one place, each
answered with exit 1 (damaged) or 2 (not a bootstrapper) and one line, and a seeded fuzz of
the resource directory that finds no traceback."""
import os
import random
import struct

import pefile

from support import ToolTest, run_tool


def data_entries(path):
    """{(type, id): (file offset of its IMAGE_RESOURCE_DATA_ENTRY, the entry)}."""
    pe = pefile.PE(path)
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            language = name.directory.entries[0]
            found[(str(kind.name) if kind.name is not None else kind.id, name.id)] = (
                language.data.struct.get_file_offset(), language.data.struct, name.directory.struct.get_file_offset())
    section = pe.sections[-1]
    pe.close()
    return found, section.PointerToRawData


class Damaged(ToolTest):
    def setUp(self):
        super().setUp()
        self.assertEnds(self.wrap(), 0)
        self.sound = self.read("out.exe")
        self.entries, self.section = data_entries(self.path("out.exe"))

    def patched(self, *changes):
        data = bytearray(self.sound)
        for at, value in changes:
            data[at:at + len(value)] = value
        self.count = getattr(self, "count", 0) + 1
        return self.write(f"damaged{self.count}.exe", bytes(data))

    def test_table(self):
        package, _, package_names = self.entries[("BWPACKAGE", 137)]
        strings, string_entry, _ = self.entries[(6, 1)]
        digest, _, _ = self.entries[("BWPACKAGE", 138)]
        self.write("empty.exe", b"")
        self.assertEnds(run_tool("wrap", "--unchecked-package", self.path("empty.exe"), "--product-text", "P",
                                 "--value-name", "V", "--stub", self.stub, "-o", self.path("empty-package.exe")), 0)
        cases = [  # (exit code, what the line says, the file)
            (1, "its package is empty", self.path("empty-package.exe")),
            (1, "its package lies at RVA 0x7fffffff", self.patched((package, struct.pack("<I", 0x7FFFFFFF)))),
            (1, "its package lies at RVA", self.patched((package, struct.pack("<I", 0xFFFFFFF0)))),
            (1, "string table is cut short", self.patched((strings + 4, struct.pack("<I", 2)))),
            (1, "string table is cut short", self.patched((strings + 4, struct.pack("<I", 5)))),
            (1, "resource BWPACKAGE/138 lies outside the file", self.patched((digest, struct.pack("<I", 0x7FFFFFF0)))),
            # Its language entry a table, not data.
            (1, "package entry holds no data", self.patched(
                (package_names + 20, struct.pack("<I", 0x80000000 | self.entries[(6, 1)][2] - self.section)))),
            (2, "carries no BWPACKAGE package", self.patched((package_names + 12, struct.pack("<HH", 0, 0)))),
            (2, "not a carrier bootstrapper", self.write("stump.exe", self.sound[:300])),
            (2, "not a carrier bootstrapper", self.installer),
            (2, "not a carrier bootstrapper", self.write("text.exe", b"MZ and then some text")),
        ]
        for code, message, path in cases:
            with self.subTest(message):
                self.assertEnds(run_tool("inspect", path), code, message)
                self.assertEqual(len(run_tool("inspect", path)[2].splitlines()), 1)

    def test_a_changed_or_cut_package_is_reported(self):
        package = self.sound.index(self.read("installer.exe"))
        changed = self.patched((package + 700, bytes([self.sound[package + 700] ^ 1])))
        code, out, _ = run_tool("inspect", changed)
        self.assertEqual(code, 1)
        self.assertRegex(out, "(?m)^package digest: +Adler-32 [0-9a-f]{8}, DOES NOT MATCH the package$")
        code, out, _ = run_tool("inspect", self.write("cut.exe", self.sound[:package + 1000]))
        self.assertEqual(code, 1)
        self.assertRegex(out, "(?m)^package: +CUT SHORT: 1000 of its 1536 bytes are in the file$")

    def test_fuzzed_resource_directory(self):
        """Single-byte patches of the resource tree (its tables, data entries and names): each
        is answered with an exit code, never a traceback."""
        first_data = min(entry.OffsetToData for _, entry, _ in self.entries.values())
        pe = pefile.PE(self.path("out.exe"))
        rva = pe.sections[-1].VirtualAddress
        pe.close()
        tree_length = first_data - rva
        seeded = random.Random(27)
        answers, tracebacks = {}, []
        for _ in range(400):
            at = self.section + seeded.randrange(tree_length)
            value = seeded.randrange(256)
            path = self.patched((at, bytes([value])))
            try:
                code, _, err = run_tool("inspect", path)
                answers[code] = answers.get(code, 0) + 1
            except Exception as error:  # what the entry let through: a traceback for the user
                tracebacks.append(f"byte {at:#x} = {value:#04x}: {type(error).__name__}: {error}")
            os.remove(path)
        self.assertEqual(tracebacks, [], f"{len(tracebacks)} of 400 patches end in a traceback")
        self.assertLessEqual(set(answers), {0, 1, 2}, answers)


class OtherLanguages(ToolTest):
    """A resource that the stub reads, there in a second language as well: which one Windows
    gives the stub would follow the user's language, so inspect refuses the file and says what."""

    def made(self, extra):
        from wrapkit import profile, recipe, resource_section, resources
        entries = resources.bootstrapper_resources(recipe.Recipe(product_text="P", value_name="V"), "two.exe",
                                                   (1, 0, 0, 0), []) + extra
        with open(self.stub, "rb") as f:
            stub = f.read()
        with open(self.installer, "rb") as source, open(self.path("two.exe"), "wb") as out:
            resource_section.write_image(self.stub, stub, entries, profile.PACKAGE_RESOURCE_TYPE, source,
                                         os.path.getsize(self.installer), out, profile.FIXED_TIME_STAMP)
        return self.path("two.exe")

    def test_table(self):
        from wrapkit import resources
        german = 0x0407
        cases = [  # (the other resources, what the line names)
            ([("BWPACKAGE", 137, b"MZ other", german)], "BWPACKAGE/137 in languages 0x0407, 0x0409"),
            ([("BWPACKAGE", 138, bytes(4), german)], "BWPACKAGE/138 in languages 0x0407, 0x0409"),
            ([(6, 1, resources.string_block({1: "Q", 2: "W"})[1], german)], "RT_STRING/1 in languages 0x0407, 0x0409"),
            ([(24, 1, resources.manifest("requireAdministrator"), german)], "RT_MANIFEST/1 in languages 0x0407, 0x0409"),
            ([(16, 1, b"\0" * 8, 0x0409 + 0x0400)], "RT_VERSION/1 in languages 0x0409, 0x0809"),
        ]
        self.assertEnds(run_tool("inspect", self.made([])), 0)
        for extra, names in cases:
            with self.subTest(names):
                result = run_tool("inspect", self.made(extra))
                self.assertEnds(result, 1)
                self.assertRegex(result[1], "(?m)^REFUSED: +" + names + ": the stub reads language 0x0409 alone")
        # What the stub does not read may be there in any language.
        self.assertEnds(run_tool("inspect", self.made([(6, 2, resources.string_block({17: "X"})[1], german)])), 0)

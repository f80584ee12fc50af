"""What carrier_add_bootstrapper passes to the tool (its lists in cmake/Carrier.cmake) against
the tool's table of its texts and options: a field added on one side alone, or spelt otherwise,
would be dropped from the recipe file without a word."""
import os
import re
import tempfile
import unittest

from support import TOOLS
from wrapkit import cmake_steps, recipe


def carrier_cmake():
    """The text of Carrier.cmake: beside the tool in the bundle, else in the source tree's cmake/."""
    for path in (os.path.join(TOOLS, "cmake", "Carrier.cmake"), os.path.join(TOOLS, "..", "cmake", "Carrier.cmake")):
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                return f.read()
    raise unittest.SkipTest(f"no Carrier.cmake beside {TOOLS}")


def cmake_lists(text):
    """{name: [item...]} of every set(CARRIER_WRAP_... ...) of the file."""
    return {name: items.split() for name, items in re.findall(r"^set\((CARRIER_WRAP_\w+)\s+([^)]*)\)", text, re.M)}


class CMakeFields(unittest.TestCase):
    def test_the_lists_are_the_table(self):
        text = carrier_cmake()
        lists = cmake_lists(text)
        keywords = {kind: [field.keyword for field in recipe.FIELDS if test(field.kind)] for kind, test in (
            ("CARRIER_WRAP_FIELDS", lambda kind: kind != "flag"),
            ("CARRIER_WRAP_PATH_FIELDS", lambda kind: kind in recipe.INPUT_KINDS),
            ("CARRIER_WRAP_FLAGS", lambda kind: kind == "flag"))}
        for name, expected in keywords.items():
            self.assertEqual(lists.get(name), expected, name)
        # The recipe file names each field by its keyword in lower case.
        self.assertEqual([field.keyword.lower() for field in recipe.FIELDS], [field.name for field in recipe.FIELDS])
        usage = re.match(r"(?:#.*\n)+", text).group(0)
        for field in recipe.FIELDS:
            self.assertRegex(usage, rf"\b{field.keyword}\b", "carrier_add_bootstrapper's comment leaves it out")

    def test_a_recipe_file_as_cmake_writes_it_sets_every_field(self):
        # One line per field, as Carrier.cmake writes them: the keyword in lower case, the hex of its bytes.
        values = {field.name: f"{field.keyword} ü" for field in recipe.FIELDS}
        handle, path = tempfile.mkstemp(prefix="recipe-")
        with os.fdopen(handle, "w", encoding="ascii") as f:
            for field in recipe.FIELDS:
                f.write(f"{field.keyword.lower()}={values[field.name].encode('utf-8').hex()}\n")
        self.addCleanup(os.remove, path)
        read = cmake_steps.read_recipe_file(path)
        self.assertEqual({field.name: getattr(read, field.name) for field in recipe.FIELDS}, values)


class Table(unittest.TestCase):
    def test_rows_are_whole(self):
        options = [field.option for field in recipe.FIELDS] + [field.old_option for field in recipe.FIELDS
                                                               if field.old_option]
        self.assertEqual(len(options), len(set(options)), "an option twice")
        self.assertEqual(len({field.text_id for field in recipe.STRING_TEXTS}), len(recipe.STRING_TEXTS))
        self.assertEqual(len({field.text_id // 16 for field in recipe.STRING_TEXTS}), 1,
                         "the string table is written as one block")
        for field in recipe.FIELDS:
            with self.subTest(field.name):
                self.assertEqual(field.help is None, field.kind == "flag", "a flag alone is left out of the help")
                self.assertEqual(field.text_id is None, field.kind != "text")
                self.assertEqual(field.version_text is None, field.kind != "version text")
                self.assertTrue(field.needs is None or field.needs in recipe.BY_NAME)


if __name__ == "__main__":
    unittest.main()

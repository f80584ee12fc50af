"""The steps that carrier_add_bootstrapper and the entry script run, hidden from the user's
help: `check` (a recipe file, when a project is configured), `fingerprint` (the wrap's inputs,
on every build), and the wrap options --recipe, --no-package and --check-only."""
import argparse
import os

from .icons import read_icon_file
from .recipe import BY_NAME, FIELDS, Recipe, decode, label
from .refusal import Refused


def add_wrap_options(command):
    # carrier_add_bootstrapper: the texts and options from its recipe file; no package.
    command.add_argument("--recipe", help=argparse.SUPPRESS)
    command.add_argument("--no-package", action="store_true", help=argparse.SUPPRESS)
    # The entry script: every check, before the stub is built.
    command.add_argument("--check-only", action="store_true", help=argparse.SUPPRESS)


def add_commands(commands):
    # Without a help text, a command is left out of the list of commands.
    commands.add_parser("check").add_argument("recipe")
    command = commands.add_parser("fingerprint")
    command.add_argument("record")
    command.add_argument("inputs", nargs="*")


def read_recipe_file(path):
    """The recipe file of carrier_add_bootstrapper: one `field=hex of its UTF-8 bytes` a line."""
    values = {}
    with open(path, "r", encoding="ascii") as f:
        for line in f:
            field, _, hex_bytes = line.strip().partition("=")
            if field in BY_NAME:
                values[field] = decode(bytes.fromhex(hex_bytes), field)
    return Recipe.of(values)


def recipe_of(arguments):
    """The recipe of `wrap --recipe`, which takes no other text or option."""
    if any(getattr(arguments, field.name) for field in FIELDS):
        raise Refused("--recipe takes no other text or option")
    return read_recipe_file(arguments.recipe).with_full_paths()


def check(path):
    """Every check of the texts and options that needs no package, the icon included."""
    recipe = read_recipe_file(path)
    recipe.check(password_needed=False)
    if recipe.icon:
        read_icon_file(recipe.icon, label("icon"))
    return 0


def fingerprint(record, inputs):
    """What identifies each input's content without reading it (size, times, file id) and the
    SOURCE_DATE_EPOCH of the build: a replaced file changes it even when its time is older."""
    import json  # this step alone writes JSON
    seen = {"SOURCE_DATE_EPOCH": os.environ.get("SOURCE_DATE_EPOCH", "")}
    for path in inputs:
        try:
            status = os.stat(path)
            seen[path] = [status.st_size, status.st_mtime_ns, status.st_ctime_ns, status.st_ino, status.st_dev]
        except OSError:
            seen[path] = None
    text = json.dumps(seen, sort_keys=True)
    try:
        with open(record, "r", encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(record, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


def run(arguments):
    if arguments.command == "check":
        return check(arguments.recipe)
    return fingerprint(arguments.record, arguments.inputs)

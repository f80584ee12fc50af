"""The command line of the wrap tool: `wrap`, `inspect`, and the two steps that CMake runs
(`check` when a project is configured, `fingerprint` on every build)."""
import argparse
import json
import os
import sys

from . import VERSION, inspection, profile, signing, wrap
from .recipe import FIELDS, Recipe, Refused, decode, read_recipe_file

TOOL_FOLDER = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
STUB_NAME = "carrier-stub.exe"


class Parser(argparse.ArgumentParser):
    """argparse, whose complaints end as one line and exit code 2 like every refusal."""

    def error(self, message):
        raise Refused(f"{self.prog}: {message} (see --help)")


class Once(argparse.Action):
    """An option that may be given once; its value is text in UTF-8, whatever the locale."""

    def __call__(self, parser, namespace, value, option=None):
        if getattr(namespace, self.dest) is not None:
            raise Refused(f"{option} is given twice")
        setattr(namespace, self.dest, decode(os.fsencode(value), self.dest))


def parser():
    top = Parser(prog="carrier-wrap", description="Wraps an installer into a carrier bootstrapper, "
                 "and inspects one.")
    top.add_argument("--version", action="version", version=f"carrier-wrap {VERSION}")
    commands = top.add_subparsers(dest="command", required=True, parser_class=Parser, metavar="command")

    command = commands.add_parser("wrap", help="wrap an installer into a bootstrapper",
                                  description="Wraps an installer into a bootstrapper. Exit codes: 0 "
                                  "written; 2 refused (nothing written); 1 signing failed (nothing written).")
    command.add_argument("installer", nargs="?", help="the installer (.exe) to carry")
    command.add_argument("-o", "--output", required=True, help="the bootstrapper to write (.exe)")
    for field, (option, _, kind) in FIELDS.items():
        if kind == "flag":
            command.add_argument(option, dest=field, action="store_true", help=argparse.SUPPRESS)
        else:
            command.add_argument(option, dest=field, action=Once, metavar=kind.split()[-1].upper())
    command.add_argument("--stub", help=f"the stub to wrap around (default: {STUB_NAME} beside the tool)")
    # For carrier_add_bootstrapper: the texts and options from its recipe file; no package.
    command.add_argument("--recipe", help=argparse.SUPPRESS)
    command.add_argument("--no-package", action="store_true", help=argparse.SUPPRESS)
    # For `carrier wrap`: every check, before the stub is built.
    command.add_argument("--check-only", action="store_true", help=argparse.SUPPRESS)

    command = commands.add_parser("inspect", help="print what a bootstrapper carries",
                                  description="Prints what a bootstrapper carries. Exit codes: 0 its package "
                                  "matches its digest and a signature, if any, verifies; 1 it does not; "
                                  "2 not a bootstrapper.")
    command.add_argument("bootstrapper")
    command.add_argument("--extract", metavar="FILE", help="write the package to FILE, byte for byte")
    command.add_argument("--ca-file", default="", help="more trusted certificates (PEM) for the signature")

    command = commands.add_parser("check", help="check a recipe file (carrier_add_bootstrapper, at configure time)")
    command.add_argument("recipe")
    command = commands.add_parser("fingerprint", help="record the wrap's inputs (carrier_add_bootstrapper, "
                                  "on every build); the record is rewritten only when they changed")
    command.add_argument("record")
    command.add_argument("inputs", nargs="*")
    return top


def recipe_of(arguments):
    values = {field: getattr(arguments, field) for field in FIELDS}
    if arguments.recipe:
        if any(values.values()):
            raise Refused("--recipe takes no other text or option")
        recipe = read_recipe_file(arguments.recipe)
    else:
        recipe = Recipe(values)
    for field, (_, _, kind) in FIELDS.items():
        if kind == "path" and recipe.values[field]:
            recipe.values[field] = os.path.abspath(recipe.values[field])
    return recipe


def run_wrap(arguments):
    recipe = recipe_of(arguments)
    if arguments.installer is None and not arguments.no_package:
        raise Refused("wrap needs an installer file")
    for field in ("product_text", "value_name"):
        if not arguments.recipe and getattr(arguments, field) is None:
            raise Refused(f"wrap needs {FIELDS[field][0]}")
    installer = None if arguments.no_package else arguments.installer
    if arguments.check_only:
        wrap.prepare(recipe, installer, arguments.output)
        return 0
    stub = arguments.stub or os.path.join(TOOL_FOLDER, STUB_NAME)
    size = wrap.wrap(recipe, installer, arguments.output, stub)
    print(f"{profile.MESSAGE_PREFIX}wrote {arguments.output} ({size} bytes)")
    return 0


def fingerprint(record, inputs):
    """What identifies each input's content without reading it (size, times, file id) and the
    SOURCE_DATE_EPOCH of the build: a replaced file changes it even when its time is older."""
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


def main(argv):
    arguments = parser().parse_args(argv)
    if arguments.command == "wrap":
        return run_wrap(arguments)
    if arguments.command == "inspect":
        return inspection.inspect(arguments.bootstrapper, arguments.extract, arguments.ca_file)
    if arguments.command == "check":
        read_recipe_file(arguments.recipe).check(password_needed=False)
        return 0
    return fingerprint(arguments.record, arguments.inputs)


def entry():
    """Every expected failure as one line on stderr and its exit code; a traceback is a bug."""
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace")
    try:
        return main(sys.argv[1:])
    except Refused as refusal:
        print(f"{profile.MESSAGE_PREFIX}{refusal}", file=sys.stderr)
        return 2
    except signing.SigningFailed as failure:
        print(f"{profile.MESSAGE_PREFIX}{failure.reason}", file=sys.stderr)
        if failure.output:
            print(failure.output, file=sys.stderr)
        return 1
    except OSError as error:
        reason = f"{error.strerror}: {error.filename}" if error.filename and error.strerror else str(error)
        print(f"{profile.MESSAGE_PREFIX}{reason}", file=sys.stderr)
        return 2

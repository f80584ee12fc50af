"""The command line of the wrap tool: `wrap`, `inspect` and `trace-tool`; the steps that CMake
runs are in cmake_steps, hidden from the help."""
import argparse
import errno
import os
import signal
import sys

from . import VERSION, cmake_steps, profile, stopping, wrap
from .recipe import FIELDS, Recipe, decode
from .refusal import CANNOT_WRITE, REFUSED, SIGNAL_BASE, Ending, Refused, Stopped

PACKAGE_FOLDER = os.path.dirname(os.path.realpath(__file__))
STUB_NAME, TRACE_NAME = "carrier-stub.exe", "carrier-trace.exe"
METAVARS = {"path": "FILE", "readable": "FILE"}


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
    top.add_argument("--version", action="version", version=f"carrier-wrap {VERSION}",
                     help="print the tool's version and end")
    commands = top.add_subparsers(dest="command", required=True, parser_class=Parser, metavar="command")

    command = commands.add_parser("wrap", help="wrap an installer into a bootstrapper",
                                  description="Wraps an installer into a bootstrapper. Exit codes: 0 written; "
                                  "1 signing or its verification failed; 2 refused; 3 the output's disk is "
                                  "full or read-only. Nothing is written unless it ends with 0.")
    required = command.add_argument_group("required")
    required.add_argument("installer", nargs="?", help="the installer (.exe) to carry (required)")
    required.add_argument("-o", "--output", required=True, metavar="FILE", help="the bootstrapper to write (.exe) (required)")
    for field in FIELDS:
        group = required if field.required else command
        if field.kind == "flag":
            group.add_argument(field.option, dest=field.name, action="store_true", help=argparse.SUPPRESS)
        else:
            group.add_argument(field.option, dest=field.name, action=Once,
                               metavar=METAVARS.get(field.kind, field.kind.split()[-1].upper()), help=field.help)
        if field.old_option:
            command.add_argument(field.old_option, dest=field.name, action=Once, help=argparse.SUPPRESS)
    command.add_argument("--verbose", action="store_true",
                         help="when signing fails, print the signing tool's whole output too")
    command.add_argument("--stub", metavar="FILE", help="the stub to wrap around (default: the one that came with the tool)")
    cmake_steps.add_wrap_options(command)

    command = commands.add_parser("inspect", help="print what a bootstrapper carries; a CI gate",
                                  description="Prints what a bootstrapper carries. Exit codes: 0 its package "
                                  "matches its digest, the resources that the stub reads are there in its one "
                                  "language, and its primary signature, where it has one, verifies against "
                                  "the trusted certificates; 1 it does not, or it is damaged; 2 not a "
                                  "bootstrapper, or what checking its signature needs is missing; 3 "
                                  "--extract's disk is full or read-only.")
    command.add_argument("bootstrapper", help="the bootstrapper (.exe) to inspect")
    command.add_argument("--extract", metavar="FILE", help="write the package to FILE, byte for byte")
    command.add_argument("--ca-file", action="append", default=[], metavar="FILE",
                         help="the trusted certificates (PEM) that a signature must chain to; may be given "
                              "more than once, all count (default: this system's store)")
    command.add_argument("--require-signature", action="store_true",
                         help="an unsigned bootstrapper fails too (exit 1)")
    command.add_argument("--signer", action="append", default=[], metavar="SHA256",
                         help="pass only a primary signature whose signer's certificate has this SHA-256 "
                              "thumbprint; may be given more than once")
    command.add_argument("--require-timestamp", action="store_true",
                         help="a signature without a time stamp that verifies fails (exit 1)")
    command.add_argument("--require-nested-trust", action="store_true",
                         help="a nested signature that does not verify fails the file too (exit 1)")
    command.add_argument("--allow-weak-digest", action="store_true",
                         help="let a signature made with SHA-1 or MD5 pass")
    command.add_argument("--json", action="store_true", help="print the answer as one JSON object")

    command = commands.add_parser("trace-tool", help="where carrier-trace.exe is",
                                  description="Says where carrier-trace.exe, the reader of a bootstrapper's "
                                  "debugger lines, is: copy it to the Windows machine and run "
                                  "`carrier-trace <bootstrapper.exe> [arguments]` there.")
    command.add_argument("--path", action="store_true", help="print its path alone")
    cmake_steps.add_commands(commands)
    return top


def shipped(name):
    """A file that comes with the tool: inside the package (the wheel), else beside the
    carrier-wrap script (the bundle)."""
    for folder in (PACKAGE_FOLDER, os.path.dirname(PACKAGE_FOLDER)):
        if os.path.isfile(os.path.join(folder, name)):
            return os.path.join(folder, name)
    return os.path.join(PACKAGE_FOLDER, name)


def run_wrap(arguments):
    if arguments.recipe:
        recipe = cmake_steps.recipe_of(arguments)
    else:
        recipe = Recipe.of({field.name: getattr(arguments, field.name) for field in FIELDS}).with_full_paths()
        for field in FIELDS:
            if field.required and getattr(arguments, field.name) is None:
                raise Refused(f"wrap needs {field.option}")
    if arguments.installer is None and not arguments.no_package:
        raise Refused("wrap needs an installer file")
    installer = None if arguments.no_package else arguments.installer
    if arguments.check_only:
        wrap.prepare(recipe, installer, arguments.output)
        return 0
    size = wrap.wrap(recipe, installer, arguments.output, arguments.stub or shipped(STUB_NAME))
    print(f"{profile.MESSAGE_PREFIX}wrote {arguments.output} ({size} bytes)")
    return 0


def trace_tool(arguments):
    path = shipped(TRACE_NAME)
    if not os.path.isfile(path):
        raise Refused(f"{TRACE_NAME} did not come with this copy of the tool (the bundle and the wheel carry it)")
    print(path if arguments.path else f"{TRACE_NAME}: {path}\nOn Windows: carrier-trace <bootstrapper.exe> [arguments]")
    return 0


def main(argv):
    arguments = parser().parse_args(argv)
    if arguments.command == "wrap":
        try:
            return run_wrap(arguments)
        except Ending as ending:
            ending.verbose = arguments.verbose
            raise
    if arguments.command == "inspect":
        from . import inspection  # a wrap does without it and without what it imports
        gate = inspection.Gate(arguments.ca_file, arguments.require_signature, arguments.signer,
                               arguments.allow_weak_digest, arguments.require_timestamp,
                               arguments.require_nested_trust)
        return inspection.inspect(arguments.bootstrapper, arguments.extract, gate, arguments.json)
    if arguments.command == "trace-tool":
        return trace_tool(arguments)
    return cmake_steps.run(arguments)


def entry(argv=None):
    """Every expected failure as one line on stderr and its exit code; a traceback is a bug.
    A signal ends the run the same way: what it was writing is removed."""
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace")
    caught = stopping.catch()
    try:
        return main(sys.argv[1:] if argv is None else argv)
    except Ending as ending:
        print(f"{profile.MESSAGE_PREFIX}{ending.reason}", file=sys.stderr)
        if ending.output and getattr(ending, "verbose", False):
            print(ending.output, file=sys.stderr)
        return ending.code
    except OSError as error:
        reason = f"{error.strerror}: {error.filename}" if error.filename and error.strerror else str(error)
        print(f"{profile.MESSAGE_PREFIX}{reason}", file=sys.stderr)
        return CANNOT_WRITE if error.errno in (errno.ENOSPC, errno.EROFS) else REFUSED
    except Stopped as stopped:
        print(f"{profile.MESSAGE_PREFIX}stopped by {stopped.name}: nothing was written", file=sys.stderr)
        return SIGNAL_BASE + stopped.number
    finally:
        for number in caught:
            signal.signal(number, signal.SIG_DFL)

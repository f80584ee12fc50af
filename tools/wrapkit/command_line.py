"""The command line of `carrier wrap`: every text and option checked, the package too, before
anything is built; then the input of the wrap build, for carrier_add_bootstrapper."""
import os

from . import package
from .recipe import FIELDS, Refused, Recipe, decode

OPTIONS = {option: field for field, (option, _, _) in FIELDS.items() if option}
OPTIONS["--output"] = "output_name"
PATH_FIELDS = [field for field, (_, _, kind) in FIELDS.items() if kind == "path"]


def parse(arguments):
    """(installer path, output path, Recipe) from the arguments after `wrap`."""
    installer, values, given = None, {}, set()
    rest = list(arguments)
    while rest:
        argument = rest.pop(0)
        if argument in OPTIONS:
            field = OPTIONS[argument]
            if not rest:
                raise Refused(f"{argument} needs a value")
            if field in given:
                raise Refused(f"{argument} is given twice")
            given.add(field)
            values[field] = decode(os.fsencode(rest.pop(0)), field)
        elif argument.startswith("-"):
            raise Refused(f"unknown option {argument}")
        elif installer is not None:
            raise Refused(f"more than one installer given ({installer}, {argument})")
        else:
            installer = argument
    if installer is None:
        raise Refused("wrap needs an installer file")
    for field in ("product_text", "value_name"):
        if field not in given:
            raise Refused(f"wrap needs {FIELDS[field][0]}")
    output = values.pop("output_name", "")
    if not output:
        raise Refused("wrap needs -o <output.exe>")
    if not output.lower().endswith(".exe"):
        raise Refused(f"the output must be an .exe file: {output}")
    if not os.path.isdir(os.path.dirname(os.path.abspath(output))):
        raise Refused(f"no folder for the output: {os.path.dirname(output)}")
    for field in PATH_FIELDS:
        if values.get(field):
            values[field] = os.path.abspath(values[field])
    values["output_name"] = os.path.basename(output)
    return installer, output, Recipe(values)


def check(installer, recipe):
    if not os.path.isfile(installer):
        raise Refused(f"no installer file {installer}")
    recipe.check()
    package.check_package(installer, package.read_package(installer))


def bracket(text):
    """A CMake bracket argument holding text as it stands (the newline after the opening
    bracket is dropped by CMake, so one is always put there)."""
    equals = "="
    while f"]{equals}]" in text:
        equals += "="
    return f"[{equals}[\n{text}]{equals}]"


def write_build_input(path, installer, recipe):
    """The wrap build's input: the call that adds the bootstrapper carrier_wrapped."""
    lines = ["carrier_add_bootstrapper(carrier_wrapped", f"    PACKAGE {bracket(os.path.abspath(installer))}"]
    for field, (option, keyword, _) in FIELDS.items():
        if option and recipe.values[field]:
            lines.append(f"    {keyword} {bracket(recipe.values[field])}")
    with open(path, "wb") as f:
        f.write(("\n".join(lines) + ")\n").encode("utf-8"))

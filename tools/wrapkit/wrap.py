"""One wrap: a pure function of the stub, the installer, the options and SOURCE_DATE_EPOCH.
The bootstrapper is written beside its output under a short temporary name and renamed into
place only when it is whole, signed where asked and verified; on any failure nothing is left."""
import os
import re

from . import icons, package, profile, resource_section, resources, windows_names
from .output import AtomicFile
from .refusal import Refused


def time_stamp():
    """SOURCE_DATE_EPOCH (an integer of seconds, in ASCII digits) when it is set, else the fixed
    time stamp."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch:
        return profile.FIXED_TIME_STAMP
    if not re.fullmatch(r"[0-9]+", epoch) or int(epoch) > 0xFFFFFFFF:
        raise Refused(f"SOURCE_DATE_EPOCH must be a whole number of seconds that the PE time stamp "
                      f"holds (0 to {0xFFFFFFFF}): {ascii(epoch)[1:-1]}")
    return int(epoch)


def same_file(one, other):
    try:
        return os.path.samefile(one, other)
    except OSError:
        return False


def check_output(output, inputs):
    if os.path.isdir(output):
        raise Refused(f"the output {output} is a folder: give the bootstrapper's file name")
    name = os.path.basename(output)
    if not name.lower().endswith(".exe"):
        raise Refused(f"the output must be an .exe file: {output}")
    unusable = windows_names.problem(name)
    if unusable:
        raise Refused(f"the output {output} cannot be a Windows program's name: {unusable}")
    if not os.path.isdir(os.path.dirname(os.path.abspath(output))):
        raise Refused(f"no folder for the output: {os.path.dirname(output)}")
    for path in inputs:
        if path and (same_file(path, output) or os.path.abspath(path) == os.path.abspath(output)):
            raise Refused(f"the output {output} is one of the wrap's inputs ({path})")


def prepare(recipe, installer, output, stub_path=None):
    """Checks everything a wrap takes, stub aside; (package size or None, version, icon images)."""
    recipe.check()
    check_output(output, [installer, stub_path] + recipe.paths())
    time_stamp()
    if installer is None:
        size, declared, images = None, None, []
    elif recipe.unchecked_package:
        size, declared, images = os.path.getsize(installer), None, []
    else:
        size, declared, images = package.check_package(installer)
    if recipe.icon:
        images = icons.read_icon_file(recipe.icon)
    return size, recipe.version_numbers() or declared or profile.DEFAULT_VERSION, images


def read_stub(path):
    if not os.path.isfile(path):
        raise Refused(f"no stub {path}: build it (CMake target carrier_stub) or give --stub")
    with open(path, "rb") as f:
        data = f.read()
    resource_section.Stub(path, data)
    return data


def wrap(recipe, installer, output, stub_path):
    """Writes the bootstrapper to output; returns its size."""
    size, version, images = prepare(recipe, installer, output, stub_path)
    stub = read_stub(stub_path)
    stamp = time_stamp()
    if recipe.sign_pfx:
        from . import signing  # what it imports costs a wrap that does not sign
        signing.check_key(recipe, stub_path)
    entries = resources.bootstrapper_resources(recipe, os.path.basename(output), version, images)
    with AtomicFile(output) as made:
        source = open(installer, "rb") if installer is not None else None
        try:
            written = resource_section.write_image(stub_path, stub, entries, profile.PACKAGE_RESOURCE_TYPE,
                                                   source, size, made.file, stamp)
        finally:
            if source:
                source.close()
        made.close()
        finished = made.path
        if recipe.sign_pfx:
            finished = made.beside(".signed")
            signing.sign_and_verify(recipe, made.path, finished)
        elif os.path.getsize(made.path) != written:
            raise Refused(f"{output} was not written whole")
        made.commit(finished)
    return os.path.getsize(output)

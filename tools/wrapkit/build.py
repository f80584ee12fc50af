"""The two build steps of a bootstrapper: its resources before the link, and the finished
image after it (layout, time stamp, signature)."""
import os
import shutil
import struct

from . import icons, package, profile, resources, signing


def write_resources(recipe, package_path, folder, name):
    """Checks the package and writes <name>.rc and the files it names into folder."""
    files = {"manifest": os.path.join(folder, f"{name}.manifest")}
    version = recipe.version_numbers()
    if package_path:
        if recipe.unchecked_package:
            with open(package_path, "rb") as f:
                data = f.read()
            files["icon"] = recipe.icon
        else:
            data = package.read_package(package_path)
            pe = package.check_package(package_path, data)
            version = version or package.declared_version(pe)
            files["icon"] = recipe.icon or icons.installer_icon(package_path, folder)
        files["package"] = os.path.join(folder, f"{name}.package")
        files["digest"] = os.path.join(folder, f"{name}.digest")
        link_or_copy(package_path, files["package"])
        with open(files["digest"], "wb") as f:
            f.write(package.digest(data))
    else:
        files["icon"] = recipe.icon
    with open(files["manifest"], "w", encoding="utf-8") as f:
        f.write(resources.manifest(recipe.level))
    script = resources.resource_script(recipe, recipe.output_name, version or profile.DEFAULT_VERSION, files)
    with open(os.path.join(folder, f"{name}.rc"), "w", encoding="ascii") as f:
        f.write(script)


def link_or_copy(source, target):
    """The package beside the script, under a name windres reads in any locale."""
    if os.path.lexists(target):
        os.remove(target)
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


PAGE = 4096
IMAGE_SCN_MEM_WRITE = 0x80000000


def lay_out(image):
    """Moves the resource section (the package) to a page-aligned file offset and makes it
    read-only; nothing moves in memory.

    GNU ld puts every section at a 512-byte file offset. A loader that maps image sections
    from the file only when their offset is page-aligned (Wine does) then reads the whole
    package into private memory at load; and a writable section is charged to the commit of
    every process that maps it (Windows does). Page alignment and a read-only resource
    section keep the package in the mapped file only, whatever its size."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional_size
    headers = [(table + 40 * i, image[table + 40 * i:table + 40 * i + 8].rstrip(b"\0")) for i in range(sections)]
    resource = [offset for offset, name in headers if name == b".rsrc"]
    if not resource:
        return
    raw = struct.unpack_from("<I", image, resource[0] + 20)[0]
    flags = struct.unpack_from("<I", image, resource[0] + 36)[0]
    struct.pack_into("<I", image, resource[0] + 36, flags & ~IMAGE_SCN_MEM_WRITE)
    delta = (-raw) % PAGE
    if delta:
        # The sections whose data lies at or behind the resource section's move by delta.
        for offset, _ in headers:
            pointer = struct.unpack_from("<I", image, offset + 20)[0]
            if pointer >= raw:
                struct.pack_into("<I", image, offset + 20, pointer + delta)
        image[raw:raw] = bytes(delta)


def set_checksum(image, pe):
    """The image checksum of the optional header, over the finished bytes: the one's-complement
    sum of the 16-bit words (taken here as the image read as one number, mod 0xFFFF, since
    0x10000 = 1 mod 0xFFFF) plus the file's length."""
    field = pe + 24 + 64
    struct.pack_into("<I", image, field, 0)
    total = int.from_bytes(image, "little") % 0xFFFF
    if total == 0 and any(image):
        total = 0xFFFF
    struct.pack_into("<I", image, field, (total + len(image)) & 0xFFFFFFFF)


def time_stamp():
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    return int(epoch) & 0xFFFFFFFF if epoch.isdigit() else profile.FIXED_TIME_STAMP


def finish(recipe, exe, carries_package):
    """Lays the linked image out, stamps it and signs it last; a failed signature removes
    the image, so that nothing unsigned stands where a signed file was asked for."""
    recipe.check()
    with open(exe, "rb") as f:
        image = bytearray(f.read())
    if carries_package:
        lay_out(image)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    struct.pack_into("<I", image, pe + 8, time_stamp())
    set_checksum(image, pe)
    unsigned = exe + ".unsigned"
    with open(unsigned, "wb") as f:
        f.write(image)
    if not recipe.sign_pfx:
        os.replace(unsigned, exe)
        return
    signed = exe + ".signed"
    # The linked image goes in any case: a build that stops here links it anew next time.
    os.remove(exe)
    try:
        if os.path.exists(signed):
            os.remove(signed)
        signing.sign_and_verify(recipe, unsigned, signed)
        os.replace(signed, exe)
    finally:
        for path in (unsigned, signed):
            if os.path.exists(path):
                os.remove(path)

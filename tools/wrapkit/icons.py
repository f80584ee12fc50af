"""Icons: the images of a given icon file, and the main icon of the wrapped installer. An icon
is a list of (GRPICONDIRENTRY fields without its id, image bytes)."""
import struct

from .needs import module
from .resource_types import RT_GROUP_ICON, RT_ICON
from .refusal import Refused

ICONDIR = struct.Struct("<HHH")  # reserved, type (1: icon), count
# width, height, colours, reserved, planes, bit count, bytes in the image; then the image's
# file offset (ICONDIRENTRY) or its resource id (GRPICONDIRENTRY).
ICON_ENTRY_FIELDS = "<BBBBHHI"
ICONDIRENTRY = struct.Struct(ICON_ENTRY_FIELDS + "I")
GRPICONDIRENTRY = struct.Struct(ICON_ENTRY_FIELDS + "H")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
BITMAPINFOHEADER_SIZE = 40
# The PNG signature and its IHDR chunk (length, type, 13 bytes of data, CRC).
PNG_HEADER_SIZE = 8 + 25


def read_icon_file(path, what="--icon (ICON)"):
    """The images of an .ico file; Refused unless every image lies inside the file and is a
    PNG or a device-independent bitmap."""
    def refuse(reason):
        raise Refused(f"{what}: {path} is not a valid icon: {reason}")
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < ICONDIR.size:
        refuse("too short")
    reserved, kind, count = ICONDIR.unpack_from(data)
    if reserved != 0 or kind != 1 or count == 0:
        refuse("no icon directory")
    if len(data) < ICONDIR.size + count * ICONDIRENTRY.size:
        refuse("its directory is cut short")
    icons = []
    for index in range(count):
        *fields, size, offset = ICONDIRENTRY.unpack_from(data, ICONDIR.size + index * ICONDIRENTRY.size)
        image = data[offset:offset + size]
        if size < len(PNG_SIGNATURE) or offset + size > len(data):
            refuse(f"image {index + 1} lies outside the file")
        if not image.startswith(PNG_SIGNATURE) and struct.unpack_from("<I", image)[0] != BITMAPINFOHEADER_SIZE:
            refuse(f"image {index + 1} is neither a PNG nor a bitmap")
        header = PNG_HEADER_SIZE if image.startswith(PNG_SIGNATURE) else BITMAPINFOHEADER_SIZE
        if size < header:
            refuse(f"image {index + 1} holds {size} bytes, fewer than its header's {header}")
        icons.append((tuple(fields) + (size,), image))
    return icons


def first_entry_data(pe, entry):
    """The bytes of a resource name's first language."""
    data = entry.directory.entries[0].data.struct
    return pe.get_data(data.OffsetToData, data.Size)


def installer_icon(pe):
    """The installer's main icon (its first icon group, the one Explorer shows), read from
    its resources (pefile, parsed); [] when it has none or it is broken."""
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    kinds = {kind.id: kind for kind in directory.entries if kind.id is not None} if directory else {}
    if RT_GROUP_ICON not in kinds or RT_ICON not in kinds or not kinds[RT_GROUP_ICON].directory.entries:
        return []
    try:
        group = first_entry_data(pe, kinds[RT_GROUP_ICON].directory.entries[0])
        images = {entry.id: entry for entry in kinds[RT_ICON].directory.entries if entry.id is not None}
        icons = []
        for index in range(ICONDIR.unpack_from(group)[2]):
            *fields, image_id = GRPICONDIRENTRY.unpack_from(group, ICONDIR.size + index * GRPICONDIRENTRY.size)
            if image_id in images:
                image = first_entry_data(pe, images[image_id])
                icons.append((tuple(fields[:-1]) + (len(image),), image))
        return icons
    except (struct.error, IndexError, AttributeError, module("pefile", "reading an icon").PEFormatError):
        return []

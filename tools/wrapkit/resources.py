"""The resources of one bootstrapper, as bytes: the string table (texts 1 and 2), the
manifest, the version resource and the icon; the package and its digest are added by the
section writer, which streams the package."""
import struct

from . import icons, profile
from .recipe import STRING_TEXTS, VERSION_TEXTS
from .resource_types import RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_STRING, RT_VERSION

CODE_PAGE = 1200  # UTF-16: the code page of every text of the version resource

SUPPORTED_OS = (
    "e2011457-1546-43c5-a5fe-008deee3d3f0",  # Vista
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  # 7
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  # 8
    "1f676c76-80e1-4239-95bb-83d0f6d0da78",  # 8.1
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  # 10 and 11
)
VS_FIXEDFILEINFO = struct.Struct("<13I")
VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION = 0xFEEF04BD, 0x00010000
VS_FFI_FILEFLAGSMASK, VOS_NT_WINDOWS32, VFT_APP = 0x3F, 0x40004, 1


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def string_block(texts):
    """The string-table block that holds texts {id: text}, all of one block of 16."""
    block = texts and min(texts) // 16
    entries = [utf16(texts.get(block * 16 + index, "")) for index in range(16)]
    return block + 1, b"".join(struct.pack("<H", len(units) // 2) + units for units in entries)


def manifest(level):
    # trustInfo in the asm.v2 namespace, declared once: XP's manifest parser accepts that form.
    supported = "".join(f'<supportedOS Id="{{{guid}}}"/>' for guid in SUPPORTED_OS)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
            '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v2"><security><requestedPrivileges>'
            f'<requestedExecutionLevel level="{level}" uiAccess="false"/>'
            '</requestedPrivileges></security></trustInfo>'
            '<compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1"><application>'
            f'{supported}</application></compatibility></assembly>\n').encode("utf-8")


def version_texts(recipe, output_name, version):
    """The version resource's texts that are not empty, in the order of their names."""
    dotted = ".".join(str(part) for part in version)
    texts = {field.version_text: recipe.written(field.name) for field in VERSION_TEXTS}
    texts.update(FileVersion=dotted, ProductVersion=dotted, OriginalFilename=output_name)
    return [(name, value) for name, value in sorted(texts.items()) if value]


def pad4(data):
    return data + bytes(-len(data) % 4)


def version_node(key, value=b"", is_text=False, children=()):
    """One block of the version resource: wLength, wValueLength, wType, the key, the value
    and the child blocks, each at a 32-bit boundary."""
    body = pad4(struct.pack("<HHH", 0, 0, 0) + utf16(key + "\0")) + value
    for child in children:
        body = pad4(body) + child
    value_length = len(value) // 2 if is_text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if is_text else 0) + body[6:]


def version_info(texts, version):
    """The VS_VERSIONINFO block of texts [(name, value)] and version (a, b, c, d)."""
    high, low = version[0] << 16 | version[1], version[2] << 16 | version[3]
    fixed = VS_FIXEDFILEINFO.pack(VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, high, low, high, low,
                                  VS_FFI_FILEFLAGSMASK, 0, VOS_NT_WINDOWS32, VFT_APP, 0, 0, 0)
    strings = [version_node(name, utf16(value + "\0"), True) for name, value in texts]
    table = version_node(f"{profile.RESOURCE_LANGUAGE:04X}{CODE_PAGE:04X}", b"", True, strings)
    translation = version_node("Translation", struct.pack("<HH", profile.RESOURCE_LANGUAGE, CODE_PAGE))
    return version_node("VS_VERSION_INFO", fixed, False,
                        [version_node("StringFileInfo", b"", True, [table]),
                         version_node("VarFileInfo", b"", True, [translation])])


def icon_resources(images):
    """The icon's images as RT_ICON 1..n and the group RT_GROUP_ICON 1 that lists them."""
    found = [(RT_ICON, index + 1, image) for index, (_, image) in enumerate(images)]
    group = icons.ICONDIR.pack(0, 1, len(images)) + b"".join(
        icons.GRPICONDIRENTRY.pack(*fields, index + 1) for index, (fields, _) in enumerate(images))
    return found + [(RT_GROUP_ICON, 1, group)]


def bootstrapper_resources(recipe, output_name, version, images):
    """[(type, id, bytes)] of every resource but the package and its digest."""
    block, table = string_block({field.text_id: getattr(recipe, field.name) for field in STRING_TEXTS})
    found = [(RT_STRING, block, table),
             (RT_MANIFEST, 1, manifest(recipe.written("execution_level"))),
             (RT_VERSION, 1, version_info(version_texts(recipe, output_name, version), version))]
    return found + (icon_resources(images) if images else [])

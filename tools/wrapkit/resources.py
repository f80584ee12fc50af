"""The resource script of one bootstrapper and the files it names: texts, manifest,
version, icon, package and its digest. The script itself is plain ASCII: every text is
written as UTF-16 units in escapes, so windres takes it the same in any locale."""
from . import profile

LANGUAGE = 0x0409
CODE_PAGE = 1200  # UTF-16: the code page of every text of the version resource

SUPPORTED_OS = (
    "e2011457-1546-43c5-a5fe-008deee3d3f0",  # Vista
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  # 7
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  # 8
    "1f676c76-80e1-4239-95bb-83d0f6d0da78",  # 8.1
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  # 10 and 11
)


def wide(text):
    """An rc wide-string literal holding text's UTF-16 units exactly."""
    units = text.encode("utf-16-le")
    return 'L"' + "".join(f"\\x{units[i + 1]:02X}{units[i]:02X}" for i in range(0, len(units), 2)) + '"'


def path_literal(path):
    return '"' + path.replace("\\", "\\\\").replace('"', '""') + '"'


def manifest(level):
    # trustInfo in the asm.v2 namespace, declared once: XP's manifest parser accepts that form.
    supported = "".join(f'<supportedOS Id="{{{guid}}}"/>' for guid in SUPPORTED_OS)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
            '<trustInfo xmlns="urn:schemas-microsoft-com:asm.v2"><security><requestedPrivileges>'
            f'<requestedExecutionLevel level="{level}" uiAccess="false"/>'
            '</requestedPrivileges></security></trustInfo>'
            '<compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1"><application>'
            f'{supported}</application></compatibility></assembly>\n')


def version_texts(recipe, output_name, version):
    """The version resource's texts, in their order."""
    product_name = recipe.product_name or recipe.product_text
    dotted = ".".join(str(part) for part in version)
    texts = [("CompanyName", recipe.company or profile.VENDOR),
             ("FileDescription", recipe.description or profile.DESCRIPTION_FORMAT.format(product_name)),
             ("FileVersion", dotted),
             ("LegalCopyright", recipe.copyright),
             ("OriginalFilename", output_name),
             ("ProductName", product_name),
             ("ProductVersion", dotted)]
    return [(name, value) for name, value in texts if value]


def version_block(texts, version):
    numbers = ",".join(str(part) for part in version)
    values = "".join(f'      VALUE "{name}", {wide(value)}\n' for name, value in texts)
    return (f"1 VERSIONINFO\nFILEVERSION {numbers}\nPRODUCTVERSION {numbers}\n"
            "FILEFLAGSMASK 0x3F\nFILEFLAGS 0\nFILEOS 0x40004\nFILETYPE 1\nFILESUBTYPE 0\n"
            "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n"
            f"    BLOCK \"{LANGUAGE:04X}{CODE_PAGE:04X}\"\n    BEGIN\n{values}    END\n  END\n"
            f"  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x{LANGUAGE:04X}, {CODE_PAGE}\n"
            "  END\nEND\n")


def resource_script(recipe, output_name, version, files):
    """The rc text; files names the manifest, and the icon, package and digest where there are any."""
    lines = [f"LANGUAGE {LANGUAGE & 0x3FF}, {LANGUAGE >> 10}",
             "STRINGTABLE",
             "BEGIN",
             f"    {profile.PRODUCT_TEXT_ID}, {wide(recipe.product_text)}",
             f"    {profile.VALUE_NAME_TEXT_ID}, {wide(recipe.value_name)}",
             "END"]
    lines.append(f"1 24 {path_literal(files['manifest'])}")  # RT_MANIFEST
    lines.append(version_block(version_texts(recipe, output_name, version), version))
    if files.get("icon"):
        lines.append(f"1 ICON {path_literal(files['icon'])}")
    if files.get("package"):
        kind = profile.PACKAGE_RESOURCE_TYPE
        lines.append(f"{profile.PACKAGE_RESOURCE_ID} {kind} {path_literal(files['package'])}")
        lines.append(f"{profile.PACKAGE_DIGEST_ID} {kind} {path_literal(files['digest'])}")
    return "\n".join(lines) + "\n"

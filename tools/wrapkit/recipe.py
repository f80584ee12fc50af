"""What one bootstrapper is made of: the texts and options of a wrap, read from the command
line or from the recipe file that carrier_add_bootstrapper writes, and checked the same way
for both."""
import os
import re
import unicodedata

from . import profile


class Refused(Exception):
    """A wrap that cannot be made as asked; the message says why (exit code 2)."""


# field: (command-line option, CMake keyword, what it is)
FIELDS = {
    "product_text": ("--product-text", "PRODUCT_TEXT", "text"),
    "value_name": ("--value-name", "VALUE_NAME", "text"),
    "product_name": ("--product-name", "PRODUCT_NAME", "version text"),
    "company": ("--company", "COMPANY", "version text"),
    "description": ("--description", "DESCRIPTION", "version text"),
    "copyright": ("--copyright", "COPYRIGHT", "version text"),
    "version": ("--version", "VERSION", "version"),
    "execution_level": ("--execution-level", "EXECUTION_LEVEL", "level"),
    "icon": ("--icon", "ICON", "path"),
    "sign_pfx": ("--sign-pfx", "SIGN_PFX", "path"),
    "sign_password_file": ("--sign-password-file", "SIGN_PASSWORD_FILE", "path"),
    "sign_ca_file": ("--sign-ca-file", "SIGN_CA_FILE", "path"),
    "timestamp_url": ("--timestamp-url", "TIMESTAMP_URL", "url"),
    # Tests only: a package that the checks would refuse (an empty one, say) is carried as it is.
    "unchecked_package": ("--unchecked-package", "UNCHECKED_PACKAGE", "flag"),
}
PASSWORD_VARIABLE = "CARRIER_SIGN_PASSWORD"


def label(field):
    option, keyword, _ = FIELDS[field]
    return f"{option} ({keyword})"


def utf16_units(text):
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def decode(raw, field):
    """Bytes as given (command line or CMake) to text: UTF-8, whatever the locale says."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        raise Refused(f"{label(field)} is not UTF-8 text") from None


class Recipe:
    def __init__(self, values):
        self.values = {field: values.get(field) or "" for field in FIELDS}

    def __getattr__(self, field):
        if field not in FIELDS:
            raise AttributeError(field)
        return self.values[field]

    @property
    def level(self):
        return self.execution_level or profile.DEFAULT_EXECUTION_LEVEL

    def version_numbers(self):
        return tuple(int(part) for part in self.version.split(".")) if self.version else None

    def paths(self):
        """Every input file the recipe names."""
        return [self.values[field] for field, (_, _, kind) in FIELDS.items() if kind == "path" and self.values[field]]

    def password(self):
        """The signing password: from its file, else from the environment; None when neither."""
        if self.sign_password_file:
            with open(self.sign_password_file, "rb") as f:
                return f.read().rstrip(b"\r\n")
        value = os.environ.get(PASSWORD_VARIABLE)
        return None if value is None else os.fsencode(value)

    def check(self, password_needed=True):
        """Raises Refused for the first text or option that cannot be wrapped."""
        if not self.product_text:
            raise Refused(f"{label('product_text')} must not be empty")
        for field in ("product_text", "value_name"):
            units = utf16_units(self.values[field])
            if units > profile.TEXT_LIMIT:
                raise Refused(f"{label(field)} holds {units} UTF-16 units; at most "
                              f"{profile.TEXT_LIMIT} fit (a character beyond U+FFFF takes two)")
        bad = [c for c in self.product_text
               if c in profile.PRODUCT_TEXT_FORBIDDEN or unicodedata.category(c) == "Cc"]
        if bad:
            raise Refused(f"{label('product_text')} may not hold {ascii(bad[0])}: it names the product's "
                          f"registry keys and a file, which cannot hold any of "
                          f"{' '.join(profile.PRODUCT_TEXT_FORBIDDEN)} or a control character")
        for field, (_, _, kind) in FIELDS.items():
            value = self.values[field]
            if kind == "version text" and utf16_units(value) > profile.VERSION_TEXT_LIMIT:
                raise Refused(f"{label(field)} holds more than {profile.VERSION_TEXT_LIMIT} UTF-16 units")
            if kind == "path" and value and not os.path.isfile(value):
                raise Refused(f"{label(field)}: no file {value}")
        if self.version and not re.fullmatch(r"\d{1,5}(\.\d{1,5}){3}", self.version) \
                or self.version and max(self.version_numbers()) > 0xFFFF:
            raise Refused(f"{label('version')} must be a.b.c.d, each 0 to 65535: {self.version}")
        if self.execution_level and self.execution_level not in profile.EXECUTION_LEVELS:
            raise Refused(f"{label('execution_level')} must be one of "
                          f"{', '.join(profile.EXECUTION_LEVELS)}: {self.execution_level}")
        for field in ("sign_password_file", "sign_ca_file", "timestamp_url"):
            if self.values[field] and not self.sign_pfx:
                raise Refused(f"{label(field)} needs {label('sign_pfx')}")
        if self.timestamp_url and not re.match(r"https?://[^/]", self.timestamp_url, re.IGNORECASE):
            raise Refused(f"{label('timestamp_url')} must be an http:// or https:// address: {self.timestamp_url}")
        if self.sign_pfx and password_needed and self.password() is None:
            raise Refused(f"signing needs its password: {label('sign_password_file')} or the "
                          f"environment variable {PASSWORD_VARIABLE}")
        if self.icon:
            from .icons import read_icon_file
            read_icon_file(self.icon)


def read_recipe_file(path):
    """The recipe file of carrier_add_bootstrapper: one `field=hex of its UTF-8 bytes` a line."""
    values = {}
    with open(path, "r", encoding="ascii") as f:
        for line in f:
            field, _, hex_bytes = line.strip().partition("=")
            if field in FIELDS:
                values[field] = decode(bytes.fromhex(hex_bytes), field)
    return Recipe(values)

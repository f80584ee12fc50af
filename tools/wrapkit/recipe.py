"""What one bootstrapper is made of: the texts and options of a wrap, read from the command
line or from the recipe file that carrier_add_bootstrapper writes, and checked the same way
for both."""
import dataclasses
import os
import re
import unicodedata

from . import profile, windows_names
from .refusal import Refused

# field: (command-line option, CMake keyword, what it is)
FIELDS = {
    "product_text": ("--product-text", "PRODUCT_TEXT", "text"),
    "value_name": ("--value-name", "VALUE_NAME", "text"),
    "product_name": ("--product-name", "PRODUCT_NAME", "version text"),
    "company": ("--company", "COMPANY", "version text"),
    "description": ("--description", "DESCRIPTION", "version text"),
    "copyright": ("--copyright", "COPYRIGHT", "version text"),
    "version": ("--product-version", "VERSION", "version"),
    "execution_level": ("--execution-level", "EXECUTION_LEVEL", "level"),
    "icon": ("--icon", "ICON", "path"),
    "sign_pfx": ("--sign-pfx", "SIGN_PFX", "path"),
    "sign_password_file": ("--sign-password-file", "SIGN_PASSWORD_FILE", "readable"),
    "ca_file": ("--ca-file", "CA_FILE", "path"),
    "timestamp_url": ("--timestamp-url", "TIMESTAMP_URL", "url"),
    # Tests only: a package that the checks would refuse (an empty one, say) is carried as it is.
    "unchecked_package": ("--unchecked-package", "UNCHECKED_PACKAGE", "flag"),
}
INPUT_KINDS = ("path", "readable")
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


@dataclasses.dataclass
class Recipe:
    product_text: str = ""
    value_name: str = ""
    product_name: str = ""
    company: str = ""
    description: str = ""
    copyright: str = ""
    version: str = ""
    execution_level: str = ""
    icon: str = ""
    sign_pfx: str = ""
    sign_password_file: str = ""
    ca_file: str = ""
    timestamp_url: str = ""
    unchecked_package: str = ""
    # Read once: a password file may be a pipe, which gives its text only once.
    read_password: bytes = dataclasses.field(default=None, repr=False, compare=False)

    @classmethod
    def of(cls, values):
        return cls(**{field: values.get(field) or "" for field in FIELDS})

    @property
    def level(self):
        return self.execution_level or profile.DEFAULT_EXECUTION_LEVEL

    def version_numbers(self):
        return tuple(int(part) for part in self.version.split(".")) if self.version else None

    def input_fields(self):
        return [field for field, (_, _, kind) in FIELDS.items() if kind in INPUT_KINDS and getattr(self, field)]

    def paths(self):
        """Every input file the recipe names."""
        return [getattr(self, field) for field in self.input_fields()]

    def with_full_paths(self):
        return dataclasses.replace(self, **{field: os.path.abspath(getattr(self, field))
                                            for field in self.input_fields()})

    def password(self):
        """The signing password: from its file (read once, whatever it is: a pipe too), else
        from the environment; None when neither."""
        if self.read_password is None and self.sign_password_file:
            with open(self.sign_password_file, "rb") as f:
                self.read_password = f.read().rstrip(b"\r\n")
        if self.read_password is not None:
            return self.read_password
        value = os.environ.get(PASSWORD_VARIABLE)
        return None if value is None else os.fsencode(value)

    def check(self, password_needed=True):
        """Raises Refused for the first text or option that cannot be wrapped; reads no file."""
        if not self.product_text:
            raise Refused(f"{label('product_text')} must not be empty")
        for field in ("product_text", "value_name"):
            units = utf16_units(getattr(self, field))
            if units > profile.TEXT_LIMIT:
                raise Refused(f"{label(field)} holds {units} UTF-16 units; at most "
                              f"{profile.TEXT_LIMIT} fit (a character beyond U+FFFF takes two)")
        bad = [c for c in self.product_text
               if c in profile.PRODUCT_TEXT_FORBIDDEN or unicodedata.category(c) == "Cc"]
        if bad:
            raise Refused(f"{label('product_text')} may not hold {ascii(bad[0])}: it names the product's "
                          f"registry keys and a file, which cannot hold any of "
                          f"{' '.join(profile.PRODUCT_TEXT_FORBIDDEN)} or a control character")
        device = windows_names.problem(self.product_text + profile.END_OF_RUN_EXTENSION)
        if device:
            raise Refused(f"{label('product_text')} names the product's file "
                          f"{self.product_text}{profile.END_OF_RUN_EXTENSION}, which Windows cannot make: {device}")
        for field, (_, _, kind) in FIELDS.items():
            value = getattr(self, field)
            if kind == "version text" and utf16_units(value) > profile.VERSION_TEXT_LIMIT:
                raise Refused(f"{label(field)} holds more than {profile.VERSION_TEXT_LIMIT} UTF-16 units")
            if kind == "path" and value and not os.path.isfile(value):
                raise Refused(f"{label(field)}: no file {value}")
            if kind == "readable" and value and (os.path.isdir(value) or not os.access(value, os.R_OK)):
                raise Refused(f"{label(field)}: no readable file {value}")
        description = profile.DESCRIPTION_FORMAT.format(self.product_name or self.product_text)
        if not self.description and utf16_units(description) > profile.VERSION_TEXT_LIMIT:
            raise Refused(f"the default {label('description')}, '<product name> Setup', would hold "
                          f"{utf16_units(description)} UTF-16 units, more than {profile.VERSION_TEXT_LIMIT}: "
                          f"give {FIELDS['description'][0]}")
        if self.version and not re.fullmatch(r"[0-9]{1,5}(\.[0-9]{1,5}){3}", self.version) \
                or self.version and max(self.version_numbers()) > 0xFFFF:
            raise Refused(f"{label('version')} must be a.b.c.d, each 0 to 65535: {self.version}")
        if self.execution_level and self.execution_level not in profile.EXECUTION_LEVELS:
            raise Refused(f"{label('execution_level')} must be one of "
                          f"{', '.join(profile.EXECUTION_LEVELS)}: {self.execution_level}")
        for field in ("sign_password_file", "ca_file", "timestamp_url"):
            if getattr(self, field) and not self.sign_pfx:
                raise Refused(f"{label(field)} needs {label('sign_pfx')}")
        if self.timestamp_url and not re.match(r"https?://[^/]", self.timestamp_url, re.IGNORECASE):
            raise Refused(f"{label('timestamp_url')} must be an http:// or https:// address: {self.timestamp_url}")
        if self.sign_pfx and password_needed and not self.sign_password_file and PASSWORD_VARIABLE not in os.environ:
            raise Refused(f"signing needs its password: {label('sign_password_file')} or the "
                          f"environment variable {PASSWORD_VARIABLE}")


assert [f.name for f in dataclasses.fields(Recipe)][:len(FIELDS)] == list(FIELDS)

"""What one bootstrapper is made of: the texts and options of a wrap, read from the command
line or from the recipe file that carrier_add_bootstrapper writes, and checked the same way
for both. FIELDS, one row per text or option, gives the command line's options and their
help, the recipe's fields, their checks and the resources they are written to; CMake's list
of them (cmake/Carrier.cmake) is held to it by a test."""
import dataclasses
import os
import re
import unicodedata

from . import profile, windows_names
from .refusal import Refused

PASSWORD_VARIABLE = "CARRIER_SIGN_PASSWORD"


@dataclasses.dataclass(frozen=True)
class Field:
    """One text or option of a wrap. kind says how it is checked and given: "text" (a text of
    the string table, text_id, whose buffer in the stub holds profile.TEXT_LIMIT units),
    "version text" (a text of the version resource, version_text, at most
    profile.VERSION_TEXT_LIMIT units), "version", "level", "path" and "readable" (an input
    file), "url", "flag" (hidden from the help). default: what is written when it is empty, a
    function of the recipe."""
    name: str
    option: str
    keyword: str  # carrier_add_bootstrapper's; in lower case, the name in its recipe file
    kind: str
    help: str = None
    required: bool = False
    needs: str = None  # a field that must be given with this one
    old_option: str = None  # an earlier spelling, still taken, left out of the help
    text_id: int = None
    version_text: str = None
    default: object = None


# A new text or option is one row here and its keyword in Carrier.cmake's lists; a new text of
# the string table takes its id from the profile (and the stub's, to be read at run time).
FIELDS = (
    Field("product_text", "--product-text", "PRODUCT_TEXT", "text",
          "text 1: names the product's keys and its end-of-run file (required)",
          required=True, text_id=profile.PRODUCT_TEXT_ID),
    Field("value_name", "--value-name", "VALUE_NAME", "text",
          "text 2: the name the third follow-up task stores its text under; may be empty (required)",
          required=True, text_id=profile.VALUE_NAME_TEXT_ID),
    Field("product_name", "--product-name", "PRODUCT_NAME", "version text",
          "the version resource's ProductName (default: the product text)",
          version_text="ProductName", default=lambda recipe: recipe.product_text),
    Field("company", "--company", "COMPANY", "version text", f"CompanyName (default: {profile.VENDOR})",
          version_text="CompanyName", default=lambda recipe: profile.VENDOR),
    Field("description", "--description", "DESCRIPTION", "version text",
          "FileDescription (default: '<product name> Setup')", version_text="FileDescription",
          default=lambda recipe: profile.DESCRIPTION_FORMAT.format(recipe.written("product_name"))),
    Field("copyright", "--copyright", "COPYRIGHT", "version text", "LegalCopyright (default: none)",
          version_text="LegalCopyright"),
    Field("version", "--product-version", "VERSION", "version",
          "the file and product version a.b.c.d (default: the installer's own, else 1.0.0.0; "
          "--version inside wrap is its old spelling)", old_option="--version"),
    Field("execution_level", "--execution-level", "EXECUTION_LEVEL", "level",
          f"the manifest's level: {', '.join(profile.EXECUTION_LEVELS)} (default: {profile.DEFAULT_EXECUTION_LEVEL})",
          default=lambda recipe: profile.DEFAULT_EXECUTION_LEVEL),
    Field("icon", "--icon", "ICON", "path", "the icon (.ico; default: the installer's main icon)"),
    Field("sign_pfx", "--sign-pfx", "SIGN_PFX", "path",
          "sign with the key and certificate of this PKCS#12 file (needs osslsigncode)"),
    Field("sign_password_file", "--sign-password-file", "SIGN_PASSWORD_FILE", "readable",
          f"read the signing password once from this file, a pipe too (default: the environment variable "
          f"{PASSWORD_VARIABLE})", needs="sign_pfx"),
    Field("ca_file", "--ca-file", "CA_FILE", "path",
          "the trusted certificates (PEM) that the signed file must chain to (default: this system's store)",
          needs="sign_pfx", old_option="--sign-ca-file"),
    Field("timestamp_url", "--timestamp-url", "TIMESTAMP_URL", "url",
          "an RFC 3161 time-stamping service (http:// or https://)", needs="sign_pfx"),
    # Tests only: a package that the checks would refuse (an empty one, say) is carried as it is.
    Field("unchecked_package", "--unchecked-package", "UNCHECKED_PACKAGE", "flag"),
)
BY_NAME = {field.name: field for field in FIELDS}
INPUT_KINDS = ("path", "readable")
STRING_TEXTS = tuple(field for field in FIELDS if field.kind == "text")
VERSION_TEXTS = tuple(field for field in FIELDS if field.kind == "version text")


def label(name):
    field = BY_NAME[name]
    return f"{field.option} ({field.keyword})"


def utf16_units(text):
    return len(text.encode("utf-16-le", "surrogatepass")) // 2


def decode(raw, name):
    """Bytes as given (command line or CMake) to text: UTF-8, whatever the locale says."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        raise Refused(f"{label(name)} is not UTF-8 text") from None


class RecipeBase:
    """What a recipe does; Recipe below adds its fields, one per row of FIELDS."""

    @classmethod
    def of(cls, values):
        return cls(**{field.name: values.get(field.name) or "" for field in FIELDS})

    def written(self, name):
        """The text written for field name: its own, else its default."""
        value, default = getattr(self, name), BY_NAME[name].default
        return value or (default(self) if default else value)

    def version_numbers(self):
        return tuple(int(part) for part in self.version.split(".")) if self.version else None

    def input_fields(self):
        return [field.name for field in FIELDS if field.kind in INPUT_KINDS and getattr(self, field.name)]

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
        for field in STRING_TEXTS:
            units = utf16_units(getattr(self, field.name))
            if units > profile.TEXT_LIMIT:
                raise Refused(f"{label(field.name)} holds {units} UTF-16 units; at most "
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
        for field in FIELDS:
            value = getattr(self, field.name)
            if field.kind == "version text" and utf16_units(value) > profile.VERSION_TEXT_LIMIT:
                raise Refused(f"{label(field.name)} holds more than {profile.VERSION_TEXT_LIMIT} UTF-16 units")
            if field.kind == "path" and value and not os.path.isfile(value):
                raise Refused(f"{label(field.name)}: no file {value}")
            if field.kind == "readable" and value and (os.path.isdir(value) or not os.access(value, os.R_OK)):
                raise Refused(f"{label(field.name)}: no readable file {value}")
        description = self.written("description")
        if not self.description and utf16_units(description) > profile.VERSION_TEXT_LIMIT:
            raise Refused(f"the default {label('description')}, '<product name> Setup', would hold "
                          f"{utf16_units(description)} UTF-16 units, more than {profile.VERSION_TEXT_LIMIT}: "
                          f"give {BY_NAME['description'].option}")
        if self.version and not re.fullmatch(r"[0-9]{1,5}(\.[0-9]{1,5}){3}", self.version) \
                or self.version and max(self.version_numbers()) > 0xFFFF:
            raise Refused(f"{label('version')} must be a.b.c.d, each 0 to 65535: {self.version}")
        if self.execution_level and self.execution_level not in profile.EXECUTION_LEVELS:
            raise Refused(f"{label('execution_level')} must be one of "
                          f"{', '.join(profile.EXECUTION_LEVELS)}: {self.execution_level}")
        for field in FIELDS:
            if field.needs and getattr(self, field.name) and not getattr(self, field.needs):
                raise Refused(f"{label(field.name)} needs {label(field.needs)}")
        if self.timestamp_url and not re.match(r"https?://[^/]", self.timestamp_url, re.IGNORECASE):
            raise Refused(f"{label('timestamp_url')} must be an http:// or https:// address: {self.timestamp_url}")
        if self.sign_pfx and password_needed and not self.sign_password_file and PASSWORD_VARIABLE not in os.environ:
            raise Refused(f"signing needs its password: {label('sign_password_file')} or the "
                          f"environment variable {PASSWORD_VARIABLE}")


Recipe = dataclasses.make_dataclass(
    "Recipe", [(field.name, str, "") for field in FIELDS] +
    # Read once: a password file may be a pipe, which gives its text only once.
    [("read_password", bytes, dataclasses.field(default=None, repr=False, compare=False))],
    bases=(RecipeBase,), namespace={"__module__": __name__})

"""Wrap-time constants of the product: the resource ids and type the bootstrapper reads, and
the defaults of a wrapped build. The run-time counterparts live in src/Profile.h."""

# Resources that the bootstrapper reads at run time (keep in step with src/Profile.h).
PRODUCT_TEXT_ID = 1
VALUE_NAME_TEXT_ID = 2
PACKAGE_RESOURCE_TYPE = "BWPACKAGE"
PACKAGE_RESOURCE_ID = 137
# The package's Adler-32 (zlib's, initial value 1), 4 bytes, little-endian.
PACKAGE_DIGEST_ID = 138
# The one language of every resource that the bootstrapper reads (en-US): it asks for this
# language alone, whatever the user's.
RESOURCE_LANGUAGE = 1033
# Each text buffer holds 100 UTF-16 units, terminator included.
TEXT_LIMIT = 99

# Defaults of the version resource.
VENDOR = "Brindlewick Systems"
DESCRIPTION_FORMAT = "{} Setup"
DEFAULT_VERSION = (1, 0, 0, 0)
# Each text of the version resource, in UTF-16 units.
VERSION_TEXT_LIMIT = 256

# The PE time stamp of every wrapped build when SOURCE_DATE_EPOCH is not set
# (2024-01-01 00:00:00 UTC): a fixed value, so that the same inputs give the same bytes.
FIXED_TIME_STAMP = 1704067200

EXECUTION_LEVELS = ("asInvoker", "highestAvailable", "requireAdministrator")
DEFAULT_EXECUTION_LEVEL = "asInvoker"

# The largest package wrapped. A 32-bit program maps its whole image, package included,
# into at most 2 GiB of address space; see docs/shipping.md for the measured limit.
PACKAGE_LIMIT = 1024 * 1024 * 1024

# Prefix of every message of the wrap tooling.
MESSAGE_PREFIX = "carrier: "

# Characters that a product text may not hold: it names the product's registry keys and the
# end-of-run file %ProgramData%\<product text>.<ext>, so nothing that a key path or a file
# name cannot hold (control characters are refused too).
PRODUCT_TEXT_FORBIDDEN = '\\/:*?"<>|'
# The end-of-run file's extension (src/Profile.h, END_FILE_FORMAT_*).
END_OF_RUN_EXTENSION = ".bwend"


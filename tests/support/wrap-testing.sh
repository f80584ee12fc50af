# Helpers of the wrap tests (sourced): failures counted in $failures, and texts as the
# resource reader prints them. Needs $root (the source folder) and $reader.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The UTF-16 units of a UTF-8 text, as the resource reader prints them ("0041 00C9").
units() { /usr/bin/python3 -c 'import sys; t = sys.argv[1].encode("utf-16-le")
print(" ".join("%04X" % int.from_bytes(t[i:i + 2], "little") for i in range(0, len(t), 2)))' "$1"; }

# A file's Windows name in the tests' prefixes: Z: is the Unix root there. Worked out here, not
# by winepath, which would start Wine in the user's own prefix (it knows only WINEPREFIX).
windows_path() { local path; path="$(realpath -ms -- "$1")"; printf 'Z:%s' "${path//\//\\}"; }

# What the resource reader says about a bootstrapper: read_back <exe> <what...>.
read_back() { "$root/cmake/wine-run" "$reader" "$(windows_path "$1")" "${@:2}" | tr -d '\r'; }

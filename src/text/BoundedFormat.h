// Formatting into a caller's fixed buffer that never cuts: a result that would not fit is
// reported, and the buffer is left empty, since a cut path names another place.
#pragma once

#include <stdarg.h>
#include <stddef.h>

// Formats with the platform formatter (wsprintfW rules) into buffer; false and an empty
// buffer when the result does not fit in capacity characters, terminator included.
bool FormatIntoV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list arguments);
bool FormatIntoN(wchar_t* buffer, size_t capacity, const wchar_t* format, ...);

// The same over a fixed array, whose capacity comes from its type.
template <size_t N, typename... Arguments>
[[nodiscard]] bool FormatInto(wchar_t (&buffer)[N], const wchar_t* format, Arguments... arguments) {
    return FormatIntoN(buffer, N, format, arguments...);
}

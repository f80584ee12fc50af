// Formatting into a caller's fixed buffer that never cuts: a result that would not fit is
// reported, and the buffer is left empty, since a cut path names another place.
#pragma once

#include <stdarg.h>
#include <stddef.h>

// The platform formatter (wvsprintfW) writes at most this many characters, terminator included.
constexpr int FORMATTER_LIMIT = 1024;
// A buffer that the platform formatter can never write past.
using FormatterScratch = wchar_t[FORMATTER_LIMIT + 1];

// Formats with the platform formatter into scratch; the result's length, or -1 when the
// result reached the formatter's limit and may have been cut (scratch is then empty).
int FormatWhole(FormatterScratch& scratch, const wchar_t* format, va_list arguments);

// Formats with the platform formatter (wsprintfW rules) into buffer; false and an empty
// buffer when the result does not fit in capacity characters, terminator included.
bool FormatIntoV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list arguments);
bool FormatIntoN(wchar_t* buffer, size_t capacity, const wchar_t* format, ...);

// The same over a fixed array, whose capacity comes from its type.
template <size_t N, typename... Arguments>
[[nodiscard]] bool FormatInto(wchar_t (&buffer)[N], const wchar_t* format, Arguments... arguments) {
    return FormatIntoN(buffer, N, format, arguments...);
}

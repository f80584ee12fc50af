// Formatting into a caller's fixed buffer that never cuts: a result that would not fit is
// reported, and the buffer is left empty, since a cut path names another place.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include <type_traits>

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

// What one conversion of the platform formatter reads from the argument list.
enum class FormatArgument { WideText, NarrowText, Number, Number64, Unsupported };

// What an argument of type T is to a format: a text, or an integer (32 bits or fewer as the
// argument list promotes it: DWORD, WORD, BYTE...; or 64 bits); nothing else compiles.
template <typename T>
constexpr FormatArgument FormatArgumentOf() {
    if constexpr (std::is_same_v<T, const wchar_t*>) {
        return FormatArgument::WideText;
    } else if constexpr (std::is_same_v<T, const char*>) {
        return FormatArgument::NarrowText;
    } else {
        static_assert(std::is_integral_v<T>, "the platform formatter takes texts and integers");
        return sizeof(T) > 4 ? FormatArgument::Number64 : FormatArgument::Number;
    }
}

// The argument that the conversion at at (just past its percent sign) reads, by wsprintfW's
// rules: %[-][#][0][width][.precision][h|l|I64]type. at is left on the type character.
constexpr FormatArgument ReadConversion(const wchar_t*& at) {
    while (*at == L'-' || *at == L'#' || *at == L'0') ++at;
    while (*at >= L'0' && *at <= L'9') ++at;
    if (*at == L'.') {
        ++at;
        while (*at >= L'0' && *at <= L'9') ++at;
    }
    wchar_t size = L'\0';
    if (at[0] == L'I' && at[1] == L'6' && at[2] == L'4') {
        size = L'I';
        at += 3;
    } else if (*at == L'h' || *at == L'l') {
        size = *at++;
    }
    wchar_t type = *at;
    bool integer = type == L'd' || type == L'i' || type == L'u' || type == L'x' || type == L'X';
    if (size == L'I') return integer ? FormatArgument::Number64 : FormatArgument::Unsupported;
    if (type == L's') return size == L'h' ? FormatArgument::NarrowText : FormatArgument::WideText;
    if (type == L'S') return size == L'l' ? FormatArgument::WideText : FormatArgument::NarrowText;
    if (integer || type == L'c' || type == L'C') return FormatArgument::Number;
    return FormatArgument::Unsupported;
}

// True when the conversions of format read arguments of exactly the types Arguments, in this
// order: a check while compiling, beside each use of a format, as
// static_assert(FormatTakes<const wchar_t*, DWORD>(profile::FOLDER_FORMAT), "...").
template <typename... Arguments>
constexpr bool FormatTakes(const wchar_t* format) {
    constexpr FormatArgument given[] = {FormatArgumentOf<Arguments>()..., FormatArgument::Unsupported};
    size_t read = 0;
    for (const wchar_t* at = format; *at != L'\0'; ++at) {
        if (*at != L'%') continue;
        ++at;
        if (*at == L'%') continue;
        FormatArgument kind = ReadConversion(at);
        if (kind == FormatArgument::Unsupported || read == sizeof...(Arguments) || kind != given[read]) return false;
        ++read;
    }
    return read == sizeof...(Arguments);
}

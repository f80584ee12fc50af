#include "text/BoundedFormat.h"

#include <windows.h>

#include "system/SystemRoutines.h"

namespace {

// The platform formatter writes at most this many characters, terminator included.
constexpr int FORMATTER_LIMIT = 1024;

}  // namespace

bool FormatIntoV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list arguments) {
    if (capacity == 0) return false;
    wchar_t scratch[FORMATTER_LIMIT + 1];
    scratch[FORMATTER_LIMIT] = L'\0';
    int length = sys::wvsprintfW(scratch, format, arguments);
    // A result at the formatter's limit may itself have been cut.
    if (length < 0 || length >= FORMATTER_LIMIT - 1 || static_cast<size_t>(length) >= capacity) {
        buffer[0] = L'\0';
        return false;
    }
    CopyMemory(buffer, scratch, (length + 1) * sizeof(wchar_t));
    return true;
}

bool FormatIntoN(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool fits = FormatIntoV(buffer, capacity, format, arguments);
    va_end(arguments);
    return fits;
}

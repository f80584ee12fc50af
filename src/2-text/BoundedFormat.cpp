#include "2-text/BoundedFormat.h"

#include <windows.h>

#include "1-platform/SystemRoutines.h"

int FormatWhole(FormatterScratch& scratch, const wchar_t* format, va_list arguments) {
    scratch[FORMATTER_LIMIT] = L'\0';
    int length = sys::wvsprintfW(scratch, format, arguments);
    // A result at the formatter's limit may itself have been cut.
    if (length < 0 || length >= FORMATTER_LIMIT - 1) {
        scratch[0] = L'\0';
        return -1;
    }
    return length;
}

bool FormatIntoV(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list arguments) {
    if (capacity == 0) return false;
    FormatterScratch scratch;
    int length = FormatWhole(scratch, format, arguments);
    if (length < 0 || static_cast<size_t>(length) >= capacity) {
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

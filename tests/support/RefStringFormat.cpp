// RefString's formatting, the tests' alone (the bootstrapper formats into fixed buffers): an
// estimating pass over the format sizes the block, the platform formatter writes the text.
#include <wchar.h>
#include <wctype.h>
#include <stdlib.h>
#include <windows.h>

#include "2-text/BoundedFormat.h"
#include "2-text/RefString.h"
#include "Profile.h"

namespace {

// What a size modifier says of the converted argument.
enum class SizeMark { None, Narrow, Wide, Int64 };

const wchar_t* Step(const wchar_t* at) { return CharNextW(at); }

const wchar_t* SkipDigits(const wchar_t* at) {
    while (iswdigit(*at)) at = Step(at);
    return at;
}

long long Larger(long long a, long long b) { return a > b ? a : b; }

// The estimate of one text or character conversion; 0 for any other conversion.
long long TextItemLength(wchar_t conversion, SizeMark mark, va_list& arguments) {
    bool character = conversion == L'c' || conversion == L'C';
    if (character && mark != SizeMark::Int64) {
        (void)va_arg(arguments, int);
        return 2;
    }
    bool wideText = (conversion == L's' && (mark == SizeMark::None || mark == SizeMark::Wide)) ||
                    (conversion == L'S' && mark == SizeMark::Wide);
    bool narrowText = (conversion == L'S' && mark == SizeMark::None) ||
                      ((conversion == L's' || conversion == L'S') && mark == SizeMark::Narrow);
    if (wideText) {
        const wchar_t* text = va_arg(arguments, const wchar_t*);
        return text ? Larger(lstrlenW(text), 1) : 6;
    }
    if (narrowText) {
        const char* text = va_arg(arguments, const char*);
        return text ? Larger(lstrlenA(text), 1) : 6;
    }
    return 0;
}

// The estimate of a numeric or other conversion, by its character alone.
long long OtherItemLength(wchar_t conversion, SizeMark mark, long long widthAndPrecision, va_list& arguments) {
    switch (conversion) {
        case L'd':
        case L'i':
        case L'u':
        case L'x':
        case L'X':
        case L'o':
            if (mark == SizeMark::Int64) {
                (void)va_arg(arguments, long long);
            } else {
                (void)va_arg(arguments, int);
            }
            return Larger(32, widthAndPrecision);
        case L'p': (void)va_arg(arguments, void*); return Larger(32, widthAndPrecision);
        case L'n': (void)va_arg(arguments, void*); return 0;
        case L'e':
        case L'E':
        case L'f':
        case L'g':
        case L'G':
            // No format of this program converts floating point; one that does is a mistake
            // to show to whoever debugs it. The argument is left where it is.
            OutputDebugStringW(profile::FLOAT_FORMAT_DIAGNOSTIC);
            DebugBreak();
            return 0;
        default: return 0;
    }
}

// Length of the text in the first limit + 1 units, never reading beyond them.
int BoundedLength(const wchar_t* text, int limit) {
    int length = 0;
    while (length < limit && text[length] != L'\0') ++length;
    return length;
}

}  // namespace

int EstimateFormatLength(const wchar_t* format, va_list arguments) {
    long long max = 0;
    const wchar_t* at = format;
    while (*at != L'\0') {
        if (*at != L'%') {
            ++max;
            at = Step(at);
            continue;
        }
        at = Step(at);
        if (*at == L'%') {
            ++max;
            at = Step(at);
            continue;
        }
        long long width = 0;
        for (; *at != L'\0'; at = Step(at)) {
            if (*at == L'#') {
                max += 2;  // the base prefix
            } else if (*at == L'*') {
                width = va_arg(arguments, int);
            } else if (*at != L'-' && *at != L'+' && *at != L'0' && *at != L' ') {
                break;
            }
        }
        if (width == 0) {
            width = wcstol(at, nullptr, 10);
            at = SkipDigits(at);
        }
        long long precision = 0;
        if (*at == L'.') {
            at = Step(at);
            if (*at == L'*') {
                precision = va_arg(arguments, int);
                at = Step(at);
            } else {
                precision = wcstol(at, nullptr, 10);
                at = SkipDigits(at);
            }
        }
        SizeMark mark = SizeMark::None;
        if (at[0] == L'I' && at[1] == L'6' && at[2] == L'4') {
            mark = SizeMark::Int64;
            at += 3;
        } else if (*at == L'h') {
            mark = SizeMark::Narrow;
            at = Step(at);
        } else if (*at == L'l') {
            mark = SizeMark::Wide;
            at = Step(at);
        } else if (*at == L'F' || *at == L'N' || *at == L'L') {
            at = Step(at);
        }
        long long itemLen = TextItemLength(*at, mark, arguments);
        if (itemLen != 0) {
            itemLen = Larger(itemLen, width);
            if (precision != 0 && precision < itemLen) itemLen = precision;
        } else {
            itemLen = OtherItemLength(*at, mark, width + precision, arguments);
        }
        max += itemLen;
        at = Step(at);
    }
    if (max < 0) return 0;
    return max > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(max);
}

wchar_t* RefString::GetBuffer(int n) {
    if (Header()->refCount > 1 || n > Header()->capacity) {
        wchar_t* old = text_;
        int length = Header()->length;
        if (n < length) n = length;
        if (!Allocate(n)) return nullptr;
        CopyMemory(text_, old, (length + 1) * sizeof(wchar_t));
        Header()->length = length;
        Release(old);
    }
    return text_;
}

void RefString::ReleaseBuffer(int newLength) {
    MakeUnique();
    // Never past the block, whatever the writer left or the caller says: the block's last
    // unit is its terminator's place.
    int capacity = Header()->capacity;
    if (newLength == -1) newLength = BoundedLength(text_, capacity);
    if (newLength < 0) newLength = 0;
    if (newLength > capacity) newLength = capacity;
    Header()->length = newLength;
    text_[newLength] = L'\0';
}

bool RefString::FormatV(const wchar_t* format, va_list arguments) {
    va_list estimating;
    va_copy(estimating, arguments);
    int estimate = EstimateFormatLength(format, estimating);
    va_end(estimating);
    // The estimate can fall short of the result, and the platform formatter takes no
    // capacity: it writes into a scratch buffer of its own limit, and the block is sized by
    // the estimate or the result, whichever is larger. Formatting before the block is taken
    // also keeps an argument that is this string's own text readable.
    FormatterScratch scratch;
    int length = FormatWhole(scratch, format, arguments);
    if (length < 0) return false;
    wchar_t* buffer = GetBuffer(estimate > length ? estimate : length);
    if (!buffer) return false;
    CopyMemory(buffer, scratch, (length + 1) * sizeof(wchar_t));
    ReleaseBuffer(-1);
    return true;
}

bool RefString::Format(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool formatted = FormatV(format, arguments);
    va_end(arguments);
    return formatted;
}

#include "2-text/DebugLine.h"

#include "2-text/BoundedFormat.h"
#include "Profile.h"

namespace {

// Capacity of one line, terminator included.
constexpr int DEBUG_LINE_CAPACITY = 96;

}  // namespace

void WriteDebugLine(const char* step, DWORD error) {
    // Not asked whether a debugger is attached: a system-wide viewer is not one, and still listens.
    // The format without a number leaves the error argument unread.
    static_assert(FormatTakes<const wchar_t*, const char*>(profile::DEBUG_LINE_FORMAT), "a line without a number");
    static_assert(FormatTakes<const wchar_t*, const char*, DWORD>(profile::DEBUG_LINE_ERROR_FORMAT),
                  "a line with the error number");
    wchar_t line[DEBUG_LINE_CAPACITY];
    if (FormatInto(line, error == 0 ? profile::DEBUG_LINE_FORMAT : profile::DEBUG_LINE_ERROR_FORMAT,
                   profile::DEBUG_LINE_PREFIX, step, error)) {
        OutputDebugStringW(line);
    }
}

void TellFailure(StepFailure failure) {
    if (failure.Failed()) WriteDebugLine(failure.step, failure.error);
}

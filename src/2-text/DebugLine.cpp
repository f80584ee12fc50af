#include "2-text/DebugLine.h"

#include "Profile.h"
#include "2-text/BoundedFormat.h"

void WriteDebugLine(const wchar_t* step, DWORD error) {
    // Not asked whether a debugger is attached: a system-wide viewer is not one, and still listens.
    wchar_t line[profile::DEBUG_LINE_CAPACITY];
    bool fits = error == 0 ? FormatInto(line, profile::DEBUG_LINE_FORMAT, profile::DEBUG_LINE_PREFIX, step)
                           : FormatInto(line, profile::DEBUG_LINE_ERROR_FORMAT, profile::DEBUG_LINE_PREFIX, step, error);
    if (fits) OutputDebugStringW(line);
}

// Starting a file through the shell, the one way every start of the bootstrapper goes.
#pragma once

#include <windows.h>

// Starts file with verb and parameters through the shell, shown normally, in folder (null:
// the current one). Nothing of the shell's own is ever shown, no error box and no "open
// with" choice: a run is often unattended, and a box that nobody answers would hold it for
// ever. The start is done before the call returns (SEE_MASK_NOASYNC), since the process may
// end right after it. True when the shell accepted the start; process receives the started process's
// handle, for the caller to close, or null when the shell gave none.
bool StartThroughShell(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t* folder,
                       HANDLE& process);

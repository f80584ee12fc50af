// Starting a file through the shell, the one way every start of the bootstrapper goes.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"

// Starts file with verb and parameters through the shell, shown normally, in folder (null:
// the current one). Nothing of the shell's own is ever shown, no error box and no "open
// with" choice: a run is often unattended, and a box that nobody answers would hold it for
// ever. The start is done before the call returns (SEE_MASK_NOASYNC), since the process may
// end right after it. Returns the started process's handle, empty when the shell gave none;
// error is ERROR_SUCCESS when the shell accepted the start, else the shell's error.
KernelHandle StartThroughShell(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                               const wchar_t* folder, DWORD& error);

// The fixed sequence of one run of the bootstrapper.
#pragma once

#include <windows.h>

// Unpacks the package of instance, starts it with commandLineText less the bootstrapper's
// switch, waits for it, removes it and, after an exit code of 0, runs the follow-up tasks.
// Returns the installer's exit code, or -1 when it was not unpacked or not started.
int RunBootstrap(HINSTANCE instance, const wchar_t* commandLineText);

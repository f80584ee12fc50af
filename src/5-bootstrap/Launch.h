// Starting the unpacked installer through the shell and waiting for it, and for the copies
// of itself that it may start.
#pragma once

#include <windows.h>

#include "2-text/StepFailure.h"

// Starts file with parameters through the shell, shown normally, and waits without time
// limit until it has ended. Its exit code; or -1, failed at step::LAUNCH with why, when no
// process was started or its exit code could not be read.
StepResult<int> LaunchAndWait(const wchar_t* file, const wchar_t* parameters);

// True when "<file>" <parameters> and its terminator fit the longest command line that a
// process can be started with.
bool FitsCommandLine(const wchar_t* file, const wchar_t* parameters);

// Waits without time limit until no other process runs from the file that held holds (its
// image is that very file), however often those processes start it again. name, the held
// file's name, picks which processes are asked; where the system cannot say which file a
// process runs from (XP), nothing is waited for.
void WaitForCopies(HANDLE held, const wchar_t* name);

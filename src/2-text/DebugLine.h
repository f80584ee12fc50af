// One line for a debugger that listens (a debugger of this process, or a system-wide viewer),
// telling a support engineer which step of a run failed and why. Nothing is shown or stored:
// with nobody listening the system drops the line.
#pragma once

#include <windows.h>

#include "2-text/DebugSteps.h"
#include "2-text/StepFailure.h"

// Writes the product's prefix, step (one of step::) and, unless error is 0, the Windows error number.
void WriteDebugLine(const char* step, DWORD error = 0);

// Writes failure's line; nothing when there is no failure.
void TellFailure(StepFailure failure);

// The one way a step of the run, or a follow-up task, says that it failed and why: the step
// text that the debugger line names (one of step::) and the Windows error, if any. No step:
// no failure. Only the run and the tasks' runner tell failures; the steps only return them.
#pragma once

#include <windows.h>

#include "2-text/DebugSteps.h"

// Two words, trivially copyable: returned in registers, never through memory. The step
// texts have one address each in the whole program (DebugSteps.h), so a caller that must
// tell one failure from another compares the step's pointer.
struct StepFailure {
    const char* step = nullptr;
    DWORD error = ERROR_SUCCESS;

    bool Failed() const { return step != nullptr; }
};

// A failure of step with error (0 for a step that has no error number to give).
constexpr StepFailure FailedAt(const char* step, DWORD error = ERROR_SUCCESS) { return StepFailure{step, error}; }

// What a step made, and the failure it ended with (none when value is what it made). The
// value may be an owner: the result is moved, never copied.
template <typename Value>
struct StepResult {
    Value value;
    StepFailure failure;
};

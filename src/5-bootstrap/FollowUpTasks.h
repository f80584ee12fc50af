// The follow-up tasks of a successful install and their runner, the one place that tells
// their failures.
#pragma once

#include "4-tasks/EntrySweep.h"
#include "4-tasks/FollowUpTask.h"
#include "4-tasks/ProductEntry.h"
#include "4-tasks/ProductValues.h"
#include "4-tasks/RegisteredCommands.h"
#include "5-bootstrap/RunSteps.h"

// The follow-up tasks, one a row, in the order they run. Each names its own failures (the
// task's step, or the start that the shell refused it), so a row is the task alone.
inline constexpr FollowUpTask FOLLOW_UP_TASKS[] = {
    RunRegisteredCommandList, LaunchRegisteredProgram, CopyNamedProductValue,    CopyFixedProductValue,
    SweepUserEntries,         RegisterProductEntry,    LaunchCompanionIfPresent,
};

// Runs every follow-up task in its row's order, each to its end whatever the others did,
// then deletes the end-of-run file; tells a listening debugger what did not work.
void RunFollowUpTasks(const BuildTexts& texts, const wchar_t* tempPath);

// The follow-up tasks that start what the installed product registered under its key in
// the machine-wide hive, and the read of one product value that they share.
#pragma once

#include <windows.h>

#include "4-tasks/FollowUpTask.h"
#include "Profile.h"

// Reads the product value source, its key formatted with productText, as text into value:
// whatever its type, its bytes up to the first null character. The text always ends inside
// value. False (and value empty) when the key path does not fit, the key does not open, the
// value is missing or its text does not fit in value with its terminator.
[[nodiscard]] bool ReadProductValue(const profile::ProductValue& source, const wchar_t* productText,
                                    wchar_t (&value)[MAX_PATH]);

// Runs each command line of the product's list, left to right, through RunCommand; a
// refused one is noted and does not stop the rest. Fails when the list could not be read.
StepFailure RunRegisteredCommandList(const TaskInput& input);

// Hands the product's registered program to the shell to start. Fails when its path could
// not be read, or when the shell refused it (with the system's error).
StepFailure LaunchRegisteredProgram(const TaskInput& input);

// Hands the product's companion to the shell, only when a file or folder of its path exists.
// Fails when its path could not be read, or when the shell refused it.
StepFailure LaunchCompanionIfPresent(const TaskInput& input);

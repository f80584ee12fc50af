// The follow-up tasks that copy a text of the installed product from its key in the
// machine-wide hive into a key of the current user's hive.
#pragma once

#include "4-tasks/FollowUpTask.h"

// Copies the product's shared text into the user's setup key under the value name of the
// input (empty: the key's default value). Fails when the text could not be read, was empty
// (nothing is then written) or could not be written.
StepFailure CopyNamedProductValue(const TaskInput& input);

// Copies the product's edition text into the user's install key under its fixed name.
// Fails as CopyNamedProductValue does.
StepFailure CopyFixedProductValue(const TaskInput& input);

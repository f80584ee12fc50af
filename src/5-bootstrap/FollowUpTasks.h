// The follow-up tasks of a successful install and their runner, the one place that tells
// their failures.
#pragma once

#include "5-bootstrap/RunSteps.h"

// The follow-up tasks of a successful install, in their fixed order, then the end-of-run file.
void RunFollowUpTasks(const BuildTexts& texts, const wchar_t* tempPath);

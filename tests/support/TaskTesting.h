// The follow-up tasks called as their runner calls them, with the failures they note kept for
// the test to look at.
#pragma once

#include <vector>

#include "4-tasks/FollowUpTask.h"

namespace testsupport {

// The failures noted since the last TaskFor, in their order.
inline std::vector<StepFailure>& NotedFailures() {
    static std::vector<StepFailure> noted;
    return noted;
}

inline void KeepNote(StepFailure failure) {
    if (failure.Failed()) NotedFailures().push_back(failure);
}

// What a task is given for product and valueName; the failures noted before are let go.
inline TaskInput TaskFor(const wchar_t* product, const wchar_t* valueName = L"") {
    NotedFailures().clear();
    return TaskInput{product, valueName, KeepNote};
}

}  // namespace testsupport

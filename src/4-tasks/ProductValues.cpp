#include "4-tasks/ProductValues.h"

#include <windows.h>

#include "3-registry/RegKey.h"
#include "4-tasks/RegisteredCommands.h"
#include "Profile.h"

namespace {

// Fails at step when the text could not be read, was empty or could not be written.
StepFailure CopyProductValue(const char* step, const profile::CopyTask& task, const TaskInput& input) {
    wchar_t text[MAX_PATH];
    // An empty text would overwrite what an earlier run stored: nothing is created or written.
    int length = ReadProductValue(task.source, input.productText, text) ? lstrlenW(text) : 0;
    if (length == 0) return FailedAt(step);
    RegKeyWriter destination(HKEY_CURRENT_USER, task.destinationPath);
    const wchar_t* name = task.destinationName ? task.destinationName : input.valueName;
    if (!destination.SetValue(name, REG_SZ, text, static_cast<DWORD>((length + 1) * sizeof(wchar_t)))) {
        return FailedAt(step);
    }
    return {};
}

}  // namespace

StepFailure CopyNamedProductValue(const TaskInput& input) {
    return CopyProductValue(step::NAMED_VALUE, profile::NAMED_VALUE_TASK, input);
}

StepFailure CopyFixedProductValue(const TaskInput& input) {
    return CopyProductValue(step::FIXED_VALUE, profile::FIXED_VALUE_TASK, input);
}

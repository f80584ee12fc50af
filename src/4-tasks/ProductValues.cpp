#include "4-tasks/ProductValues.h"

#include <windows.h>

#include "3-registry/RegKey.h"
#include "4-tasks/RegisteredCommands.h"
#include "Profile.h"

namespace {

bool CopyProductValue(const profile::CopyTask& task, const TaskInput& input) {
    wchar_t text[MAX_PATH];
    if (!ReadProductValue(task.source, input.productText, text)) return false;
    // An empty text would overwrite what an earlier run stored: nothing is created or written.
    int length = lstrlenW(text);
    if (length == 0) return false;
    RegKeyWriter destination(HKEY_CURRENT_USER, task.destinationPath);
    const wchar_t* name = task.destinationName ? task.destinationName : input.valueName;
    return destination.SetValue(name, REG_SZ, text, static_cast<DWORD>((length + 1) * sizeof(wchar_t)));
}

}  // namespace

StepFailure CopyNamedProductValue(const TaskInput& input) {
    return CopyProductValue(profile::NAMED_VALUE_TASK, input) ? StepFailure{} : FailedAt(step::NAMED_VALUE);
}

StepFailure CopyFixedProductValue(const TaskInput& input) {
    return CopyProductValue(profile::FIXED_VALUE_TASK, input) ? StepFailure{} : FailedAt(step::FIXED_VALUE);
}

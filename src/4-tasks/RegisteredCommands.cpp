#include "4-tasks/RegisteredCommands.h"

#include <wchar.h>

#include "1-platform/Scoped.h"
#include "2-text/DebugSteps.h"
#include "2-text/RefString.h"
#include "4-tasks/CommandRunner.h"
#include "4-tasks/ProductKey.h"
#include "Profile.h"

bool ReadProductValue(const profile::ProductValue& source, const wchar_t* productText, wchar_t (&value)[MAX_PATH]) {
    ZeroMemory(value, sizeof(value));
    RegKey key;
    if (OpenProductKey(source.keyFormat, productText, key) != ERROR_SUCCESS) return false;
    return ReadValueAsText(key, source.valueName, value);
}

StepFailure RunRegisteredCommandList(const TaskInput& input) {
    wchar_t list[MAX_PATH];
    if (!ReadProductValue(profile::COMMAND_LIST_TASK.source, input.productText, list)) {
        return FailedAt(step::COMMAND_LIST);
    }
    // The C runtime's own two-argument tokenizer: runs of delimiters, and delimiters at
    // either end, give no empty item. Nothing else on this thread tokenizes meanwhile.
    for (wchar_t* item = wcstok(list, profile::COMMAND_LIST_DELIMITERS); item;
         item = wcstok(nullptr, profile::COMMAND_LIST_DELIMITERS)) {
        RefString line(item);
        // A copy that failed for want of memory is empty: the shell would be asked for no file.
        if (line.Length() != lstrlenW(item)) continue;
        RunCommand(line, input.note);
    }
    return {};
}

StepFailure LaunchRegisteredProgram(const TaskInput& input) {
    wchar_t path[MAX_PATH];
    if (!ReadProductValue(profile::PROGRAM_TASK.source, input.productText, path)) return FailedAt(step::PROGRAM);
    return StartWithoutWaiting(step::PROGRAM_START, profile::PROGRAM_TASK, path);
}

StepFailure LaunchCompanionIfPresent(const TaskInput& input) {
    wchar_t path[MAX_PATH];
    if (!ReadProductValue(profile::COMPANION_TASK.source, input.productText, path)) return FailedAt(step::COMPANION);
    // A folder counts as present as much as a file does.
    WIN32_FIND_DATAW found;
    FindHandle search(FindFirstFileW(path, &found));
    if (!search.IsValid()) return {};
    return StartWithoutWaiting(step::COMPANION_START, profile::COMPANION_TASK, path);
}

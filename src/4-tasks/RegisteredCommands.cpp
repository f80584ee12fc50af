#include "4-tasks/RegisteredCommands.h"

#include "1-platform/CRuntime.h"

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
        RefString line;
        // A copy that failed for want of memory is empty: the shell would be asked for no file.
        if (!line.Assign(item)) continue;
        RunCommand(line, input.note);
    }
    return {};
}

namespace {

// Hands the path that task's value names to the shell; with onlyIfPresent, only when a file or
// folder of that path exists. Fails at unread when the path could not be read, at refused
// when the shell refused the start.
StepFailure LaunchRegisteredPath(const profile::StartTask& task, bool onlyIfPresent, const char* unread,
                                 const char* refused, const TaskInput& input) {
    wchar_t path[MAX_PATH];
    if (!ReadProductValue(task.source, input.productText, path)) return FailedAt(unread);
    if (onlyIfPresent) {
        // A folder counts as present as much as a file does.
        WIN32_FIND_DATAW found;
        FindHandle search(FindFirstFileW(path, &found));
        if (!search.IsValid()) return {};
    }
    return StartWithoutWaiting(refused, task, path);
}

}  // namespace

StepFailure LaunchRegisteredProgram(const TaskInput& input) {
    return LaunchRegisteredPath(profile::PROGRAM_TASK, false, step::PROGRAM, step::PROGRAM_START, input);
}

StepFailure LaunchCompanionIfPresent(const TaskInput& input) {
    return LaunchRegisteredPath(profile::COMPANION_TASK, true, step::COMPANION, step::COMPANION_START, input);
}

#include "4-tasks/RegisteredCommands.h"

#include <wchar.h>

#include "1-platform/Scoped.h"
#include "2-text/DebugSteps.h"
#include "2-text/RefString.h"
#include "4-tasks/CommandRunner.h"
#include "4-tasks/ProductKey.h"
#include "Profile.h"

bool ReadProductValue(const wchar_t* keyPathFormat, const wchar_t* valueName, const wchar_t* productText,
                      wchar_t (&value)[MAX_PATH]) {
    ZeroMemory(value, sizeof(value));
    RegKey key;
    if (OpenProductKey(keyPathFormat, productText, key) != ERROR_SUCCESS) return false;
    return ReadValueAsText(key, valueName, value);
}

bool RunRegisteredCommandList(const wchar_t* productText) {
    wchar_t list[MAX_PATH];
    if (!ReadProductValue(profile::COMMAND_LIST_KEY_FORMAT, profile::COMMAND_LIST_VALUE_NAME, productText, list)) {
        return false;
    }
    // The C runtime's own two-argument tokenizer: runs of delimiters, and delimiters at
    // either end, give no empty item. Nothing else on this thread tokenizes meanwhile.
    for (wchar_t* item = wcstok(list, profile::COMMAND_LIST_DELIMITERS); item;
         item = wcstok(nullptr, profile::COMMAND_LIST_DELIMITERS)) {
        RefString line;
        // A copy that failed for want of memory is empty: the shell would be asked for no file.
        if (!line.Assign(item)) continue;
        RunCommand(line);
    }
    return true;
}

bool LaunchRegisteredProgram(const wchar_t* productText) {
    wchar_t path[MAX_PATH];
    if (!ReadProductValue(profile::PROGRAM_KEY_FORMAT, profile::PROGRAM_VALUE_NAME, productText, path)) return false;
    StartWithoutWaiting(step::PROGRAM_START, profile::PROGRAM_VERB, path, profile::PROGRAM_PARAMETERS,
                        profile::PROGRAM_FOLDER);
    return true;
}

bool LaunchRegisteredProgramIfPresent(const wchar_t* productText) {
    wchar_t path[MAX_PATH];
    if (!ReadProductValue(profile::PRESENT_PROGRAM_KEY_FORMAT, profile::PRESENT_PROGRAM_VALUE_NAME, productText,
                          path)) {
        return false;
    }
    // A folder counts as present as much as a file does.
    WIN32_FIND_DATAW found;
    FindHandle search(FindFirstFileW(path, &found));
    if (search.IsValid()) {
        StartWithoutWaiting(step::COMPANION_START, profile::PRESENT_PROGRAM_VERB, path,
                            profile::PRESENT_PROGRAM_PARAMETERS, profile::PRESENT_PROGRAM_FOLDER);
    }
    return true;
}

#include "5-bootstrap/FollowUpTasks.h"

#include "2-text/DebugLine.h"
#include "4-tasks/EntrySweep.h"
#include "4-tasks/ProductEntry.h"
#include "4-tasks/ProductValues.h"
#include "4-tasks/RegisteredCommands.h"
#include "5-bootstrap/EndOfRunFile.h"

void RunFollowUpTasks(const BuildTexts& texts, const wchar_t* tempPath) {
    wchar_t endOfRunFile[MAX_PATH] = {};
    DWORD error = ComposeEndOfRunFile(texts.product, tempPath, endOfRunFile);
    if (error) WriteDebugLine(step::END_FILE, error);
    // None of their results decides anything; a task that failed is only told to a
    // listening debugger.
    if (!RunRegisteredCommandList(texts.product)) WriteDebugLine(step::COMMAND_LIST);
    if (!LaunchRegisteredProgram(texts.product)) WriteDebugLine(step::PROGRAM);
    if (!CopyNamedProductValue(texts.product, texts.valueName)) WriteDebugLine(step::NAMED_VALUE);
    if (!CopyFixedProductValue(texts.product)) WriteDebugLine(step::FIXED_VALUE);
    SweepUserEntries();
    if (!RegisterProductEntry(texts.product)) WriteDebugLine(step::ENTRY);
    if (!LaunchRegisteredProgramIfPresent(texts.product)) WriteDebugLine(step::COMPANION);
    DeleteEndOfRunFile(endOfRunFile);
}

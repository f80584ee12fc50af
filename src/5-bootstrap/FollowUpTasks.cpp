#include "5-bootstrap/FollowUpTasks.h"

#include "2-text/DebugLine.h"
#include "5-bootstrap/EndOfRunFile.h"

void RunFollowUpTasks(const BuildTexts& texts, const wchar_t* tempPath) {
    wchar_t endOfRunFile[MAX_PATH];
    TellFailure(ComposeEndOfRunFile(texts.product, tempPath, endOfRunFile));
    // None of their results decides anything; what a task did not do is only told.
    const TaskInput input = {texts.product, texts.valueName, TellFailure};
    for (FollowUpTask task : FOLLOW_UP_TASKS) TellFailure(task(input));
    TellFailure(DeleteEndOfRunFile(endOfRunFile));
}

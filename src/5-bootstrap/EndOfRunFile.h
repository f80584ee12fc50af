// The end-of-run file: a product-named file in the common application-data folder, which a
// successful run deletes after its follow-up tasks. The bootstrapper never creates it.
#pragma once

#include <windows.h>

#include "2-text/StepFailure.h"

// Formats the end-of-run file's path from the common application-data folder and
// productText, or from tempPath (ending with a backslash) when that folder cannot be had.
// No failure; or, and endOfRunFile empty, step::END_FILE with ERROR_FILENAME_EXCED_RANGE when
// the path would not fit, with ERROR_PATH_NOT_FOUND when neither folder can be had (tempPath
// empty): never a path relative to the current folder.
StepFailure ComposeEndOfRunFile(const wchar_t* productText, const wchar_t* tempPath, wchar_t (&endOfRunFile)[MAX_PATH]);

// Deletes the composed end-of-run file; an empty path and an absent file are no failure, a
// file that stays is step::END_FILE with the system's error.
StepFailure DeleteEndOfRunFile(const wchar_t* endOfRunFile);

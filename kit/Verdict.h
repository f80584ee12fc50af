// A program's outcome from how it ended and what it wrote, and its line in the run's output.
#pragma once

#include <windows.h>

#include <string>

#include "GoogleTestXml.h"
#include "KitList.h"

namespace kit {

struct Ending {
    DWORD exitCode = 0;
    bool timedOut = false;
    size_t leftRunning = 0;  // processes it started that were still running after it ended
};

// Judges a program that ran from its results in the folder results.
void Judge(const Program& program, const std::wstring& results, const Ending& ending, Result& result);
// A program that did not run: skipped, or failed, with why as its reason.
void NotRun(const Program& program, Outcome outcome, const std::wstring& why, Result& result);
// The program's line; shown is the results folder as the person who ran the kit named it.
void PrintLine(const Program& program, const Result& result, const std::wstring& shown);

}  // namespace kit

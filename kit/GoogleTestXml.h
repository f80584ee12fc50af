// A program's GoogleTest XML, read as the runner judges it, and the XML escaping both files use.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kit {

enum class Outcome { Passed, Failed, Skipped };

struct Result {
    Outcome outcome = Outcome::Failed;
    std::wstring why;  // for a failed or skipped program
    size_t tests = 0;  // test cases run
    size_t failures = 0;
    size_t skipped = 0;
    std::vector<std::wstring> failedTests;
    std::string suites;  // the program's <testsuite> elements, for the JUnit file
    DWORD elapsedMs = 0;
};

std::string Escaped(const std::string& text);

// Reads a program's cases, their failures and skips (the first skip's reason into why), and
// its <testsuite> elements with the program's name before each suite's; false when there is
// no complete result file.
bool ReadGoogleTestResult(const std::wstring& path, const std::wstring& programName, Result& result);

}  // namespace kit

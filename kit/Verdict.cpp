#include "Verdict.h"

#include "Files.h"
#include "JUnit.h"
#include "Output.h"

namespace kit {

namespace {

// The last lines of a program's output, for the JUnit file of a program that gave no result.
std::string Tail(const std::wstring& path, size_t bytes) {
    std::string text;
    ReadFileBytes(path, text);
    if (text.size() > bytes) text = text.substr(text.size() - bytes);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    return text;
}

}  // namespace

void Judge(const Program& program, const std::wstring& results, const Ending& ending, Result& result) {
    std::wstring log = results + L"\\" + program.name + L".log";
    bool read = ReadGoogleTestResult(results + L"\\" + program.name + L".xml", program.name, result);
    if (ending.timedOut) {
        result.why = L"did not end within " + Number(program.timeoutSeconds) + L" s";
    } else if (!read) {
        result.why = L"wrote no test results (exit code " + ExitCodeText(ending.exitCode) + L")";
    } else if (result.failures > 0) {
        result.why = Number(result.failures) + L" of " + Number(result.tests) + L" tests failed";
    } else if (ending.leftRunning > 0) {
        result.why = L"left " + Number(ending.leftRunning) + L" of the processes it started running";
    } else if (ending.exitCode != 0) {
        result.why = L"exit code " + ExitCodeText(ending.exitCode) + L" with no failed test";
    } else if (result.tests == 0) {
        result.why = L"ran no test";
        read = false;
    } else if (result.skipped == result.tests) {
        result.outcome = Outcome::Skipped;
        return;
    } else {
        result.outcome = Outcome::Passed;
        result.why.clear();
        return;
    }
    result.outcome = Outcome::Failed;
    if (!read || ending.timedOut || result.failures == 0) {
        std::string message = Escaped(Narrow(result.why));
        result.suites +=
            OneCase(Narrow(program.name),
                    "<failure message=\"" + message + "\">" + Escaped(Tail(log, 8000)) + "</failure>", 1, 0);
    }
}

void NotRun(const Program& program, Outcome outcome, const std::wstring& why, Result& result) {
    result.outcome = outcome;
    result.why = why;
    const char* element = outcome == Outcome::Skipped ? "skipped" : "failure";
    result.suites =
        OneCase(Narrow(program.name), std::string("<") + element + " message=\"" + Escaped(Narrow(why)) + "\"/>",
                outcome == Outcome::Failed ? 1 : 0, outcome == Outcome::Skipped ? 1 : 0);
}

void PrintLine(const Program& program, const Result& result, const std::wstring& shown) {
    std::wstring line;
    if (result.outcome == Outcome::Passed) {
        line = L"PASS  " + program.name + L"  (" + Number(result.tests) + L" tests";
        if (result.skipped) line += L", " + Number(result.skipped) + L" skipped";
        line += L", " + Seconds(result.elapsedMs) + L")\n";
    } else if (result.outcome == Outcome::Skipped) {
        line = L"SKIP  " + program.name + L"  (" + result.why + L")\n";
    } else {
        line = L"FAIL  " + program.name + L"  (" + result.why + L"; its output: " + shown + L"\\" + program.name +
               L".log)\n";
        for (const std::wstring& test : result.failedTests) line += L"        failed: " + test + L"\n";
    }
    Print(line);
}

}  // namespace kit

// Runs of the spine's bootstrapper with carrier-trace.exe attached, as a support engineer
// would run them: the lines it wrote for a debugger, each time stamp taken off.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Profile.h"
#include "SpineRun.h"
#include "TestSupport.h"

namespace testsupport {

// What the trace printed: each line's time stamp taken off, and its exit code.
struct Trace {
    RunResult run;
    std::vector<std::wstring> lines;
    bool stamped = true;  // every line began with seconds, three decimals and two blanks

    bool Has(const std::wstring& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

    // Whether a line tells that step failed, with an error number or without.
    bool HasStep(const char* step) const {
        std::wstring head = std::wstring(profile::DEBUG_LINE_PREFIX) + WideStep(step) + L" failed";
        return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
            return line == head || line.rfind(head + L", error ", 0) == 0;
        });
    }
};

// A line as the bootstrapper writes it for a step, with the Windows error number.
inline std::wstring Line(const char* step, DWORD error) {
    return std::wstring(profile::DEBUG_LINE_PREFIX) + WideStep(step) + L" failed, error " + std::to_wstring(error);
}

// "  12.345  text" gives text; false when the stamp is not of that form.
inline bool Unstamp(const std::wstring& printed, std::wstring& text) {
    size_t point = printed.find(L'.');
    if (point == std::wstring::npos || point == 0 || printed.size() < point + 6) return false;
    for (size_t i = 0; i < point; ++i) {
        if (printed[i] != L' ' && !iswdigit(printed[i])) return false;
    }
    if (!iswdigit(printed[point - 1])) return false;
    for (size_t i = point + 1; i < point + 4; ++i) {
        if (!iswdigit(printed[i])) return false;
    }
    if (printed.compare(point + 4, 2, L"  ") != 0) return false;
    text = printed.substr(point + 6);
    return true;
}

class TracedRun : public SpineRun {
protected:
    Trace RunTraced(const std::wstring& bootstrapper, const std::wstring& arguments) {
        std::wstring output = scratch_ + L"\\trace.txt";
        Trace trace;
        trace.run = RunProgram(BinaryFolder() + L"\\carrier-trace.exe",
                               L"\"" + bootstrapper + L"\"" + (arguments.empty() ? L"" : L" " + arguments), -1,
                               INFINITE, output);
        std::string bytes = ReadBytes(output);
        std::wstring text(bytes.size(), L'\0');
        text.resize(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0],
                                        static_cast<int>(text.size())));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(L'\n', start);
            if (end == std::wstring::npos) end = text.size();
            std::wstring line;
            if (Unstamp(text.substr(start, end - start), line)) {
                trace.lines.push_back(line);
            } else {
                trace.stamped = false;
            }
            start = end + 1;
        }
        return trace;
    }
};

}  // namespace testsupport

// Windows' own answers that tests expect only there, one row a case, from windows-answers.tsv
// beside the test programs (tests/system/windows-answers.tsv: each row with the Microsoft page
// it rests on, and Wine's answer where Wine gives one). The tests read their numbers here, and
// the kit's probe prints beside each row what the system it runs on answers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace testsupport {

struct WindowsAnswerRow {
    std::string name;
    std::vector<DWORD> windows;  // every answer Windows may give; the first is the usual one
    std::vector<DWORD> wine;     // empty: Wine cannot show the case
    std::string source;
};

// The table's rows, read from folder\windows-answers.tsv; empty when it cannot be read.
std::vector<WindowsAnswerRow> ReadWindowsAnswers(const std::wstring& folder);

// The row of that name, from the table beside this program; a row with no answers when the
// table has none of that name.
WindowsAnswerRow WindowsAnswer(const char* name);

// The usual answer of the system this runs on (Wine's column under Wine); 0xFFFFFFFF when the
// table gives none for it.
DWORD ThisSystemsAnswer(const char* name);

}  // namespace testsupport

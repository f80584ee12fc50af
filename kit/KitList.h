// carrier-kit.txt, the list of the kit's programs that kit/make-kit writes from the build's
// own test definitions.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kit {

struct Program {
    std::wstring name;
    std::wstring exe;  // relative to the kit
    std::vector<std::wstring> args;
    std::vector<std::wstring> environment;  // NAME=value
    std::wstring folder;                    // the working folder, relative to the kit
    DWORD timeoutSeconds = 900;
    std::vector<std::wstring> locks;  // programs of one lock never run at once
    bool alone = false;               // runs with no other program
    std::wstring skip;                // why it cannot run on Windows, or empty
    std::vector<std::wstring> twins;  // the suite's other names for the same run

    // Whether name is this program's, or one of its twins'.
    bool IsNamed(const std::wstring& name) const;
};

// UTF-8, one "key value" line each, a block per program from "program <name>" to "end".
bool ReadKitList(const std::wstring& path, std::vector<Program>& programs);

}  // namespace kit

#include "KitList.h"

#include <stdlib.h>

#include "Files.h"
#include "Output.h"

namespace kit {

bool Program::IsNamed(const std::wstring& other) const {
    if (other == name) return true;
    for (const std::wstring& twin : twins) {
        if (other == twin) return true;
    }
    return false;
}

bool ReadKitList(const std::wstring& path, std::vector<Program>& programs) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return false;
    std::wstring text = Widen(bytes);
    size_t at = 0;
    Program* current = nullptr;
    while (at < text.size()) {
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty() || line[0] == L'#') continue;
        size_t blank = line.find(L' ');
        std::wstring key = line.substr(0, blank);
        std::wstring value = blank == std::wstring::npos ? std::wstring() : line.substr(blank + 1);
        if (key == L"program") {
            programs.push_back(Program());
            current = &programs.back();
            current->name = value;
        } else if (!current) {
            return false;
        } else if (key == L"exe") {
            current->exe = value;
        } else if (key == L"arg") {
            current->args.push_back(value);
        } else if (key == L"env") {
            current->environment.push_back(value);
        } else if (key == L"dir") {
            current->folder = value;
        } else if (key == L"timeout") {
            current->timeoutSeconds = static_cast<DWORD>(wcstoul(value.c_str(), nullptr, 10));
        } else if (key == L"lock") {
            current->locks.push_back(value);
        } else if (key == L"alone") {
            current->alone = true;
        } else if (key == L"skip") {
            current->skip = value;
        } else if (key == L"twin") {
            current->twins.push_back(value);
        } else if (key == L"end") {
            current = nullptr;
        }
    }
    return !programs.empty();
}

}  // namespace kit

#include "WindowsAnswers.h"

#include <stdio.h>
#include <stdlib.h>

#include "WineCheck.h"

namespace testsupport {

namespace {

// "5" or "145,32" (any of them), "-" for none.
std::vector<DWORD> Numbers(const std::string& field) {
    std::vector<DWORD> numbers;
    if (field == "-") return numbers;
    size_t start = 0;
    while (start <= field.size()) {
        size_t end = field.find(',', start);
        if (end == std::string::npos) end = field.size();
        numbers.push_back(static_cast<DWORD>(strtoul(field.substr(start, end - start).c_str(), nullptr, 0)));
        start = end + 1;
    }
    return numbers;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

std::vector<WindowsAnswerRow> ReadWindowsAnswers(const std::wstring& folder) {
    std::vector<WindowsAnswerRow> rows;
    FILE* file = _wfopen((folder + L"\\windows-answers.tsv").c_str(), L"rb");
    if (!file) return rows;
    std::string text;
    char chunk[4096];
    for (size_t read; (read = fread(chunk, 1, sizeof(chunk), file)) > 0;) text.append(chunk, read);
    fclose(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields = Fields(line);
        if (fields.size() != 4) continue;
        rows.push_back({fields[0], Numbers(fields[1]), Numbers(fields[2]), fields[3]});
    }
    return rows;
}

WindowsAnswerRow WindowsAnswer(const char* name) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    folder = folder.substr(0, folder.find_last_of(L'\\'));
    for (const WindowsAnswerRow& row : ReadWindowsAnswers(folder)) {
        if (row.name == name) return row;
    }
    return {name, {}, {}, ""};
}

DWORD ThisSystemsAnswer(const char* name) {
    WindowsAnswerRow row = WindowsAnswer(name);
    const std::vector<DWORD>& answers = UnderWine() ? row.wine : row.windows;
    return answers.empty() ? 0xFFFFFFFFu : answers[0];
}

}  // namespace testsupport

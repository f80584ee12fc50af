// carrier-kit-probe.exe: makes each case of windows-answers.tsv (the table beside it, or in the
// folder its one argument names) on the system it runs on, and prints the answer beside the
// table's: what the Windows-only tests will find, before they run. Ends with 0 when every
// measured answer is one the table gives for this system (Windows' column, or Wine's under
// Wine where the table has one), 1 when one is not, 2 when the table cannot be read.
#include <windows.h>

#include <objbase.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "SecurityTesting.h"
#include "TestSupport.h"
#include "WindowsAnswers.h"
#include "WindowsCases.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

// One case's answer, or why it was not measured here.
struct Measured {
    bool measured;
    DWORD value;
    const char* why;
};

Measured Answer(DWORD value) { return {true, value, ""}; }
Measured NotMeasured(const char* why) { return {false, 0, why}; }

class Probe {
public:
    Probe(const std::wstring& folder, const std::wstring& scratch) : folder_(folder), scratch_(scratch) {}

    Measured Measure(const std::string& name) {
        if (name == "held-folder-rename") return HeldFolderRename();
        if (name == "junction-nonempty-folder") return Junction(L"nonempty", true, false);
        if (name == "junction-held-folder") return Junction(L"held", true, true);
        if (name == "junction-empty-folder") return Junction(L"empty", false, false);
        if (name == "medium-write-high-folder") return MediumWrite();
        if (name == "srp-path-rule-launch") return PolicyLaunch();
        if (name == "shell-denied-program") return DeniedStart();
        if (name == "shell-no-association") return Answer(NoAssociation().error);
        if (name == "shell-no-association-instapp") return Answer(static_cast<DWORD>(NoAssociation().instApp));
        return NotMeasured("the probe knows no such case");
    }

private:
    std::wstring Folder(const wchar_t* name) {
        std::wstring folder = scratch_ + L"\\" + name;
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder;
    }

    // A file in folder held open as the bootstrapper holds its package: writers shut out.
    static FileHandle HoldFileIn(const std::wstring& folder) {
        return FileHandle(CreateFileW((folder + L"\\held.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, 0, nullptr));
    }

    Measured HeldFolderRename() {
        std::wstring above = Folder(L"above");
        std::wstring held = above + L"\\held";
        CreateDirectoryW(held.c_str(), nullptr);
        FileHandle file = HoldFileIn(held);
        if (!file.IsValid()) return NotMeasured("no file could be held in the scratch folder");
        return Answer(RenameError(above));
    }

    Measured Junction(const wchar_t* name, bool filled, bool heldOpen) {
        std::wstring folder = Folder(name);
        FileHandle file;
        if (filled) file = HoldFileIn(folder);
        if (filled && !heldOpen) file.Reset();
        DWORD error = MakeJunction(folder, Folder(L"target"));
        if (error == 0) RemoveDirectoryW(folder.c_str());  // the junction itself, not its target
        return Answer(error);
    }

    Measured MediumWrite() {
        if (!UnderWine() && !TokenIsElevated()) return NotMeasured("needs a run as administrator (elevated)");
        std::wstring folder = Folder(L"high");
        DWORD labelled = LabelHigh(folder);
        if (labelled != 0) return NotMeasured("the folder could not be given the High label");
        MediumIntegrity medium;
        if (!medium.Active()) return NotMeasured("the token could not be lowered to medium integrity");
        return Answer(CreateIn(folder, L"medium.txt"));
    }

    Measured PolicyLaunch() {
        if (!UnderWine() && !TokenIsElevated()) return NotMeasured("needs a run as administrator (elevated)");
        std::wstring program = folder_ + L"\\fixture_sleeper.exe";
        std::wstring folder = Folder(L"ruled");
        std::wstring copy = folder + L"\\ruled.exe";
        if (!CopyFileW(program.c_str(), copy.c_str(), FALSE)) return NotMeasured("no fixture_sleeper.exe beside it");
        ScopedDisallowedPath rule(folder);
        if (!rule.MachineHadNone())
            return NotMeasured("the machine has Software Restriction Policies rules of its own");
        if (!rule.Set()) return NotMeasured("the rule could not be written");
        return Answer(LaunchError(copy, L"0"));
    }

    Measured DeniedStart() {
        DeniedProgram denied(folder_ + L"\\fixture_sleeper.exe", Folder(L"denied") + L"\\denied.exe");
        if (!denied.Denied()) return NotMeasured("no fixture_sleeper.exe beside it, or its copy kept its DACL");
        return Answer(ShellStartAnswer(scratch_ + L"\\denied\\denied.exe").error);
    }

    ShellAnswer NoAssociation() {
        std::wstring document = Folder(L"document") + L"\\notes.bwnoassoc";
        FileHandle file(CreateFileW(document.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        file.Reset();
        return ShellStartAnswer(document);
    }

    std::wstring folder_;
    std::wstring scratch_;
};

std::string Numbers(const std::vector<DWORD>& numbers) {
    if (numbers.empty()) return "-";
    std::string text;
    for (DWORD number : numbers) text += (text.empty() ? "" : " or ") + std::to_string(number);
    return text;
}

bool Contains(const std::vector<DWORD>& numbers, DWORD value) {
    for (DWORD number : numbers) {
        if (number == value) return true;
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t own[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring folder(own, length);
    folder = argc > 1 ? std::wstring(argv[1]) : folder.substr(0, folder.find_last_of(L'\\'));
    std::vector<WindowsAnswerRow> rows = ReadWindowsAnswers(folder);
    if (rows.empty()) {
        fwprintf(stderr, L"carrier-kit-probe: no rows in %ls\\windows-answers.tsv\n", folder.c_str());
        return 2;
    }
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring scratch = std::wstring(temp) + L"carrier-kit-probe-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(scratch.c_str(), nullptr);
    // The shell may hand a start to extensions that need a single-threaded apartment.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    bool wine = UnderWine();
    printf("carrier-kit-probe: each case made here (%s), beside the table's answer\n", wine ? "Wine" : "Windows");
    int wrong = 0;
    Probe probe(folder, scratch);
    for (const WindowsAnswerRow& row : rows) {
        Measured measured = probe.Measure(row.name);
        const std::vector<DWORD>& expected = wine ? row.wine : row.windows;
        std::string table = "Windows " + Numbers(row.windows) + ", Wine " + Numbers(row.wine);
        if (!measured.measured) {
            printf("%-30s  %-28s  not measured: %s\n", row.name.c_str(), table.c_str(), measured.why);
        } else if (expected.empty()) {
            printf("%-30s  %-28s  answers %lu\n", row.name.c_str(), table.c_str(), measured.value);
        } else {
            bool agrees = Contains(expected, measured.value);
            wrong += agrees ? 0 : 1;
            printf("%-30s  %-28s  answers %lu%s\n", row.name.c_str(), table.c_str(), measured.value,
                   agrees ? "" : "  <- NOT the table's answer for this system");
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    DeleteTree(scratch);
    printf("%d answer(s) not the table's\n", wrong);
    return wrong ? 1 : 0;
}

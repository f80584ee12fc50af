// The probe program (tests/fixtures/Probe.cpp) as a test uses it: copied into a scratch folder
// of the test's own, with its log, and every start of it held alive, so that what was started
// can be counted from the running processes at once instead of being waited for.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <stdlib.h>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

// One start of the probe, as its log line tells it.
struct ProbeStart {
    DWORD pid = 0;
    unsigned long long created = 0;  // creation time of its process, 100 ns units
    std::wstring path;
    std::wstring parameters;
};

class ProbeProgram {
public:
    // The probe is copied to a fresh scratch folder of that name, as fileName; its log lies
    // beside it. Processes started while this object lives log there, and stay alive until it
    // ends them; the folder goes with it.
    explicit ProbeProgram(const std::wstring& scratchName, const std::wstring& fileName = L"the probe.exe")
        : folder_(MakeScratchFolder(scratchName)),
          path_(folder_ + L"\\" + fileName),
          log_(folder_ + L"\\probe.log"),
          logVariable_(L"CARRIER_PROBE_LOG", log_),
          holdVariable_(L"CARRIER_PROBE_HOLD", L"120000") {
        copied_ = CopyFileW((BinaryFolder() + L"\\fixture_probe.exe").c_str(), path_.c_str(), FALSE) != 0;
    }

    ~ProbeProgram() {
        EndAll();
        DeleteTree(folder_);
    }
    ProbeProgram(const ProbeProgram&) = delete;
    ProbeProgram& operator=(const ProbeProgram&) = delete;

    bool Copied() const { return copied_; }
    const std::wstring& Folder() const { return folder_; }
    const std::wstring& Path() const { return path_; }

    // text with {probe} replaced by the probe's path and {folder} by its folder.
    std::wstring Expanded(const std::wstring& text) const {
        return Replaced(Replaced(text, L"{probe}", path_), L"{folder}", folder_);
    }

    // Writes the values file of the product installer fixture (CARRIER_PRODUCT_VALUES): each
    // role with its text, {probe} and {folder} standing for the probe's path and its folder.
    bool WriteInstallerValues(const std::wstring& file,
                              const std::vector<std::pair<std::wstring, std::wstring>>& values) const {
        std::wstring text;
        for (const auto& value : values) text += value.first + L"\t" + Expanded(value.second) + L"\n";
        return WriteBytes(file, std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
    }

    // Every start logged so far, oldest process first.
    std::vector<ProbeStart> Starts() const {
        std::vector<ProbeStart> starts;
        for (const std::wstring& line : ReadLines(log_)) {
            std::vector<std::wstring> fields;
            size_t start = 0;
            for (int i = 0; i < 3; ++i) {
                size_t tab = line.find(L'\t', start);
                if (tab == std::wstring::npos) break;
                fields.push_back(line.substr(start, tab - start));
                start = tab + 1;
            }
            if (fields.size() != 3) continue;
            ProbeStart entry;
            entry.pid = wcstoul(fields[0].c_str(), nullptr, 10);
            entry.created = wcstoull(fields[1].c_str(), nullptr, 10);
            entry.path = fields[2];
            entry.parameters = line.substr(start);
            starts.push_back(entry);
        }
        std::stable_sort(starts.begin(), starts.end(),
                         [](const ProbeStart& a, const ProbeStart& b) { return a.created < b.created; });
        return starts;
    }

    // The parameters of every start, oldest process first, once as many starts as are
    // running have logged (a started probe logs at once, but not before its parent goes on).
    std::vector<std::wstring> StartedParameters(DWORD timeoutMs = 30000) const {
        size_t running = Running().size();
        DWORD begin = GetTickCount();
        std::vector<ProbeStart> starts = Starts();
        while (starts.size() < running && GetTickCount() - begin < timeoutMs) {
            Sleep(20);
            starts = Starts();
        }
        std::vector<std::wstring> parameters;
        for (const ProbeStart& start : starts) parameters.push_back(start.parameters);
        return parameters;
    }

    // The processes running from the probe's path now.
    std::vector<DWORD> Running() const {
        std::vector<DWORD> pids;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return pids;
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
            if (!process) continue;
            wchar_t image[MAX_PATH] = {};
            DWORD length = MAX_PATH;
            DWORD code = 0;
            bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
            if (alive && QueryFullProcessImageNameW(process, 0, image, &length) &&
                lstrcmpiW(image, path_.c_str()) == 0) {
                pids.push_back(entry.th32ProcessID);
            }
            CloseHandle(process);
        }
        CloseHandle(snapshot);
        return pids;
    }

    // Ends every probe process that is still running from this path.
    void EndAll() const {
        for (DWORD pid : Running()) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
            if (!process) continue;
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    }

private:
    static std::wstring Replaced(std::wstring text, const std::wstring& mark, const std::wstring& by) {
        for (size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + by.size())) {
            text.replace(at, mark.size(), by);
        }
        return text;
    }

    std::wstring folder_;
    std::wstring path_;
    std::wstring log_;
    ScopedEnvironment logVariable_;
    ScopedEnvironment holdVariable_;
    bool copied_ = false;
};

}  // namespace testsupport

// What the process and session tests ask of the platform themselves, to check the product's
// answers against: this process's account and SID, and sleeper processes under chosen names.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <string>

#include "TestSupport.h"

namespace testsupport {

// The name of the account this process runs as.
inline std::wstring OwnUserName() {
    wchar_t name[257] = {};
    DWORD length = 257;
    GetUserNameW(name, &length);
    return name;
}

// The SID text of the account this process runs as, by the platform's own conversion.
inline std::wstring OwnSidText() {
    std::wstring text;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return text;
    union {
        TOKEN_USER user;
        BYTE bytes[512];
    } info;
    DWORD size = 0;
    wchar_t* converted = nullptr;
    if (GetTokenInformation(token, TokenUser, &info, sizeof(info), &size) &&
        ConvertSidToStringSidW(info.user.User.Sid, &converted)) {
        text = converted;
        LocalFree(converted);
    }
    CloseHandle(token);
    return text;
}

// True when HKEY_USERS has a key of that name.
inline bool UsersKeyExists(const std::wstring& name) {
    HKEY key = nullptr;
    if (name.empty() || RegOpenKeyExW(HKEY_USERS, name.c_str(), 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
}

// True when the system library of that name can be loaded by this program.
inline bool SystemLibraryLoads(const wchar_t* fileName) {
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    HMODULE module = LoadLibraryW((std::wstring(path, length) + L"\\" + fileName).c_str());
    if (module) FreeLibrary(module);
    return module != nullptr;
}

// The file name of this program, without its folder.
inline std::wstring OwnFileName() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(text.find_last_of(L'\\') + 1);
}

// True when path ends with name, in any letter case.
inline bool EndsWithName(const std::wstring& path, const std::wstring& name) {
    return path.size() >= name.size() && _wcsicmp(path.c_str() + path.size() - name.size(), name.c_str()) == 0;
}

// A copy of the sleeper fixture under a chosen file name, running until this object ends.
class RunningSleeper {
public:
    RunningSleeper(const std::wstring& folder, const std::wstring& fileName) {
        path_ = folder + L"\\" + fileName;
        CopyFileW((BinaryFolder() + L"\\fixture_sleeper.exe").c_str(), path_.c_str(), FALSE);
        std::wstring commandLine = L"\"" + path_ + L"\" 120000";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(path_.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process_)) {
            process_ = {};
        }
    }
    ~RunningSleeper() {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 0);
            WaitForSingleObject(process_.hProcess, 10000);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        DeleteFileW(path_.c_str());
    }
    RunningSleeper(const RunningSleeper&) = delete;
    RunningSleeper& operator=(const RunningSleeper&) = delete;

    bool Started() const { return process_.hProcess != nullptr; }
    DWORD Pid() const { return process_.dwProcessId; }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    PROCESS_INFORMATION process_ = {};
};

}  // namespace testsupport

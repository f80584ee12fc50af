#include "Process.h"

#include "1-platform/Scoped.h"
#include "ChangeJournal.h"

namespace kit {

namespace {

// How long the processes that a program started get to end after it did: generous, since
// one that is just ending on a loaded machine is no leftover, and only a leftover waits it out.
const DWORD LEAVING_MS = 20000;

// The runner's environment with the program's entries set over it, as a block for CreateProcessW.
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::wstring>& entries) {
    std::vector<std::wstring> all;
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry && *entry; entry += lstrlenW(entry) + 1) all.push_back(entry);
    if (own) FreeEnvironmentStringsW(own);
    for (const std::wstring& entry : entries) {
        std::wstring name = entry.substr(0, entry.find(L'=', 1));
        for (size_t i = 0; i < all.size(); ++i) {
            if (lstrcmpiW(all[i].substr(0, all[i].find(L'=', 1)).c_str(), name.c_str()) == 0) {
                all.erase(all.begin() + static_cast<long>(i));
                break;
            }
        }
        all.push_back(entry);
    }
    std::vector<wchar_t> block;
    for (const std::wstring& entry : all) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

// A job that ends what it holds when its last handle goes, the runner's included (so a
// runner that dies leaves no program behind), and lets no program break away from it.
HANDLE MakeJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    return job;
}

}  // namespace

std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t slashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        quoted.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        quoted += c;
    }
    quoted.append(slashes * 2, L'\\');
    return quoted + L"\"";
}

bool Start(const std::wstring& kit, const std::wstring& results, const std::wstring& journal, const Program& program,
           Running& running, DWORD& error) {
    std::wstring exe = kit + L"\\" + program.exe;
    std::wstring xml = results + L"\\" + program.name + L".xml";
    if (!DeleteFileW(xml.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        error = GetLastError();
        return false;
    }
    std::wstring line = Quoted(exe);
    for (const std::wstring& argument : program.args) line += L" " + Quoted(argument);
    line += L" " + Quoted(L"--gtest_output=xml:" + xml);
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    std::vector<std::wstring> entries = program.environment;
    if (!journal.empty()) entries.push_back(std::wstring(changejournal::VARIABLE) + L"=" + journal);
    std::vector<wchar_t> environment = EnvironmentBlock(entries);
    std::wstring folder = program.folder.empty() ? kit : kit + L"\\" + program.folder;

    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    FileHandle log(CreateFileW((results + L"\\" + program.name + L".log").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               &inherit, CREATE_ALWAYS, 0, nullptr));
    FileHandle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = log.Get();
    startup.hStdError = log.Get();
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), &writable[0], nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, &environment[0], folder.c_str(), &startup,
                        &info)) {
        error = GetLastError();
        return false;
    }
    // A job holds the program's own children too; where jobs cannot nest (before Windows 8,
    // inside another job) the program runs without, and only it is ended.
    HANDLE job = MakeJob();
    if (job && !AssignProcessToJobObject(job, info.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    running.process = info.hProcess;
    running.processId = info.dwProcessId;
    running.job = job;
    running.started = GetTickCount();
    return true;
}

size_t LeftRunning(const Running& running) {
    if (!running.job) return 0;
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[MAXIMUM_WAIT_OBJECTS];
    } ids = {};
    if (!QueryInformationJobObject(running.job, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr)) return 0;
    HANDLE left[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && count < MAXIMUM_WAIT_OBJECTS; ++i) {
        DWORD id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
        if (id == running.processId) continue;
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
        if (process) left[count++] = process;
    }
    size_t still = 0;
    if (count > 0 && WaitForMultipleObjects(count, left, TRUE, LEAVING_MS) != WAIT_OBJECT_0) {
        for (DWORD i = 0; i < count; ++i) still += WaitForSingleObject(left[i], 0) == WAIT_OBJECT_0 ? 0 : 1;
    }
    for (DWORD i = 0; i < count; ++i) CloseHandle(left[i]);
    return still;
}

void Stop(const Running& running, DWORD exitCode) {
    if (running.job) TerminateJobObject(running.job, exitCode);
    TerminateProcess(running.process, exitCode);
    WaitForSingleObject(running.process, 10000);
}

void Close(Running& running) {
    if (running.job) CloseHandle(running.job);
    CloseHandle(running.process);
    running.job = running.process = nullptr;
}

}  // namespace kit

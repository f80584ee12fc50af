// carrier-kit-run [--list] [--only <name>] [-j <count>] [--results <folder>]: runs the test
// programs of the kit it lies in, as carrier-kit.txt beside it lists them (written from the
// build's own test definitions), each with its time limit, and collects their GoogleTest
// results into one JUnit file. Prints one line per program and a closing line
// "N passed, N failed, N skipped"; ends with 0 only when no program failed.
//
// A console program of its own that imports KERNEL32 and msvcrt only, so that it runs on
// every Windows from XP on and under Wine alike, with nothing installed.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "WineCheck.h"

using testsupport::UnderWine;

// The C++ runtime's thread library (winpthread, linked in statically) imports GetTickCount64,
// which Windows has only from Vista on: XP would refuse to start the runner. Its import slot
// is defined here instead, pointing at a routine that takes the system's own where there is one.
extern "C" {
ULONGLONG WINAPI RunnerTickCount64() {
    typedef ULONGLONG(WINAPI * TickCount64)();
    static TickCount64 own = reinterpret_cast<TickCount64>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
    return own ? own() : GetTickCount();
}
void* runnerTickCount64Slot __asm__("__imp__GetTickCount64@0") = reinterpret_cast<void*>(&RunnerTickCount64);
}

namespace {

const int KIT_FAILED = 1;
const int KIT_UNUSABLE = 2;
// Most processes one wait can watch.
const int MOST_AT_ONCE = MAXIMUM_WAIT_OBJECTS;
// The folder where the tests find a small disk to fill (tests/support's SmallDisk).
const wchar_t SMALL_DISK_FOLDER[] = L"C:\\carrier-small-disk";
// CreateProcessW's answer for a program that asks for elevation (ERROR_ELEVATION_REQUIRED, Vista on).
const DWORD ELEVATION_REQUIRED = 740;

// ---- Output ----

// Writes text to a console as it is, and elsewhere (a pipe, a file) as UTF-8.
void Print(const std::wstring& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return;
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring Number(unsigned long long value) {
    wchar_t text[32];
    _snwprintf(text, 32, L"%I64u", value);
    text[31] = L'\0';
    return text;
}

std::wstring Seconds(DWORD ms) {
    wchar_t text[32];
    _snwprintf(text, 32, L"%lu.%01lu s", ms / 1000, (ms % 1000) / 100);
    text[31] = L'\0';
    return text;
}

std::wstring Widen(const std::string& bytes) {
    int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], size);
    return text;
}

std::string Narrow(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

// ---- Handles and files ----

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { Reset(nullptr); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void Reset(HANDLE handle) {
        if (handle_) CloseHandle(handle_);
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
    if (!file.Get()) return false;
    bytes.clear();
    char block[65536];
    DWORD got = 0;
    while (ReadFile(file.Get(), block, sizeof(block), &got, nullptr) && got > 0) bytes.append(block, got);
    return true;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file.Get() && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return std::wstring();
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

// ---- The kit's list ----

struct Program {
    std::wstring name;
    std::wstring exe;                 // relative to the kit
    std::vector<std::wstring> args;
    std::vector<std::wstring> environment;  // NAME=value
    std::wstring folder;              // the working folder, relative to the kit
    DWORD timeoutSeconds = 900;
    std::vector<std::wstring> locks;  // programs of one lock never run at once
    bool alone = false;               // runs with no other program
    std::wstring skip;                // why it cannot run here, or empty
};

// carrier-kit.txt: UTF-8, one "key value" line each, a block per program from "program <name>"
// to "end".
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
        } else if (key == L"end") {
            current = nullptr;
        }
    }
    return !programs.empty();
}

// ---- Running one program ----

// One argument quoted as the C runtime splits a command line.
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

struct Running {
    size_t index = 0;
    HANDLE process = nullptr;
    HANDLE job = nullptr;   // the program and all it starts, ended together on a timeout
    DWORD started = 0;
};

bool Start(const std::wstring& kit, const std::wstring& results, const Program& program, Running& running,
           DWORD& error) {
    std::wstring exe = kit + L"\\" + program.exe;
    std::wstring line = Quoted(exe);
    for (const std::wstring& argument : program.args) line += L" " + Quoted(argument);
    line += L" " + Quoted(L"--gtest_output=xml:" + results + L"\\" + program.name + L".xml");
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    std::vector<wchar_t> environment = EnvironmentBlock(program.environment);
    std::wstring folder = program.folder.empty() ? kit : kit + L"\\" + program.folder;

    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    Handle log(CreateFileW((results + L"\\" + program.name + L".log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr));
    Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr));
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
    // inside another job) the program runs without, and only it is ended on a timeout.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job && !AssignProcessToJobObject(job, info.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    running.process = info.hProcess;
    running.job = job;
    running.started = GetTickCount();
    return true;
}

void Stop(Running& running) {
    if (running.job) TerminateJobObject(running.job, ERROR_TIMEOUT);
    TerminateProcess(running.process, ERROR_TIMEOUT);
    WaitForSingleObject(running.process, 10000);
}

// ---- Results ----

enum class Outcome { Passed, Failed, Skipped };

struct Result {
    Outcome outcome = Outcome::Failed;
    std::wstring why;            // for a failed or skipped program
    size_t tests = 0;            // test cases run
    size_t failures = 0;
    size_t skipped = 0;
    std::vector<std::wstring> failedTests;
    std::string suites;          // the program's <testsuite> elements, for the JUnit file
    DWORD elapsedMs = 0;
};

std::string Attribute(const std::string& element, const char* name) {
    std::string key = std::string(" ") + name + "=\"";
    size_t at = element.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    return element.substr(at, element.find('"', at) - at);
}

std::string Unescaped(std::string text) {
    const char* from[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&#x0A;", "&amp;"};
    const char* to[] = {"<", ">", "\"", "'", "\n", "&"};
    for (size_t i = 0; i < 6; ++i) {
        for (size_t at = text.find(from[i]); at != std::string::npos; at = text.find(from[i], at + 1)) {
            text.replace(at, strlen(from[i]), to[i]);
        }
    }
    return text;
}

std::string Escaped(const std::string& text) {
    std::string escaped;
    for (unsigned char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else if (c == '"') escaped += "&quot;";
        else if (c < 0x20 && c != '\n' && c != '\t') escaped += ' ';
        else escaped += static_cast<char>(c);
    }
    return escaped;
}

// Reads a program's GoogleTest XML: its cases, their failures and skips, and the
// <testsuite> elements with the program's name before each suite's.
bool ReadGoogleTestResult(const std::wstring& path, const std::wstring& programName, Result& result) {
    std::string xml;
    if (!ReadFileBytes(path, xml)) return false;
    size_t root = xml.find("<testsuites");
    size_t first = xml.find("<testsuite ", root == std::string::npos ? 0 : root + 1);
    size_t last = xml.rfind("</testsuites>");
    if (root == std::string::npos || last == std::string::npos) return false;
    std::string name = Narrow(programName);
    std::string skipMessage;
    for (size_t at = xml.find("<testcase ", root); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
        size_t end = xml.find('>', at);
        std::string element = xml.substr(at, end - at);
        if (Attribute(element, "status") == "notrun") continue;
        ++result.tests;
        size_t close = element.back() == '/' ? end : xml.find("</testcase>", end);
        std::string body = xml.substr(end, close - end);
        if (body.find("<failure") != std::string::npos) {
            ++result.failures;
            result.failedTests.push_back(
                Widen(Unescaped(Attribute(element, "classname") + "." + Attribute(element, "name"))));
        } else if (Attribute(element, "result") == "skipped") {
            ++result.skipped;
            if (skipMessage.empty()) {
                size_t skipped = body.find("<skipped");
                if (skipped != std::string::npos) {
                    skipMessage = Attribute(body.substr(skipped, body.find('>', skipped) - skipped), "message");
                }
            }
        }
    }
    std::string suites = first == std::string::npos ? std::string() : xml.substr(first, last - first);
    const std::string suiteName = "<testsuite name=\"";
    for (size_t at = suites.find(suiteName); at != std::string::npos; at = suites.find(suiteName, at + 1)) {
        suites.insert(at + suiteName.size(), Escaped(name) + ".");
    }
    result.suites = suites;
    // The skip message of GoogleTest holds the place of the skip, then the reason.
    std::string reason = Unescaped(skipMessage);
    size_t newline = reason.find("\n");
    if (newline != std::string::npos) reason = reason.substr(newline + 1);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    result.why = Widen(reason);
    return true;
}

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

std::string OneCase(const std::string& program, const std::string& inner, size_t failures, size_t skipped) {
    std::string name = Escaped(program);
    return "<testsuite name=\"" + name + "\" tests=\"1\" failures=\"" + std::to_string(failures) + "\" skipped=\"" +
           std::to_string(skipped) + "\" errors=\"0\">\n<testcase name=\"" + name + "\" classname=\"" + name +
           "\">" + inner + "</testcase>\n</testsuite>\n";
}

void Judge(const Program& program, const std::wstring& results, DWORD exitCode, bool timedOut, Result& result) {
    std::wstring log = results + L"\\" + program.name + L".log";
    bool read = ReadGoogleTestResult(results + L"\\" + program.name + L".xml", program.name, result);
    if (timedOut) {
        result.why = L"did not end within " + Number(program.timeoutSeconds) + L" s";
    } else if (!read) {
        result.why = L"wrote no test results (exit code " + Number(exitCode) + L")";
    } else if (result.failures > 0) {
        result.why = Number(result.failures) + L" of " + Number(result.tests) + L" tests failed";
    } else if (exitCode != 0) {
        result.why = L"exit code " + Number(exitCode) + L" with no failed test";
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
    if (!read || timedOut || result.failures == 0) {
        std::string message = Escaped(Narrow(result.why));
        result.suites += OneCase(Narrow(program.name),
                                 "<failure message=\"" + message + "\">" + Escaped(Tail(log, 8000)) + "</failure>", 1,
                                 0);
    }
}

void PrintLine(const Program& program, const Result& result) {
    std::wstring line;
    if (result.outcome == Outcome::Passed) {
        line = L"PASS  " + program.name + L"  (" + Number(result.tests) + L" tests";
        if (result.skipped) line += L", " + Number(result.skipped) + L" skipped";
        line += L", " + Seconds(result.elapsedMs) + L")\n";
    } else if (result.outcome == Outcome::Skipped) {
        line = L"SKIP  " + program.name + L"  (" + result.why + L")\n";
    } else {
        line = L"FAIL  " + program.name + L"  (" + result.why + L"; its output: results\\" + program.name + L".log)\n";
        for (const std::wstring& test : result.failedTests) line += L"        failed: " + test + L"\n";
    }
    Print(line);
}

// ---- The small disk ----

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(folder, length) : std::wstring(L"C:\\Windows\\system32");
}

// Runs diskpart with a script: ERROR_SUCCESS when it ended with 0; ELEVATION_REQUIRED
// when the run is not an administrator's (diskpart asks for one, and is not started).
DWORD Diskpart(const std::wstring& results, const std::wstring& script) {
    std::wstring file = results + L"\\small-disk.diskpart";
    if (!WriteFileBytes(file, Narrow(script))) return ERROR_WRITE_FAULT;
    std::wstring exe = SystemFolder() + L"\\diskpart.exe";
    std::wstring line = Quoted(exe) + L" /s " + Quoted(file);
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    Handle log(CreateFileW((results + L"\\small-disk.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, &inherit,
                           OPEN_ALWAYS, 0, nullptr));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log.Get();
    startup.hStdError = log.Get();
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), &writable[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        DWORD error = GetLastError();
        DeleteFileW(file.c_str());
        return error;
    }
    CloseHandle(info.hThread);
    Handle process(info.hProcess);
    DWORD code = 1;
    if (WaitForSingleObject(process.Get(), 120000) != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
    GetExitCodeProcess(process.Get(), &code);
    DeleteFileW(file.c_str());
    return code == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

// A small virtual disk mounted at SMALL_DISK_FOLDER for the run's disk-full cases, made on
// Windows for an administrator (diskpart) and removed when the run ends. Its file system is
// filled up to a few tens of KiB beforehand: the smallest disk diskpart makes is 3 MB.
class SmallDisk {
public:
    SmallDisk(const std::wstring& results) : results_(results) {}
    ~SmallDisk() { Remove(); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is no small disk, or empty when there is.
    std::wstring Make() {
        if (UnderWine()) return L"under Wine the test run mounts its own, where it can";
        if (GetFileAttributesW(SMALL_DISK_FOLDER) != INVALID_FILE_ATTRIBUTES) {
            return std::wstring(SMALL_DISK_FOLDER) + L" is there already";
        }
        if (!CreateDirectoryW(SMALL_DISK_FOLDER, nullptr)) return L"the folder for the small disk cannot be made";
        madeFolder_ = true;
        file_ = results_ + L"\\small-disk.vhd";
        DeleteFileW(file_.c_str());
        DWORD made = Diskpart(results_, L"create vdisk file=\"" + file_ + L"\" maximum=3 type=fixed\n"
                                         L"select vdisk file=\"" + file_ + L"\"\nattach vdisk\n"
                                         L"create partition primary\nformat fs=fat quick label=CARRIERSD\n"
                                         L"assign mount=\"" + SMALL_DISK_FOLDER + L"\"\n");
        // Whatever was made of it goes again at the end.
        attached_ = true;
        if (made == ELEVATION_REQUIRED) return L"making a virtual disk needs an administrator";
        if (made != ERROR_SUCCESS) {
            return L"diskpart could not make the virtual disk (error " + Number(made) + L", results\\small-disk.log)";
        }
        // Fill it, leaving about 16 KiB: room for the folders of a run, not for a package.
        std::wstring filler = std::wstring(SMALL_DISK_FOLDER) + L"\\filler.bin";
        Handle file(CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        static char block[4096];
        DWORD written = 0;
        ULARGE_INTEGER available = {}, total = {}, free = {};
        while (file.Get() && GetDiskFreeSpaceExW(SMALL_DISK_FOLDER, &available, &total, &free) &&
               available.QuadPart > 16 * 1024 && WriteFile(file.Get(), block, sizeof(block), &written, nullptr) &&
               written == sizeof(block)) {
        }
        return std::wstring();
    }

private:
    void Remove() {
        if (attached_) {
            Diskpart(results_, L"select vdisk file=\"" + file_ + L"\"\ndetach vdisk\n");
            DeleteFileW(file_.c_str());
        }
        if (madeFolder_) RemoveDirectoryW(SMALL_DISK_FOLDER);
        attached_ = madeFolder_ = false;
    }

    std::wstring results_;
    std::wstring file_;
    bool madeFolder_ = false;
    bool attached_ = false;
};

// ---- The run ----

struct Options {
    bool list = false;
    std::wstring only;
    int jobs = 1;
    std::wstring results;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::wstring argument = argv[i];
        if (argument == L"--list") {
            options.list = true;
        } else if (argument == L"--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else if (argument == L"-j" && i + 1 < argc) {
            options.jobs = _wtoi(argv[++i]);
        } else if (argument.size() > 2 && argument.compare(0, 2, L"-j") == 0) {
            options.jobs = _wtoi(argument.c_str() + 2);
        } else if (argument == L"--results" && i + 1 < argc) {
            options.results = argv[++i];
        } else {
            return false;
        }
    }
    if (options.jobs < 1) return false;
    if (options.jobs > MOST_AT_ONCE) options.jobs = MOST_AT_ONCE;
    return true;
}

bool SharesALock(const Program& a, const Program& b) {
    for (const std::wstring& lock : a.locks) {
        for (const std::wstring& other : b.locks) {
            if (lock == other) return true;
        }
    }
    return false;
}

bool MayStart(const std::vector<Program>& programs, const std::vector<Running>& running, const Program& program) {
    if (program.alone && !running.empty()) return false;
    for (const Running& other : running) {
        if (programs[other.index].alone || SharesALock(programs[other.index], program)) return false;
    }
    return true;
}

std::string JUnit(const std::vector<Result>& results, size_t failed, size_t skipped) {
    size_t tests = 0;
    for (const Result& result : results) tests += result.suites.empty() ? 0 : (result.tests ? result.tests : 1);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"carrier-kit\" tests=\"" +
                      std::to_string(tests) + "\" failures=\"" + std::to_string(failed) + "\" skipped=\"" +
                      std::to_string(skipped) + "\" errors=\"0\">\n";
    for (const Result& result : results) xml += result.suites;
    return xml + "</testsuites>\n";
}

int Run(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Print(L"usage: carrier-kit-run [--list] [--only <program>] [-j <count>] [--results <folder>]\n");
        return KIT_UNUSABLE;
    }
    std::wstring kit = OwnFolder();
    std::vector<Program> programs;
    if (kit.empty() || !ReadKitList(kit + L"\\carrier-kit.txt", programs)) {
        Print(L"carrier-kit-run: carrier-kit.txt beside it cannot be read\n");
        return KIT_UNUSABLE;
    }
    if (!options.only.empty()) {
        std::vector<Program> chosen;
        for (const Program& program : programs) {
            if (program.name == options.only) chosen.push_back(program);
        }
        if (chosen.empty()) {
            Print(L"carrier-kit-run: the kit has no program " + options.only + L" (--list names them)\n");
            return KIT_UNUSABLE;
        }
        programs = chosen;
    }
    if (options.list) {
        for (const Program& program : programs) {
            Print(program.name + (program.skip.empty() ? L"" : L"  (skipped: " + program.skip + L")") + L"\n");
        }
        return 0;
    }
    std::wstring results = options.results.empty() ? kit + L"\\results" : options.results;
    CreateDirectoryW(results.c_str(), nullptr);
    if (GetFileAttributesW(results.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Print(L"carrier-kit-run: the results folder " + results + L" cannot be made\n");
        return KIT_UNUSABLE;
    }
    SmallDisk disk(results);
    std::wstring noDisk = disk.Make();
    Print(L"carrier kit: " + Number(programs.size()) + L" programs, " + Number(options.jobs) + L" at once" +
          (UnderWine() ? L", under Wine" : L"") + L"; small disk: " +
          (noDisk.empty() ? std::wstring(SMALL_DISK_FOLDER) : L"none made (" + noDisk + L")") + L"\n");

    std::vector<Result> outcomes(programs.size());
    std::vector<bool> done(programs.size(), false);
    std::vector<Running> running;
    size_t passed = 0, failed = 0, skipped = 0;
    auto count = [&](const Result& result) {
        if (result.outcome == Outcome::Passed) ++passed;
        else if (result.outcome == Outcome::Failed) ++failed;
        else ++skipped;
    };
    for (size_t i = 0; i < programs.size(); ++i) {
        if (programs[i].skip.empty()) continue;
        outcomes[i].outcome = Outcome::Skipped;
        outcomes[i].why = programs[i].skip;
        outcomes[i].suites = OneCase(Narrow(programs[i].name),
                                     "<skipped message=\"" + Escaped(Narrow(programs[i].skip)) + "\"/>", 0, 1);
        done[i] = true;
        count(outcomes[i]);
        PrintLine(programs[i], outcomes[i]);
    }
    for (;;) {
        for (size_t i = 0; i < programs.size() && static_cast<int>(running.size()) < options.jobs; ++i) {
            if (done[i] || !MayStart(programs, running, programs[i])) continue;
            done[i] = true;
            Running started;
            started.index = i;
            DWORD error = 0;
            if (!Start(kit, results, programs[i], started, error)) {
                outcomes[i].why = L"could not be started (error " + Number(error) + L")";
                outcomes[i].suites = OneCase(Narrow(programs[i].name),
                                             "<failure message=\"" + Escaped(Narrow(outcomes[i].why)) + "\"/>", 1, 0);
                count(outcomes[i]);
                PrintLine(programs[i], outcomes[i]);
                continue;
            }
            running.push_back(started);
            if (programs[i].alone) break;
        }
        if (running.empty()) break;
        HANDLE handles[MOST_AT_ONCE];
        for (size_t i = 0; i < running.size(); ++i) handles[i] = running[i].process;
        DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(running.size()), handles, FALSE, 1000);
        DWORD now = GetTickCount();
        for (size_t i = 0; i < running.size();) {
            Running& one = running[i];
            const Program& program = programs[one.index];
            bool ended = (woke >= WAIT_OBJECT_0 && woke - WAIT_OBJECT_0 == i) ||
                         WaitForSingleObject(one.process, 0) == WAIT_OBJECT_0;
            bool late = !ended && now - one.started > program.timeoutSeconds * 1000;
            if (!ended && !late) {
                ++i;
                continue;
            }
            if (late) Stop(one);
            // What the program started ends with it.
            if (one.job) TerminateJobObject(one.job, 0);
            DWORD code = 0;
            GetExitCodeProcess(one.process, &code);
            Result& result = outcomes[one.index];
            result.elapsedMs = now - one.started;
            Judge(program, results, code, late, result);
            count(result);
            PrintLine(program, result);
            CloseHandle(one.process);
            if (one.job) CloseHandle(one.job);
            running.erase(running.begin() + static_cast<long>(i));
            woke = WAIT_TIMEOUT;
        }
    }
    std::wstring junit = results + L"\\carrier-kit.junit.xml";
    bool written = WriteFileBytes(junit, JUnit(outcomes, failed, skipped));
    Print(L"\n" + Number(passed) + L" passed, " + Number(failed) + L" failed, " + Number(skipped) + L" skipped\n");
    Print(written ? L"JUnit results: " + junit + L"\n" : L"carrier-kit-run: " + junit + L" could not be written\n");
    return failed == 0 && written ? 0 : KIT_FAILED;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // A program that fails to load a library, or crashes, ends without a box waiting for nobody.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    return Run(argc, argv);
}

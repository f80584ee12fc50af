// carrier-kit-run: runs the test programs of the kit it lies in, as carrier-kit.txt beside it
// lists them (written from the build's own test definitions), each with its time limit, and
// collects their GoogleTest results into one JUnit file. Prints one line per program and a
// closing line "N passed, N failed, N skipped"; ends with 0 only when no program failed, 1
// when one did (or a program required to run did not, or the small disk required is not
// there), 2 when it cannot run at all. Options: Options.cpp.
//
// A console program of its own that imports KERNEL32 and msvcrt only, so that it runs on
// every Windows from XP on and under Wine alike, with nothing installed.
#include <windows.h>

#include <string>
#include <vector>

#include "1-platform/SystemLibrary.h"
#include "Files.h"
#include "Journal.h"
#include "JUnit.h"
#include "KitList.h"
#include "Options.h"
#include "Output.h"
#include "Process.h"
#include "SmallDisk.h"
#include "Verdict.h"
#include "WineCheck.h"

using namespace kit;

// The C++ runtime's thread library (winpthread, linked in statically) imports GetTickCount64,
// which Windows has only from Vista on: XP would refuse to start the runner. Its import slot
// is defined here instead, pointing at a routine that takes the system's own where there is one.
extern "C" {
ULONGLONG WINAPI RunnerTickCount64() {
    typedef ULONGLONG(WINAPI * TickCount64)();
    static TickCount64 own = nullptr;
    static bool looked = LookupRoutine(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64", own);
    (void)looked;
    return own ? own() : GetTickCount();
}
void* runnerTickCount64Slot __asm__("__imp__GetTickCount64@0") = reinterpret_cast<void*>(&RunnerTickCount64);
}

namespace {

const int KIT_FAILED = 1;
const int KIT_UNUSABLE = 2;
// Most processes one wait can watch, with the event of an interruption beside them.
const int MOST_AT_ONCE = MAXIMUM_WAIT_OBJECTS - 1;
// The exit code of a program ended because its time passed, or because the run was stopped.
const DWORD ENDED_LATE = ERROR_TIMEOUT;
const DWORD ENDED_STOPPED = ERROR_CANCELLED;

// Set when the console asks the run to stop (Ctrl+C, Ctrl+Break, the window closed, a log-off
// or shut-down). The system ends the process once the handler of the last three returns: that
// handler waits on `undone`, so that nothing is left changed by then.
HANDLE interrupted = nullptr;
HANDLE undone = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
    SetEvent(interrupted);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) WaitForSingleObject(undone, 60000);
    return TRUE;
}

std::wstring ChangedText(const std::vector<std::wstring>& told) {
    std::wstring text;
    for (const std::wstring& line : told) text += L"        " + line + L"\n";
    return text;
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

// The index of the program named so (or one of its twins), or programs.size().
size_t Find(const std::vector<Program>& programs, const std::wstring& name) {
    size_t i = 0;
    while (i < programs.size() && !programs[i].IsNamed(name)) ++i;
    return i;
}

struct Tally {
    size_t passed = 0, failed = 0, skipped = 0;
    void Add(const Result& result) {
        if (result.outcome == Outcome::Passed) ++passed;
        else if (result.outcome == Outcome::Failed) ++failed;
        else ++skipped;
    }
};

int Run(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, MOST_AT_ONCE, options)) {
        Print(USAGE);
        return KIT_UNUSABLE;
    }
    std::wstring kit = OwnFolder();
    std::vector<Program> programs;
    if (kit.empty() || !ReadKitList(kit + L"\\carrier-kit.txt", programs)) {
        Print(L"carrier-kit-run: carrier-kit.txt beside it cannot be read\n");
        return KIT_UNUSABLE;
    }
    std::vector<bool> chosen(programs.size(), options.only.empty());
    for (const std::wstring& name : options.only) {
        size_t i = Find(programs, name);
        if (i == programs.size()) {
            Print(L"carrier-kit-run: the kit has no program " + name + L" (--list names them)\n");
            return KIT_UNUSABLE;
        }
        chosen[i] = true;
    }
    for (const std::wstring& name : options.requireRun) {
        if (Find(programs, name) == programs.size()) {
            Print(L"carrier-kit-run: --require-run names no program of the kit: " + name + L"\n");
            return KIT_UNUSABLE;
        }
    }
    if (options.list) {
        for (size_t i = 0; i < programs.size(); ++i) {
            if (!chosen[i]) continue;
            const Program& program = programs[i];
            Print(program.name + (program.skip.empty() ? L"" : L"  (skipped: " + program.skip + L")") + L"\n");
        }
        return 0;
    }
    std::wstring shown = options.results.empty() ? L"results" : options.results;
    std::wstring results = options.results.empty() ? kit + L"\\results" : options.results;
    CreateDirectoryW(results.c_str(), nullptr);
    if (GetFileAttributesW(results.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Print(L"carrier-kit-run: the results folder " + results + L" cannot be made\n");
        return KIT_UNUSABLE;
    }
    std::wstring junit = results + L"\\carrier-kit.junit.xml";
    DeleteFileW(junit.c_str());

    Journal journal;
    std::vector<std::wstring> told;
    bool journaled = journal.Open(told);
    if (!told.empty()) Print(L"carrier-kit-run: an earlier run left changes to the machine:\n" + ChangedText(told));
    if (!journaled) Print(L"carrier-kit-run: no journal of changes can be kept; a program that dies may leave some\n");
    SmallDisk disk(results, journal);
    std::wstring noDisk = disk.Make();
    size_t count = 0;
    for (bool one : chosen) count += one ? 1 : 0;
    Print(L"carrier kit: " + Number(count) + L" programs, " + Number(options.jobs) + L" at once" +
          (testsupport::UnderWine() ? L", under Wine" : L"") + L"; small disk: " +
          (noDisk.empty() ? std::wstring(SMALL_DISK_FOLDER) : L"none made (" + noDisk + L")") + L"\n");
    if (options.requireSmallDisk && !noDisk.empty()) {
        Print(L"carrier-kit-run: --require-small-disk: there is no small disk, so its cases would skip\n");
        return KIT_FAILED;
    }

    std::vector<Result> outcomes(programs.size());
    std::vector<bool> started(programs.size(), false);
    std::vector<bool> ended(programs.size(), false);
    std::vector<Running> running;
    Tally tally;
    auto end = [&](size_t i) {
        ended[i] = true;
        tally.Add(outcomes[i]);
        PrintLine(programs[i], outcomes[i], shown);
        WriteJUnit(junit, outcomes, ended);
    };
    for (size_t i = 0; i < programs.size(); ++i) {
        if (!chosen[i] || programs[i].skip.empty() || options.withWineSettings) continue;
        started[i] = true;
        NotRun(programs[i], Outcome::Skipped, programs[i].skip, outcomes[i]);
        end(i);
    }
    bool stopped = false;
    for (;;) {
        for (size_t i = 0; !stopped && i < programs.size() && static_cast<int>(running.size()) < options.jobs; ++i) {
            if (!chosen[i] || started[i] || !MayStart(programs, running, programs[i])) continue;
            started[i] = true;
            Running one;
            one.index = i;
            DWORD error = 0;
            if (!Start(kit, results, journal.Path(), programs[i], one, error)) {
                NotRun(programs[i], Outcome::Failed, L"could not be started (error " + Number(error) + L")",
                       outcomes[i]);
                end(i);
                continue;
            }
            running.push_back(one);
            if (programs[i].alone) break;
        }
        if (running.empty()) break;
        HANDLE handles[MAXIMUM_WAIT_OBJECTS];
        for (size_t i = 0; i < running.size(); ++i) handles[i] = running[i].process;
        handles[running.size()] = interrupted;
        DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(running.size() + 1), handles, FALSE, 1000);
        stopped = stopped || WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0;
        DWORD now = GetTickCount();
        for (size_t i = 0; i < running.size();) {
            Running& one = running[i];
            const Program& program = programs[one.index];
            bool done = (woke >= WAIT_OBJECT_0 && woke - WAIT_OBJECT_0 == i) ||
                        WaitForSingleObject(one.process, 0) == WAIT_OBJECT_0;
            bool late = !done && now - one.started > program.timeoutSeconds * 1000;
            if (!done && !late && !stopped) {
                ++i;
                continue;
            }
            Ending ending;
            ending.timedOut = late;
            if (done) ending.leftRunning = LeftRunning(one);
            // What the program started ends with it.
            Stop(one, done ? 0 : late ? ENDED_LATE : ENDED_STOPPED);
            GetExitCodeProcess(one.process, &ending.exitCode);
            told.clear();
            journal.UndoLeftBy(one.processId, told);
            Result& result = outcomes[one.index];
            result.elapsedMs = now - one.started;
            if (!done && !late) {
                NotRun(program, Outcome::Failed, L"stopped: the run was interrupted", result);
            } else {
                Judge(program, results, ending, result);
                if (!told.empty() && result.outcome != Outcome::Failed) {
                    NotRun(program, Outcome::Failed, L"left changes to the machine that it did not undo", result);
                }
            }
            end(one.index);
            if (!told.empty()) Print(ChangedText(told));
            Close(one);
            running.erase(running.begin() + static_cast<long>(i));
            woke = WAIT_TIMEOUT;
        }
    }
    // A program required to run fails the run when its tests all skipped or it did not run.
    for (const std::wstring& name : options.requireRun) {
        size_t i = Find(programs, name);
        Result& result = outcomes[i];
        if (ended[i] && result.outcome != Outcome::Skipped) continue;
        if (ended[i]) --tally.skipped;
        std::wstring why =
            ended[i] ? L"required to run, but skipped: " + result.why : std::wstring(L"required to run, but not run");
        NotRun(programs[i], Outcome::Failed, why, result);
        end(i);
    }
    disk.Remove();
    journal.Close();
    bool written = WriteJUnit(junit, outcomes, ended);
    Print(L"\n" + Number(tally.passed) + L" passed, " + Number(tally.failed) + L" failed, " + Number(tally.skipped) +
          L" skipped" + (stopped ? L" (the run was interrupted)" : L"") + L"\n");
    Print(written ? L"JUnit results: " + junit + L"\n" : L"carrier-kit-run: " + junit + L" could not be written\n");
    return tally.failed == 0 && !stopped && written ? 0 : KIT_FAILED;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // A program that fails to load a library, or crashes, ends without a box waiting for nobody.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    undone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    int code = Run(argc, argv);
    SetEvent(undone);
    return code;
}

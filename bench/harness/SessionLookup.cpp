// Section 6, last rows: the session-user lookup with idle processes added.
#include "Harness.h"

#include <tlhelp32.h>

namespace bench {

namespace {

int CountProcesses() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) ++count;
    CloseHandle(snapshot);
    return count;
}

}  // namespace

void PrintSessionLookup() {
    Case probe = Case::Program(L"bench_session_lookup.exe");
    if (probe.missing) {
        Row({"session-user lookup", "n/a (not built yet)"});
        return;
    }
    std::vector<std::string> header = {""}, times = {"session-user lookup"};
    bool notFound = false;
    for (int extra : {0, 20, 100}) {
        Progress(("session-user lookup, " + std::to_string(extra) + " idle processes").c_str());
        std::vector<HANDLE> idle;
        for (int i = 0; i < extra; ++i) {
            HANDLE process = Start(g_folder + L"bench_idle.exe", L"");
            if (process) idle.push_back(process);
        }
        Sleep(extra ? 2000 : 0);
        int processes = CountProcesses();
        Case lookup = probe;
        lookup.kind = Case::Reported;
        RunRounds({&lookup});
        notFound = notFound || lookup.notFound;
        for (HANDLE process : idle) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
        header.push_back("+" + std::to_string(extra) + " (" + std::to_string(processes) + " in all)");
        times.push_back(Ms(lookup.Value()));
    }
    Row(header);
    Row(times);
    Note("FindSessionUserSid timed inside a fresh process (its answer is cached for a run),");
    Note("with the processes Wine runs plus 0, 20 and 100 idle ones started by the harness.");
    if (notFound) Note("the lookup found no session user in some runs.");
}

}  // namespace bench

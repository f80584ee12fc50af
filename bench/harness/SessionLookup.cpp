// Section 6, last rows: the session-user lookup with idle processes added.
#include "Harness.h"

#include <tlhelp32.h>

namespace bench {

namespace {

const int EXTRA_PROCESSES[] = {0, 100, 300};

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
        Row({"session-user lookup", "n/a (bench_session_lookup.exe not built)"});
        Note("target: the process walk with +300 at most 3.5 times that with +100: n/a");
        return;
    }
    probe.kind = Case::Reported;
    std::vector<std::string> header = {""}, lookups = {"session-user lookup"},
                             walks = {"  its process walk (fallback)"};
    std::vector<double> walkTimes;
    bool notFound = false;
    for (int extra : EXTRA_PROCESSES) {
        Progress(("session-user lookup, " + std::to_string(extra) + " idle processes").c_str());
        std::vector<HANDLE> idle;
        for (int i = 0; i < extra; ++i) {
            HANDLE process = Start(g_folder + L"bench_idle.exe", L"");
            if (process) idle.push_back(process);
        }
        // Time for the new processes to finish starting, so that their start weighs on no run.
        Sleep(extra ? 2000 + 10 * extra : 0);
        int processes = CountProcesses();
        Case lookup = probe;
        Case walk = probe;
        walk.parameters = L"walk";
        RunRounds({&lookup, &walk}, "session-user lookup, +" + std::to_string(extra));
        notFound = notFound || lookup.notFound || walk.notFound;
        for (HANDLE process : idle) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
        header.push_back("+" + std::to_string(extra) + " (" + std::to_string(processes) + " in all)");
        lookups.push_back(Ms(lookup.Value()));
        walks.push_back(Ms(walk.Value()));
        walkTimes.push_back(walk.Value());
    }
    Row(header);
    Row(lookups);
    Row(walks);
    Note("FindSessionUserSid timed inside a fresh process (its answer is cached for a run),");
    Note("with the processes Wine runs plus 0, 100 and 300 idle ones started by the harness.");
    Note("Its process walk: the same with the session's domain unknown, so that the account");
    Note("lookup fails and the process list is walked, as where the session's account cannot");
    Note("be looked up.");
    if (notFound) Note("the lookup found no session user in some runs.");
    double hundred = walkTimes[1], threeHundred = walkTimes[2];
    bool usable = hundred > 0 && threeHundred > 0;
    Note(std::string("target: the process walk with +300 at most 3.5 times that with +100: ") +
         (usable ? Met(threeHundred <= 3.5 * hundred) : "n/a") +
         (usable ? " (" + Times(threeHundred / hundred) + ")" : ""));
}

}  // namespace bench

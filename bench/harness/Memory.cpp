// Section 4: the memory of a bootstrapper run at 1 and 256 MiB, against the NSIS peer's.
#include "Harness.h"

#include <psapi.h>

#include <algorithm>
#include <cmath>

namespace bench {

namespace {

const int MEMORY_ROUNDS = 5;  // sampled runs of each memory case

// Memory of one run, sampled while it runs: Wine answers only for a live process, Windows
// also for a finished one, which is read last.
struct Memory {
    double peakWorkingSet = -1;  // PeakWorkingSetSize, KiB
    double peakPrivate = -1;     // PeakPagefileUsage, KiB
};

void TakeLarger(HANDLE process, SIZE_T (&largest)[2]) {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters))) return;
    largest[0] = std::max(largest[0], counters.PeakWorkingSetSize);
    largest[1] = std::max(largest[1], counters.PeakPagefileUsage);
}

Memory MeasureMemory(const Case& item) {
    Memory result;
    if (item.missing) return result;
    std::vector<double> fields[2];
    for (int round = 0; round < MEMORY_ROUNDS; ++round) {
        HANDLE process = Start(item.program, item.parameters);
        if (!process) return result;
        SIZE_T largest[2] = {};
        do TakeLarger(process, largest);
        while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT);
        TakeLarger(process, largest);
        CloseHandle(process);
        EmptyFolder(g_temp);
        for (int i = 0; i < 2; ++i) fields[i].push_back(largest[i] / 1024.0);
    }
    result.peakWorkingSet = Median(fields[0]);
    result.peakPrivate = Median(fields[1]);
    return result;
}

}  // namespace

void PrintMemory() {
    Heading("4. Memory: KiB, sampled while the bootstrapper runs (median of " + std::to_string(MEMORY_ROUNDS) +
            " runs)");
    Progress("memory");
    Row({"", "carrier 1 MiB", "carrier 256 MiB", "NSIS 1 MiB", "NSIS 256 MiB"});
    Memory m[4] = {MeasureMemory(Case::Program(L"bw_bench_1m.exe")), MeasureMemory(Case::Program(L"bw_bench_256m.exe")),
                   MeasureMemory(Case::Program(L"nsis_bench_1m.exe")),
                   MeasureMemory(Case::Program(L"nsis_bench_256m.exe"))};
    Row({"peak working set", Kib(m[0].peakWorkingSet), Kib(m[1].peakWorkingSet), Kib(m[2].peakWorkingSet),
         Kib(m[3].peakWorkingSet)});
    Row({"peak private bytes", Kib(m[0].peakPrivate), Kib(m[1].peakPrivate), Kib(m[2].peakPrivate),
         Kib(m[3].peakPrivate)});
    Note("GetProcessMemoryInfo with PROCESS_MEMORY_COUNTERS_EX, polled until the process ends (Wine");
    Note("answers zeros for a finished process), largest sample. peak working set: PeakWorkingSetSize,");
    Note("under Wine the Unix process's peak resident size (VmHWM, Wine's own libraries included).");
    Note("peak private bytes: PeakPagefileUsage, on Windows the peak commit charge; under Wine the");
    Note("anonymous (private) resident memory at the moment of the query, no peak kept, hence the");
    Note("polling. PrivateUsage stays 0 under Wine and is not shown.");
    double small = m[0].peakPrivate, large = m[1].peakPrivate;
    bool met = small > 0 && large > 0 && large <= small * 1.10 && large >= small * 0.90;
    Note(std::string("target: peak private bytes within 10% for 1 MiB and 256 MiB: ") + Met(met) +
         (small > 0 && large > 0 ? " (" + Signed((large / small - 1) * 100) + "%)" : ""));
    double smallSet = m[0].peakWorkingSet, largeSet = m[1].peakWorkingSet;
    bool flat = smallSet > 0 && largeSet > 0 && std::abs(largeSet - smallSet) <= 16 * 1024;
    Note(std::string("target: peak working set within 16 MiB for 1 MiB and 256 MiB: ") + Met(flat) +
         (smallSet > 0 && largeSet > 0 ? " (" + Signed((largeSet - smallSet) / 1024) + " MiB)" : ""));
}

}  // namespace bench

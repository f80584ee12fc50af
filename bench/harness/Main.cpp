// The benchmark harness. Started once under Wine, it runs every interleaved round itself, so
// that Wine's own start-up weighs the same on every side, and prints the table. Timings are
// medians over rounds in which every case of a group runs once, in an order shuffled from
// round to round. Usage: bench_harness <bw_bench_stub.exe> [--store-requests | --store-pinned];
// the other programs lie beside it. With an option it runs one of the store passes alone.
#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <algorithm>

#include "Harness.h"

using namespace bench;

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 ||
        (argc > 2 && wcscmp(argv[2], L"--store-requests") != 0 && wcscmp(argv[2], L"--store-pinned") != 0)) {
        fprintf(stderr, "usage: bench_harness <bw_bench_stub.exe> [--store-requests | --store-pinned]\n");
        return 2;
    }
    if (const char* rounds = getenv("CARRIER_BENCH_ROUNDS")) g_rounds = std::max(1, atoi(rounds));
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    g_folder = path;
    g_folder.resize(g_folder.rfind(L'\\') + 1);
    if (!GetTempPathW(MAX_PATH, path)) return 2;
    g_temp = std::wstring(path) + L"carrier-bench\\";
    CreateDirectoryW(g_temp.c_str(), nullptr);
    EmptyFolder(g_temp);
    // The runs unpack into a folder of their own that is emptied after each.
    SetEnvironmentVariableW(L"TMP", g_temp.c_str());
    SetEnvironmentVariableW(L"TEMP", g_temp.c_str());
    CoInitialize(nullptr);
    SeedStore(0);
    Registration(false);

    g_stub = argv[1];
    if (argc > 2) {
        int code = wcscmp(argv[2], L"--store-requests") == 0 ? CountStoreRequests() : TimeStorePinned();
        CoUninitialize();
        RemoveDirectoryW(g_temp.c_str());
        return code;
    }
    PrintSize();
    PrintLaunch();
    PrintExtraction();
    PrintMemory();
    printf("\n5. Peer: the NSIS peer's figures stand beside carrier's in sections 1 to 4.\n");
    PrintFollowUp();
    PrintSessionLookup();
    if (!FailedRuns().empty()) {
        printf("\nruns that failed (left out of the medians; a case with no good run shows n/a):\n");
        for (const std::string& failed : FailedRuns()) Note(failed);
    }
    if (!ShortenedGroups().empty()) {
        printf("\ngroups that ran fewer rounds (more would have taken too long):\n");
        for (const std::string& shortened : ShortenedGroups()) Note(shortened);
    }
    printf("\nharness run: %.0f s\n", ElapsedMs() / 1000);

    CoUninitialize();
    RemoveDirectoryW(g_temp.c_str());
    return 0;
}

// Section 6, first rows: the follow-up tasks with a store of 10 and of 1,000 entries, and the
// store and product registration they work on.
#include "Harness.h"

#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>

#include "Profile.h"

namespace bench {

namespace {

// The follow-up tasks' cost with a store of 1,000 entries before their store was located once
// per task; the target is a tenth of it.
const double FOLLOW_UP_BEFORE_MS = 2089;

const wchar_t* const STORE_PATH = profile::USER_ENTRIES_PATH;

void SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

// The product's machine-wide registration, so that the registration task reaches the store.
bool Registration(bool present) {
    wchar_t path[512];
    if (_snwprintf(path, 511, profile::PRODUCT_ENTRY_TASK.registrationKeyFormat, profile::VENDOR_MACHINE_KEY,
                   BENCH_PRODUCT_TEXT) < 0)
        return false;
    path[511] = L'\0';
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
    if (!present) return true;
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)) return false;
    SetText(key, profile::PRODUCT_ENTRY_TASK.identityValue, BENCH_PRODUCT_TEXT L" Workspace");
    SetText(key, profile::PRODUCT_ENTRY_TASK.locationValue, L"C:\\Program Files\\" BENCH_PRODUCT_TEXT);
    RegCloseKey(key);
    return true;
}

// Replaces the store with one of `entries` entries, named by GUID texts; 0 removes it.
bool SeedStore(int entries) {
    RegDeleteTreeW(HKEY_CURRENT_USER, STORE_PATH);
    if (entries == 0) return true;
    HKEY store;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, STORE_PATH, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &store, nullptr))
        return false;
    bool all = true;
    for (int i = 0; i < entries && all; ++i) {
        GUID guid;
        wchar_t name[64];
        HKEY entry;
        all = CoCreateGuid(&guid) >= 0 && StringFromGUID2(guid, name, 64) > 0 &&
              RegCreateKeyExW(store, name, 0, nullptr, 0, KEY_WRITE, nullptr, &entry, nullptr) == ERROR_SUCCESS;
        if (!all) break;
        SetText(entry, profile::ENTRY_IDENTITY_VALUE, L"Bench Workspace " + std::to_wstring(i));
        SetText(entry, profile::ENTRY_LOCATION_VALUE, L"C:\\Bench\\Workspace" + std::to_wstring(i));
        SetText(entry, L"Notes", L"seeded by the benchmark");
        RegCloseKey(entry);
    }
    RegCloseKey(store);
    return all;
}

namespace {

const int STORE_SIZES[] = {10, 1000};
// The pinned time of a store of 1,000 that the tasks should stay within, and the registry
// requests each task should make per entry (list, open, read the identity, close).
const double PINNED_LIMIT_MS = FOLLOW_UP_BEFORE_MS / 10;
const double REQUESTS_LIMIT = 4;

// The follow-up tasks' time with each store size: the bootstrapper whose installer ends with
// 0 minus the same whose installer ends with 1 (no tasks), round by round.
void TimeFollowUp(const char* group, Spread (&times)[2]) {
    for (int size = 0; size < 2; ++size) {
        int entries = STORE_SIZES[size];
        std::string name = std::string(group) + ", store of " + std::to_string(entries);
        Progress(name.c_str());
        times[size] = Spread();
        if (!SeedStore(entries)) continue;
        Case success = Case::Program(L"bw_bench_noop.exe", L"0", 0);
        Case failure = Case::Program(L"bw_bench_noop.exe", L"1", 1);
        RunRounds({&success, &failure}, name);
        times[size] = RoundDifferences(success, failure);
    }
    SeedStore(0);
}

// The file of the store passes' figures (CARRIER_BENCH_STORE), which bench/run runs before
// the table: "pinned <entries> <median> <low> <high> <rounds>", "requests <task> <per entry>
// <detail>", "cpu <number>".
const char* StoreFile() {
    const char* path = getenv("CARRIER_BENCH_STORE");
    return path && *path ? path : nullptr;
}

struct StoreFigures {
    Spread pinned[2];
    std::string cpu;
    std::vector<std::pair<std::string, double>> requests;  // task, requests per entry
    std::vector<std::string> details;
};

StoreFigures ReadStoreFigures() {
    StoreFigures figures;
    FILE* file = StoreFile() ? fopen(StoreFile(), "r") : nullptr;
    if (!file) return figures;
    char line[512];
    while (fgets(line, sizeof(line), file)) {
        char kind[32] = {}, what[64] = {};
        double perEntry = 0;
        int entries = 0, used = 0;
        Spread pinned;
        if (sscanf(line, "%31s", kind) != 1) continue;
        if (sscanf(line, "pinned %d %lf %lf %lf %d", &entries, &pinned.median, &pinned.low, &pinned.high,
                   &pinned.rounds) == 5) {
            for (int size = 0; size < 2; ++size) {
                if (entries == STORE_SIZES[size]) figures.pinned[size] = pinned;
            }
        } else if (strcmp(kind, "requests") == 0 && sscanf(line, "%*s %63s %lf %n", what, &perEntry, &used) == 2) {
            figures.requests.emplace_back(what, perEntry);
            std::string detail = line + used;
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
            figures.details.push_back(std::string(what) + ": " + detail);
        } else if (strcmp(kind, "cpu") == 0 && sscanf(line, "%*s %63s", what) == 1) {
            figures.cpu = what;
        }
    }
    fclose(file);
    return figures;
}

}  // namespace

int CountStoreRequests() {
    // Wine's server prints every request once a process that asks for its trace has joined:
    // each run below asks, and the harness names the runs' processes so that the reader of
    // the trace counts theirs alone.
    wchar_t previous[256] = {};
    bool hadPrevious = GetEnvironmentVariableW(L"WINEDEBUG", previous, 256) > 0;
    int good = 0;
    for (bool registered : {false, true}) {
        for (int entries : STORE_SIZES) {
            if (!SeedStore(entries) || !Registration(registered)) continue;
            SetEnvironmentVariableW(L"WINEDEBUG", L"+server");
            HANDLE process = Start(g_folder + L"bw_bench_noop.exe", L"0");
            SetEnvironmentVariableW(L"WINEDEBUG", hadPrevious ? previous : nullptr);
            if (!process) continue;
            WaitForSingleObject(process, INFINITE);
            DWORD code = 1;
            GetExitCodeProcess(process, &code);
            if (code == 0) {
                printf("run %d %d %lu\n", registered ? 1 : 0, entries, GetProcessId(process));
                ++good;
            }
            CloseHandle(process);
            EmptyFolder(g_temp);
        }
    }
    fflush(stdout);
    SeedStore(0);
    Registration(false);
    return good == 4 ? 0 : 1;
}

int TimeStorePinned() {
    Registration(true);
    Spread times[2];
    TimeFollowUp("follow-up tasks, pinned", times);
    Registration(false);
    FILE* file = StoreFile() ? fopen(StoreFile(), "a") : nullptr;
    if (!file) return 1;
    for (int size = 0; size < 2; ++size) {
        if (!times[size].Usable()) continue;
        fprintf(file, "pinned %d %.3f %.3f %.3f %d\n", STORE_SIZES[size], times[size].median, times[size].low,
                times[size].high, times[size].rounds);
    }
    fclose(file);
    return 0;
}

void PrintFollowUp() {
    Heading("6. Follow-up tasks and session-user lookup, ms (medians)");
    bool registered = Registration(true);
    Spread unpinned[2];
    TimeFollowUp("follow-up tasks", unpinned);
    Registration(false);
    StoreFigures store = ReadStoreFigures();
    auto range = [](const Spread& s) { return s.Usable() ? Signed(s.low) + " to " + Signed(s.high) : "n/a"; };
    auto median = [](const Spread& s) { return s.Usable() ? Signed(s.median) : "n/a"; };
    Row({"follow-up tasks (exit 0 - exit 1)", "store of 10", "store of 1000"});
    Row({"  unpinned", median(unpinned[0]), median(unpinned[1])});
    Row({"  unpinned, spread", range(unpinned[0]), range(unpinned[1])});
    std::string cpu = store.cpu.empty() ? "" : " (CPU " + store.cpu + ")";
    Row({"  pinned to one CPU" + cpu, median(store.pinned[0]), median(store.pinned[1])});
    Row({"  pinned, spread", range(store.pinned[0]), range(store.pinned[1])});
    std::vector<std::string> cells = {"registry requests per entry"};
    double most = -1;
    for (const auto& task : store.requests) {
        cells.push_back(task.first + " " + Format("%.2f", task.second));
        most = std::max(most, task.second);
    }
    if (store.requests.empty()) cells.push_back("n/a");
    Row(cells);
    Note(std::string("Store HKCU\\") + std::string(STORE_PATH, STORE_PATH + wcslen(STORE_PATH)) +
         ", entries named by GUID texts with three text values;");
    Note(registered ? "the product registered in HKLM, so the registration task searches the store."
                    : "the product could not be registered in HKLM.");
    Note("Each figure: the median of the rounds' differences, spread their 25th to 75th percentile.");
    Note("Pinned: a pass of its own before the table, with the harness, Wine's server and every");
    Note("program they start on one CPU (taskset), so that each request to the server is a switch");
    Note("on that CPU rather than a wake-up across CPUs.");
    Note("Requests: a pass of its own before the table, with Wine's server trace, counting the");
    Note("registry requests of the bootstrapper's process (key opens, creations, listings, reads,");
    Note("writes, and the closing of key handles) with stores of 10 and of 1000 entries, with and");
    Note("without the product registered: per entry, the difference over the 990 more entries.");
    for (const std::string& detail : store.details) Note("  " + detail);
    if (!StoreFile()) Note("The store passes did not run (bench/run runs them): no pinned or request figures.");
    Note("target: store of 1000 at most " + Format("%.0f", PINNED_LIMIT_MS) + " ms pinned (a tenth of " +
         Format("%.0f", FOLLOW_UP_BEFORE_MS) + " ms): " + AtMost(store.pinned[1], PINNED_LIMIT_MS));
    Note("target: at most " + Format("%.0f", REQUESTS_LIMIT) +
         " registry requests per entry per task: " + (most >= 0 ? Met(most <= REQUESTS_LIMIT + 0.005) : "n/a"));
}

}  // namespace bench

// The benchmark harness. Started once under Wine, it runs every interleaved round itself, so
// that Wine's own start-up weighs the same on every side, and prints the table. Timings are
// medians over rounds in which every case of a group runs once, in an order rotated from
// round to round. Usage: bench_harness <carrier_stub.exe>; the other programs lie beside it.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Profile.h"

namespace {

int g_rounds = 21;            // timed rounds of each group
const int MEMORY_ROUNDS = 5;  // sampled runs of each memory case
std::wstring g_folder;        // the harness's own folder, with a trailing backslash
std::wstring g_temp;          // the temporary-files folder of every run, emptied after each
std::wstring g_stub;          // carrier_stub.exe, the bootstrapper without a package

double NowMs() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void Progress(const char* what) {
    fflush(stdout);
    fprintf(stderr, "bench: %s\n", what);
    fflush(stderr);
}

LONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Exists(const std::wstring& path) { return FileSize(path) >= 0; }

// Deletes what a folder holds, folders included, and keeps the folder itself.
void EmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = folder + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            EmptyFolder(path + L"\\");
            RemoveDirectoryW(path.c_str());
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Starts "program" parameters; null when it could not be started.
HANDLE Start(const std::wstring& program, const std::wstring& parameters) {
    std::wstring line = L"\"" + program + L"\"";
    if (!parameters.empty()) line += L" " + parameters;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One thing timed: a program run (wall time from start to end), a CopyFileW of a file, or a
// program run that reports its own time in microseconds as its exit code.
struct Case {
    enum Kind { Run, Copy, Reported };
    Kind kind = Run;
    std::wstring program;     // the program, or the file to copy
    std::wstring parameters;
    DWORD expected = 0;       // the exit code of a good run
    std::vector<double> ms;
    int failures = 0;
    bool missing = false;     // the program was not built
    bool notFound = false;    // a Reported run said that it found nothing

    static Case At(const std::wstring& path, const std::wstring& parameters = L"", DWORD expected = 0) {
        Case made;
        made.program = path;
        made.parameters = parameters;
        made.expected = expected;
        made.missing = !Exists(path);
        return made;
    }
    // A program beside the harness.
    static Case Program(const std::wstring& name, const std::wstring& parameters = L"", DWORD expected = 0) {
        return At(g_folder + name, parameters, expected);
    }
    static Case CopyOf(const std::wstring& name) {
        Case made = Program(name);
        made.kind = Copy;
        return made;
    }
    bool Usable() const { return !missing && !ms.empty(); }
    double Value() const { return Usable() ? Median(ms) : -1; }
};

void TimeOnce(Case& item, bool record) {
    if (item.missing) return;
    double took = -1;
    if (item.kind == Case::Copy) {
        std::wstring copy = g_temp + L"copy.bin";
        double start = NowMs();
        BOOL copied = CopyFileW(item.program.c_str(), copy.c_str(), FALSE);
        double end = NowMs();
        if (copied) took = end - start;
    } else {
        double start = NowMs();
        HANDLE process = Start(item.program, item.parameters);
        if (process) {
            WaitForSingleObject(process, INFINITE);
            double end = NowMs();
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            CloseHandle(process);
            if (item.kind == Case::Run && code == item.expected) took = end - start;
            if (item.kind == Case::Reported && code != static_cast<DWORD>(-1)) {
                item.notFound = (code & 0x80000000u) != 0;
                took = (code & 0x7FFFFFFFu) / 1000.0;
            }
        }
    }
    EmptyFolder(g_temp);
    if (!record) return;
    if (took < 0) ++item.failures;
    else item.ms.push_back(took);
}

std::vector<std::string> g_failed;  // "program: k of n", for the table's last line

// One warm-up round, then the timed rounds.
void RunRounds(const std::vector<Case*>& cases) {
    for (Case* item : cases) TimeOnce(*item, false);
    size_t count = cases.size();
    for (int round = 0; round < g_rounds; ++round)
        for (size_t i = 0; i < count; ++i) TimeOnce(*cases[(i + round) % count], true);
    for (Case* item : cases) {
        if (item->failures == 0) continue;
        std::wstring name = item->program.substr(item->program.rfind(L'\\') + 1);
        std::string text(name.begin(), name.end());
        if (!item->parameters.empty()) text += " " + std::string(item->parameters.begin(), item->parameters.end());
        g_failed.push_back(text + ": " + std::to_string(item->failures) + " of " + std::to_string(g_rounds));
    }
}

// Memory of one run, sampled while it runs: Wine answers only for a live process, Windows
// also for a finished one, which is read last.
struct Memory {
    double peakWorkingSet = -1;  // PeakWorkingSetSize, KiB
    double peakPrivate = -1;     // PeakPagefileUsage, KiB
};

void TakeLarger(HANDLE process, SIZE_T (&largest)[2]) {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters)))
        return;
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

// ---- The per-user store and the product registration of the follow-up rows -------------

#ifdef BENCH_HAVE_USER_ENTRIES_PATH
const wchar_t* const STORE_PATH = profile::USER_ENTRIES_PATH;
#else
const wchar_t* const STORE_PATH = L"Software\\Brindlewick\\Workspaces";
#endif
#ifdef BENCH_HAVE_ENTRY_IDENTITY_VALUE
const wchar_t* const IDENTITY_VALUE = profile::ENTRY_IDENTITY_VALUE;
#else
const wchar_t* const IDENTITY_VALUE = L"Identity";
#endif
#ifdef BENCH_HAVE_ENTRY_LOCATION_VALUE
const wchar_t* const LOCATION_VALUE = profile::ENTRY_LOCATION_VALUE;
#else
const wchar_t* const LOCATION_VALUE = L"Location";
#endif
#if defined(BENCH_HAVE_REGISTRATION_KEY_FORMAT) && defined(BENCH_HAVE_PRODUCT_IDENTITY_VALUE) && \
    defined(BENCH_HAVE_PRODUCT_LOCATION_VALUE)
#define BENCH_HAVE_REGISTRATION 1
#endif

void SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The product's machine-wide registration, so that the registration task reaches the store.
bool Registration(bool present) {
#ifdef BENCH_HAVE_REGISTRATION
    wchar_t path[512];
    if (_snwprintf(path, 511, profile::REGISTRATION_KEY_FORMAT, BENCH_PRODUCT_TEXT) < 0) return false;
    path[511] = L'\0';
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
    if (!present) return true;
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)) return false;
    SetText(key, profile::PRODUCT_IDENTITY_VALUE, BENCH_PRODUCT_TEXT L" Workspace");
    SetText(key, profile::PRODUCT_LOCATION_VALUE, L"C:\\Program Files\\" BENCH_PRODUCT_TEXT);
    RegCloseKey(key);
    return true;
#else
    (void)present;
    return false;
#endif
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
        SetText(entry, IDENTITY_VALUE, L"Bench Workspace " + std::to_wstring(i));
        SetText(entry, LOCATION_VALUE, L"C:\\Bench\\Workspace" + std::to_wstring(i));
        SetText(entry, L"Notes", L"seeded by the benchmark");
        RegCloseKey(entry);
    }
    RegCloseKey(store);
    return all;
}

// ---- Printing ---------------------------------------------------------------------------

std::string Format(const char* format, double value) {
    char text[64];
    snprintf(text, sizeof(text), format, value);
    return text;
}

std::string Ms(double ms) { return ms < 0 ? "n/a" : Format(ms < 10 ? "%.2f" : "%.1f", ms); }
std::string Signed(double ms) { return (ms >= 0 ? "+" : "") + Format(std::abs(ms) < 10 ? "%.2f" : "%.1f", ms); }
std::string Times(double ratio) { return Format("%.2fx", ratio); }
std::string Kib(double kib) { return kib <= 0 ? "n/a" : Format("%.0f", kib); }
std::string Percent(double fraction) { return Format("%.0f%%", fraction * 100); }
const char* Met(bool met) { return met ? "met" : "not met"; }

// Prints a row: the first cell 34 wide, the others 16 wide.
void Row(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string cell = cells[i];
        size_t width = i == 0 ? 34 : 16;
        if (cell.size() < width) cell.resize(width, ' ');
        line += cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    printf("%s\n", line.c_str());
}

void Heading(const std::string& title) {
    std::string line = "\n== " + title + " ";
    if (line.size() < 92) line.resize(92, '=');
    printf("%s\n", line.c_str());
}

void Note(const std::string& text) { printf("  %s\n", text.c_str()); }

double MibPerSecond(double mib, double ms) { return ms > 0 ? mib * 1000.0 / ms : -1; }
std::string Rate(double rate) { return rate < 0 ? "n/a" : Format(rate < 100 ? "%.1f" : "%.0f", rate); }

// ---- The table --------------------------------------------------------------------------

const int SIZES_MIB[] = {1, 64, 256};

void PrintSize() {
    Heading("1. Size: the stub without a package, in bytes");
    LONGLONG carrier = FileSize(g_stub);
    LONGLONG peer = FileSize(g_folder + L"nsis_bench_empty.exe");
    Row({"", "carrier", "NSIS peer", "carrier/peer"});
    Row({"stub (bytes)", carrier < 0 ? "n/a" : std::to_string(carrier), peer < 0 ? "n/a" : std::to_string(peer),
         carrier > 0 && peer > 0 ? Format("%.2f", static_cast<double>(carrier) / peer) : "n/a"});
    Note("carrier: carrier_stub.exe, no package resource. NSIS peer: Peer.nsi built around an");
    Note("empty payload file (NSIS stub, header, compiled script and icon; no payload bytes).");
    bool met = carrier > 0 && peer > 0 && carrier * 3 <= peer && carrier <= 32768;
    Note(std::string("target: at most a third of the peer's and at most 32768 bytes: ") + Met(met));
}

void PrintLaunch() {
    Heading("2. Launch overhead: the no-op installer, ms (median of " + std::to_string(g_rounds) + " rounds)");
    Progress("launch overhead");
    Case direct = Case::Program(L"bench_noop.exe");
    Case carrier = Case::Program(L"bw_bench_noop.exe");
    Case peer = Case::Program(L"nsis_bench_noop.exe");
    Case user32 = Case::Program(L"bench_noop_user32.exe");
    Case stub = Case::At(g_stub, L"", static_cast<DWORD>(-1));
    RunRounds({&direct, &carrier, &peer, &user32, &stub});
    double d = direct.Value(), c = carrier.Value(), p = peer.Value();
    Row({"", "direct", "carrier", "NSIS peer"});
    Row({"wall time, start to end", Ms(d), Ms(c), Ms(p)});
    if (d > 0) {
        Row({"beyond the direct run", "", c > 0 ? Signed(c - d) : "n/a", p > 0 ? Signed(p - d) : "n/a"});
        Row({"ratio to the direct run", "", c > 0 ? Times(c / d) : "n/a", p > 0 ? Times(p / d) : "n/a"});
    }
    bool within = d > 0 && c > 0 && c <= d * 1.05;
    bool below = c > 0 && p > 0 && c - d < p - d;
    Row({"of which, for comparison:", "wall time", "beyond direct"});
    Row({"  no-op installer loading user32", Ms(user32.Value()), d > 0 && user32.Usable() ? Signed(user32.Value() - d) : "n/a"});
    Row({"  carrier stub alone, no package", Ms(stub.Value()), d > 0 && stub.Usable() ? Signed(stub.Value() - d) : "n/a"});
    Note("Each started by the harness with CreateProcessW, timed with QueryPerformanceCounter");
    Note("from before the start to the end of the wait. The carrier stub alone binds its system");
    Note("libraries, makes its folder and ends with -1 at the launch: one process, no installer.");
#ifdef BENCH_HAVE_FOLLOW_UP
    Note("The installer ends with 0, so the follow-up tasks run too (product not registered, no");
    Note("store: they find nothing to do).");
#endif
    Note(std::string("target: within 5% of the direct run: ") + Met(within) + "; below the peer's: " + Met(below));
}

void PrintExtraction() {
    Heading("3. Extraction: time beyond the direct run of the same installer, ms (medians)");
    Row({"package", "CopyFileW", "carrier", "NSIS peer", "carrier net"});
    std::vector<std::string> targets;
    for (int mib : SIZES_MIB) {
        std::string size = std::to_string(mib) + " MiB";
        Progress(("extraction, " + size).c_str());
        std::wstring tag = std::to_wstring(mib) + L"m";
        Case direct = Case::Program(L"bench_noop_" + tag + L".exe");
        Case copy = Case::CopyOf(L"bench_noop_" + tag + L".exe");
        Case carrier = Case::Program(L"bw_bench_" + tag + L".exe");
        Case peer = Case::Program(L"nsis_bench_" + tag + L".exe");
        Case bare = Case::Program(L"bw_bench_noop.exe");
        RunRounds({&direct, &copy, &carrier, &peer, &bare});
        double d = direct.Value(), k = copy.Value();
        double c = carrier.Value() > 0 && d > 0 ? carrier.Value() - d : -1;
        double p = peer.Value() > 0 && d > 0 ? peer.Value() - d : -1;
        double net = carrier.Value() > 0 && bare.Value() > 0 ? carrier.Value() - bare.Value() : -1;
        double copyRate = MibPerSecond(mib, k), carrierRate = MibPerSecond(mib, c);
        double peerRate = MibPerSecond(mib, p), netRate = MibPerSecond(mib, net);
        Row({size + ", time", Ms(k), Ms(c), Ms(p), carrier.Usable() && bare.Usable() ? Signed(net) : "n/a"});
        Row({size + ", MiB/s", Rate(copyRate), Rate(carrierRate), Rate(peerRate), Rate(netRate)});
        auto share = [&](double rate) { return rate > 0 && copyRate > 0 ? Percent(rate / copyRate) : "n/a"; };
        Row({size + ", of CopyFileW's MiB/s", "100%", share(carrierRate), share(peerRate), share(netRate)});
        bool met = carrierRate > 0 && copyRate > 0 && carrierRate >= 0.9 * copyRate;
        targets.push_back(size + ": " + Met(met));
    }
    Note("carrier, NSIS peer: the bootstrapper's wall time minus that of the padded installer");
    Note("started directly. carrier net: minus that of the bootstrapper around the bare no-op");
    Note("installer instead, leaving the part that grows with the package (write and delete).");
    Note("CopyFileW: the padded installer copied into the runs' temporary folder (copy only).");
    std::string line = "target: at least 90% of CopyFileW's MiB/s:";
    for (const std::string& target : targets) line += " " + target + ";";
    line.pop_back();
    Note(line);
}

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
}

void PrintFollowUp() {
    Heading("6. Follow-up tasks and session-user lookup, ms (medians)");
#ifdef BENCH_HAVE_FOLLOW_UP
    bool registered = Registration(true);
    std::vector<std::string> cells = {"follow-up tasks (exit 0 - exit 1)"};
    for (int entries : {10, 1000}) {
        Progress(("follow-up tasks, store of " + std::to_string(entries)).c_str());
        if (!SeedStore(entries)) {
            cells.push_back("n/a (no store)");
            continue;
        }
        Case success = Case::Program(L"bw_bench_noop.exe", L"0", 0);
        Case failure = Case::Program(L"bw_bench_noop.exe", L"1", 1);
        RunRounds({&success, &failure});
        double s = success.Value(), f = failure.Value();
        cells.push_back(s > 0 && f > 0 ? Signed(s - f) : "n/a");
    }
    SeedStore(0);
    Registration(false);
    Row({"", "store of 10", "store of 1000"});
    Row(cells);
    Note(std::string("Store HKCU\\") + std::string(STORE_PATH, STORE_PATH + wcslen(STORE_PATH)) +
         ", entries named by GUID texts with three text values;");
    Note(registered ? "the product registered in HKLM, so the registration task searches the store."
                    : "the product not registered (no registration key in the profile yet).");
#else
    Row({"follow-up tasks (exit 0 - exit 1)", "n/a (not built yet)"});
#endif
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: bench_harness <carrier_stub.exe>\n");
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
    printf("5. Peer: the NSIS peer's figures stand beside carrier's in sections 1 to 4.\n");
    PrintSize();
    PrintLaunch();
    PrintExtraction();
    PrintMemory();
    PrintFollowUp();
    if (!g_failed.empty()) {
        printf("\nruns that failed (left out of the medians; a case with no good run shows n/a):\n");
        for (const std::string& failed : g_failed) Note(failed);
    }
    printf("\n");

    CoUninitialize();
    RemoveDirectoryW(g_temp.c_str());
    return 0;
}

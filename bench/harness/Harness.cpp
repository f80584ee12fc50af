// The harness's shared timing, process and printing helpers.
#include "Harness.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace bench {

int g_rounds = 21;
std::wstring g_folder;
std::wstring g_temp;
std::wstring g_stub;

namespace {

std::vector<std::string> g_failed;
std::vector<std::string> g_shortened;
const double g_started = NowMs();

std::string NameOf(const Case& item) {
    std::wstring name = item.program.substr(item.program.rfind(L'\\') + 1);
    std::string text(name.begin(), name.end());
    if (!item.parameters.empty()) text += " " + std::string(item.parameters.begin(), item.parameters.end());
    return text;
}

}  // namespace

double NowMs() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double ElapsedMs() { return NowMs() - g_started; }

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

// ---- Cases and rounds ----------------------------------------------------------------------

Case Case::At(const std::wstring& path, const std::wstring& parameters, DWORD expected) {
    Case made;
    made.program = path;
    made.parameters = parameters;
    made.expected = expected;
    made.missing = !Exists(path);
    return made;
}

Case Case::Program(const std::wstring& name, const std::wstring& parameters, DWORD expected) {
    return At(g_folder + name, parameters, expected);
}

Case Case::CopyOf(const std::wstring& name) {
    Case made = Program(name);
    made.kind = Copy;
    return made;
}

namespace {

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
    item.byRound.push_back(took);
    if (took < 0) ++item.failures;
    else item.ms.push_back(took);
}

}  // namespace

int RunRounds(const std::vector<Case*>& cases, const std::string& group, int rounds, double budgetMs) {
    double start = NowMs();
    for (Case* item : cases) TimeOnce(*item, false);
    double warmUp = NowMs() - start;
    int given = rounds;
    if (warmUp * rounds > budgetMs) rounds = std::max(1, static_cast<int>(budgetMs / warmUp));
    // A new order every round: a run can weigh on the one after it, so no case may always
    // follow the same other one (a rotated order put carrier 15 ms above the floor launcher,
    // a shuffled one 1 ms).
    std::vector<size_t> order(cases.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 shuffler(static_cast<unsigned>(cases.size()));
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (size_t i : order) TimeOnce(*cases[i], true);
    }
    for (Case* item : cases) {
        if (item->failures == 0) continue;
        g_failed.push_back(NameOf(*item) + ": " + std::to_string(item->failures) + " of " + std::to_string(rounds));
    }
    if (rounds < given) {
        g_shortened.push_back(group + ": " + std::to_string(rounds) + " of " + std::to_string(given) + " rounds");
    }
    return rounds;
}

const std::vector<std::string>& FailedRuns() { return g_failed; }

namespace {

// The p-quantile of sorted values, interpolated between the two nearest ranks.
double Quantile(const std::vector<double>& sorted, double p) {
    double rank = p * static_cast<double>(sorted.size() - 1);
    size_t below = static_cast<size_t>(rank);
    if (below + 1 >= sorted.size()) return sorted.back();
    return sorted[below] + (rank - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

}  // namespace

Spread SpreadOf(std::vector<double> values) {
    Spread spread;
    if (values.empty()) return spread;
    std::sort(values.begin(), values.end());
    spread.median = Quantile(values, 0.5);
    spread.low = Quantile(values, 0.25);
    spread.high = Quantile(values, 0.75);
    spread.rounds = static_cast<int>(values.size());
    return spread;
}

Spread PerRound(const std::vector<const Case*>& cases, const std::function<double(const double*)>& figure) {
    std::vector<double> figures, round(cases.size());
    size_t rounds = 0;
    for (const Case* item : cases) {
        if (item->missing) return Spread();
        rounds = std::max(rounds, item->byRound.size());
    }
    for (size_t index = 0; index < rounds; ++index) {
        bool all = true;
        for (size_t i = 0; i < cases.size() && all; ++i) {
            all = index < cases[i]->byRound.size() && cases[i]->byRound[index] >= 0;
            if (all) round[i] = cases[i]->byRound[index];
        }
        if (all) figures.push_back(figure(round.data()));
    }
    return SpreadOf(figures);
}

Spread RoundDifferences(const Case& a, const Case& b) {
    return PerRound({&a, &b}, [](const double* round) { return round[0] - round[1]; });
}
const std::vector<std::string>& ShortenedGroups() { return g_shortened; }

// ---- Printing ----------------------------------------------------------------------------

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

std::string SignedSpread(const Spread& spread) {
    if (!spread.Usable()) return "n/a";
    return Signed(spread.median) + " (" + Signed(spread.low) + " to " + Signed(spread.high) + ")";
}

const char* AtMost(const Spread& spread, double limit) {
    if (!spread.Usable()) return "n/a";
    if (spread.high <= limit) return "met";
    if (spread.low > limit) return "not met";
    return "spread covers target";
}

void Row(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string cell = cells[i];
        size_t width = i == 0 ? 34 : 16;
        // A cell that fills its width keeps one blank before the next.
        cell.resize(std::max(width, cell.size() + 1), ' ');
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

void RecordFigures(const std::string& line) {
    const char* path = getenv("CARRIER_BENCH_FIGURES");
    if (!path || !*path) return;
    if (FILE* file = fopen(path, "a")) {
        fprintf(file, "%s\n", line.c_str());
        fclose(file);
    }
}

double MibPerSecond(double mib, double ms) { return ms > 0 ? mib * 1000.0 / ms : -1; }
std::string Rate(double rate) { return rate < 0 ? "n/a" : Format(rate < 100 ? "%.1f" : "%.0f", rate); }

}  // namespace bench

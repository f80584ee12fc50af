// What the sections of the benchmark harness share: the run's settings and folders, timing,
// starting programs, the timed cases and their interleaved rounds, and the table's cells.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace bench {

extern int g_rounds;           // timed rounds of each group
extern std::wstring g_folder;  // the harness's own folder, with a trailing backslash
extern std::wstring g_temp;    // the temporary-files folder of every run, emptied after each
extern std::wstring g_stub;    // bw_bench_stub.exe, the stub wrapped without a package

// ---- Timing, files and processes ---------------------------------------------------------

double NowMs();
// The milliseconds since the harness started.
double ElapsedMs();
void Progress(const char* what);
LONGLONG FileSize(const std::wstring& path);
bool Exists(const std::wstring& path);
// Deletes what a folder holds, folders included, and keeps the folder itself.
void EmptyFolder(const std::wstring& folder);
// Starts "program" parameters; null when it could not be started.
HANDLE Start(const std::wstring& program, const std::wstring& parameters);
double Median(std::vector<double> values);

// One thing timed: a program run (wall time from start to end), a CopyFileW of a file, or a
// program run that reports its own time in microseconds as its exit code.
struct Case {
    enum Kind { Run, Copy, Reported };
    Kind kind = Run;
    std::wstring program;  // the program, or the file to copy
    std::wstring parameters;
    DWORD expected = 0;  // the exit code of a good run
    std::vector<double> ms;
    std::vector<double> byRound;  // each timed round's figure, -1 where the run failed
    int failures = 0;
    bool missing = false;   // the program was not built
    bool notFound = false;  // a Reported run said that it found nothing

    static Case At(const std::wstring& path, const std::wstring& parameters = L"", DWORD expected = 0);
    // A program beside the harness.
    static Case Program(const std::wstring& name, const std::wstring& parameters = L"", DWORD expected = 0);
    static Case CopyOf(const std::wstring& name);
    bool Usable() const { return !missing && !ms.empty(); }
    double Value() const { return Usable() ? Median(ms) : -1; }
};

// The median of figures taken round by round, and their spread: the 25th to the 75th
// percentile, the middle half of the rounds.
struct Spread {
    double median = -1, low = -1, high = -1;
    int rounds = 0;
    bool Usable() const { return rounds > 0; }
};
Spread SpreadOf(std::vector<double> values);
// figure(the cases' figures of one round) over every round in which all of them ran well.
Spread PerRound(const std::vector<const Case*>& cases, const std::function<double(const double*)>& figure);
// a's figure minus b's, taken in each round where both ran well: two runs of the same round
// are a few milliseconds apart, two medians of a group a whole group apart.
Spread RoundDifferences(const Case& a, const Case& b);
// "+21.3 (18.0 to 25.1)": the median and its spread; n/a without rounds.
std::string SignedSpread(const Spread& spread);
// The verdict on a figure that should stay at most `limit`: met or not met where the whole
// spread lies on one side, "spread covers target" where the limit lies within it.
const char* AtMost(const Spread& spread, double limit);

// The time that the timed rounds of one group may take: a group whose warm-up round shows
// that the rounds would take longer runs fewer of them (at least one), so that the whole
// bench stays within its few minutes whatever one slow case costs.
const double GROUP_BUDGET_MS = 20000;

// One warm-up round, then `rounds` timed rounds, or fewer where they would take longer than
// budgetMs; answers the number run. The group's name stands in the notes of shortened groups.
int RunRounds(const std::vector<Case*>& cases, const std::string& group, int rounds = g_rounds,
              double budgetMs = GROUP_BUDGET_MS);
// "program: k of n" of every case with failed runs, for the table's last lines.
const std::vector<std::string>& FailedRuns();
// "group: k rounds" of every group that ran fewer rounds than it was given.
const std::vector<std::string>& ShortenedGroups();

// ---- Printing ----------------------------------------------------------------------------

std::string Format(const char* format, double value);
std::string Ms(double ms);
std::string Signed(double ms);
std::string Times(double ratio);
std::string Kib(double kib);
std::string Percent(double fraction);
const char* Met(bool met);
// Prints a row: the first cell 34 wide, the others 16 wide, each followed by at least one blank.
void Row(const std::vector<std::string>& cells);
void Heading(const std::string& title);
void Note(const std::string& text);
double MibPerSecond(double mib, double ms);
std::string Rate(double rate);
// Adds one line of figures to the file that CARRIER_BENCH_FIGURES names (bench/figures draws
// them); nothing when it is not set.
void RecordFigures(const std::string& line);

// ---- The sections, in the table's order --------------------------------------------------

void PrintSize();
void PrintLaunch();
void PrintExtraction();
void PrintMemory();
void PrintFollowUp();
void PrintSessionLookup();

// The store and the product registration of the follow-up rows, emptied before the first
// section runs and after the follow-up rows.
bool SeedStore(int entries);

// The passes that bench/run runs before the table, each in a Wine server of its own: the
// runs whose registry requests the server's trace counts (their process ids on stdout), and
// the follow-up rows timed with everything on one CPU (into the file CARRIER_BENCH_STORE
// names). Each answers the harness's exit code.
int CountStoreRequests();
int TimeStorePinned();
bool Registration(bool present);

}  // namespace bench

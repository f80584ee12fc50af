// What the sections of the benchmark harness share: the run's settings and folders, timing,
// starting programs, the timed cases and their interleaved rounds, and the table's cells.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace bench {

extern int g_rounds;          // timed rounds of each group
extern std::wstring g_folder; // the harness's own folder, with a trailing backslash
extern std::wstring g_temp;   // the temporary-files folder of every run, emptied after each
extern std::wstring g_stub;   // bw_bench_stub.exe, the stub wrapped without a package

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
    std::wstring program;     // the program, or the file to copy
    std::wstring parameters;
    DWORD expected = 0;       // the exit code of a good run
    std::vector<double> ms;
    int failures = 0;
    bool missing = false;     // the program was not built
    bool notFound = false;    // a Reported run said that it found nothing

    static Case At(const std::wstring& path, const std::wstring& parameters = L"", DWORD expected = 0);
    // A program beside the harness.
    static Case Program(const std::wstring& name, const std::wstring& parameters = L"", DWORD expected = 0);
    static Case CopyOf(const std::wstring& name);
    bool Usable() const { return !missing && !ms.empty(); }
    double Value() const { return Usable() ? Median(ms) : -1; }
};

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
bool Registration(bool present);

}  // namespace bench

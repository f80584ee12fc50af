// The runner's command line.
#pragma once

#include <string>
#include <vector>

namespace kit {

struct Options {
    bool list = false;
    std::vector<std::wstring> only;  // the programs to run, all when empty
    int jobs = 1;
    std::wstring results;                  // the results folder, the kit's results\ when empty
    std::vector<std::wstring> requireRun;  // programs whose tests must run, not skip
    bool requireSmallDisk = false;
    // Runs the programs that the list skips for needing Wine's per-program settings: the
    // suite's own runs under Wine, whose set-up steps write those settings.
    bool withWineSettings = false;
};

extern const wchar_t USAGE[];

// False for a command line the runner does not take.
bool ParseOptions(int argc, wchar_t** argv, int mostAtOnce, Options& options);

}  // namespace kit

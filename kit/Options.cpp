#include "Options.h"

#include <stdlib.h>

namespace kit {

const wchar_t USAGE[] =
    L"usage: carrier-kit-run [--list] [--only <program>]... [-j <count>] [--results <folder>]\n"
    L"                       [--require-run <program>]... [--require-small-disk]\n"
    L"                       [--with-wine-settings]   (the suite's own runs under Wine)\n";

bool ParseOptions(int argc, wchar_t** argv, int mostAtOnce, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::wstring argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == L"--list") {
            options.list = true;
        } else if (argument == L"--only" && hasValue) {
            options.only.push_back(argv[++i]);
        } else if (argument == L"-j" && hasValue) {
            options.jobs = _wtoi(argv[++i]);
        } else if (argument.size() > 2 && argument.compare(0, 2, L"-j") == 0) {
            options.jobs = _wtoi(argument.c_str() + 2);
        } else if (argument == L"--results" && hasValue) {
            options.results = argv[++i];
        } else if (argument == L"--require-run" && hasValue) {
            options.requireRun.push_back(argv[++i]);
        } else if (argument == L"--require-small-disk") {
            options.requireSmallDisk = true;
        } else if (argument == L"--with-wine-settings") {
            options.withWineSettings = true;
        } else {
            return false;
        }
    }
    if (options.jobs < 1) return false;
    if (options.jobs > mostAtOnce) options.jobs = mostAtOnce;
    return true;
}

}  // namespace kit

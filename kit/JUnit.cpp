#include "JUnit.h"

#include <windows.h>

#include "Files.h"

namespace kit {

namespace {

struct Counts {
    size_t cases = 0;
    size_t failures = 0;
    size_t skipped = 0;
};

// The cases in suites as they stand there: a case with a <failure> fails, one with a
// <skipped> is skipped.
void Count(const std::string& suites, Counts& counts) {
    for (size_t at = suites.find("<testcase "); at != std::string::npos; at = suites.find("<testcase ", at + 1)) {
        size_t end = suites.find('>', at);
        if (end == std::string::npos) break;
        ++counts.cases;
        if (suites[end - 1] == '/') continue;
        size_t close = suites.find("</testcase>", end);
        std::string body = suites.substr(end, close == std::string::npos ? std::string::npos : close - end);
        if (body.find("<failure") != std::string::npos) ++counts.failures;
        else if (body.find("<skipped") != std::string::npos) ++counts.skipped;
    }
}

}  // namespace

std::string OneCase(const std::string& program, const std::string& inner, size_t failures, size_t skipped) {
    std::string name = Escaped(program);
    return "<testsuite name=\"" + name + "\" tests=\"1\" failures=\"" + std::to_string(failures) + "\" skipped=\"" +
           std::to_string(skipped) + "\" errors=\"0\">\n<testcase name=\"" + name + "\" classname=\"" + name + "\">" +
           inner + "</testcase>\n</testsuite>\n";
}

bool WriteJUnit(const std::wstring& path, const std::vector<Result>& results, const std::vector<bool>& ended) {
    Counts counts;
    std::string suites;
    for (size_t i = 0; i < results.size(); ++i) {
        if (!ended[i]) continue;
        Count(results[i].suites, counts);
        suites += results[i].suites;
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"carrier-kit\" tests=\"" +
                      std::to_string(counts.cases) + "\" failures=\"" + std::to_string(counts.failures) +
                      "\" skipped=\"" + std::to_string(counts.skipped) + "\" errors=\"0\">\n" + suites +
                      "</testsuites>\n";
    // Written beside and moved over the last one: a reader never sees half a file.
    std::wstring partial = path + L".partial";
    return WriteFileBytes(partial, xml) && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace kit

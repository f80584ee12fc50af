// The run's one JUnit file, rewritten each time a program ends, so that a run cut short
// leaves whole results of all that ended.
#pragma once

#include <string>
#include <vector>

#include "GoogleTestXml.h"

namespace kit {

// One <testsuite> of one case named after the program, for a program that gave no results
// of its own (inner: its <failure> or <skipped> element).
std::string OneCase(const std::string& program, const std::string& inner, size_t failures, size_t skipped);

// Writes the suites of every program that has ended, the root counting their cases; false
// when the file cannot be written.
bool WriteJUnit(const std::wstring& path, const std::vector<Result>& results, const std::vector<bool>& ended);

}  // namespace kit

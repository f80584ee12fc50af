// Whole files read and written, and the folders the runner works from.
#pragma once

#include <windows.h>

#include <string>

#include "1-platform/Scoped.h"

namespace kit {

bool ReadFileBytes(const std::wstring& path, std::string& bytes);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
// The runner's own folder: the kit's.
std::wstring OwnFolder();
std::wstring SystemFolder();

}  // namespace kit

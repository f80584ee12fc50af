// What the runner prints, and the conversions between the kit's UTF-8 files and wide text.
#pragma once

#include <windows.h>

#include <string>

namespace kit {

// Writes text to a console as it is, and elsewhere (a pipe, a file) as UTF-8.
void Print(const std::wstring& text);

std::wstring Number(unsigned long long value);
// An exit code as people look it up: in decimal, but a status code (0xC0000005, an access
// violation) in hexadecimal.
std::wstring ExitCodeText(DWORD code);
std::wstring Seconds(DWORD ms);

std::wstring Widen(const std::string& bytes);
std::string Narrow(const std::wstring& text);

}  // namespace kit

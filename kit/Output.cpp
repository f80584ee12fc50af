#include "Output.h"

#include <stdio.h>

namespace kit {

void Print(const std::wstring& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::string bytes = Narrow(text);
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring Number(unsigned long long value) {
    wchar_t text[32];
    _snwprintf(text, 32, L"%I64u", value);
    text[31] = L'\0';
    return text;
}

std::wstring ExitCodeText(DWORD code) {
    // Warnings, errors and the exceptions that end a program have the top bit set.
    if (code < 0x80000000u) return Number(code);
    wchar_t text[16];
    _snwprintf(text, 16, L"0x%08lX", code);
    text[15] = L'\0';
    return text;
}

std::wstring Seconds(DWORD ms) {
    wchar_t text[32];
    _snwprintf(text, 32, L"%lu.%01lu s", ms / 1000, (ms % 1000) / 100);
    text[31] = L'\0';
    return text;
}

std::wstring Widen(const std::string& bytes) {
    int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], size);
    return text;
}

std::string Narrow(const std::wstring& text) {
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

}  // namespace kit

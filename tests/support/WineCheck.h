// Whether the program runs under Wine or on Windows itself: Wine's ntdll exports
// wine_get_version, which no Windows has. Tests whose answer differs between the two (a
// refusal that Wine does not make, a number that Wine's shell gives otherwise) ask here once
// and expect the answer of the system they run on; tests that need Wine's per-program
// settings, or what only Windows shows, skip elsewhere with the reason below.
#pragma once

#include <windows.h>

namespace testsupport {

inline bool UnderWine() {
    static const bool wine = [] {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// The reasons of the skips that tell the two systems apart.
constexpr const char* NEEDS_WINE_SETTINGS = "needs Wine's per-program settings (AppDefaults), which only Wine reads";
constexpr const char* WINDOWS_ONLY = "shows what only Windows does; Wine cannot";

}  // namespace testsupport

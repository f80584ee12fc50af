// The floor of the launch: the least that any bootstrapper of carrier's design does around
// an installer, here one already on disk (the file its command line names, quoted or not).
// It starts as carrier's stub does (the same start-up, an import table of KERNEL32 and msvcrt
// alone), loads its libraries the same safe way (the search restricted first, then full
// system-folder paths), initialises COM, starts the installer through the shell, waits and
// ends with the installer's exit code, or -1.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <wchar.h>

#include "1-platform/Scoped.h"
#include "1-platform/SystemLibrary.h"
#include "Profile.h"

namespace {

int LaunchAndWait(wchar_t* file) {
    // Kept loaded until the process ends, as carrier keeps its bound libraries.
    HMODULE ole = LoadSystemLibrary(L"ole32.dll");
    HMODULE shell = LoadSystemLibrary(L"shell32.dll");
    decltype(&::CoInitialize) coInitialize = nullptr;
    decltype(&::CoUninitialize) coUninitialize = nullptr;
    decltype(&::ShellExecuteExW) shellExecute = nullptr;
    bool bound = LookupRoutine(ole, "CoInitialize", coInitialize);
    bound = LookupRoutine(ole, "CoUninitialize", coUninitialize) && bound;
    bound = LookupRoutine(shell, "ShellExecuteExW", shellExecute) && bound;
    if (!bound) return -1;

    coInitialize(nullptr);
    // The same request as carrier's launch makes; only the way to it differs.
    SHELLEXECUTEINFOW launch;
    ZeroMemory(&launch, sizeof(launch));
    launch.cbSize = sizeof(launch);
    launch.fMask = SEE_MASK_NOCLOSEPROCESS;
    launch.lpVerb = profile::LAUNCH_VERB;
    launch.lpFile = file;
    launch.nShow = SW_SHOWNORMAL;
    shellExecute(&launch);
    int result = -1;
    KernelHandle process(launch.hProcess);
    if (process.IsValid()) {
        WaitForSingleObject(process.Get(), INFINITE);
        DWORD exitCode = 0;
        if (GetExitCodeProcess(process.Get(), &exitCode)) result = static_cast<int>(exitCode);
    }
    coUninitialize();
    return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    RestrictLibrarySearch();
    wchar_t* file = commandLine;
    if (*file == L'"') {
        ++file;
        if (wchar_t* end = wcschr(file, L'"')) *end = L'\0';
    }
    return LaunchAndWait(file);
}

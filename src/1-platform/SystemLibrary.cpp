#include "1-platform/SystemLibrary.h"

namespace {

using SetDefaultDllDirectoriesRoutine = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryRoutine = BOOL(WINAPI*)(LPCWSTR);

RoutineLookup routineLookup = GetProcAddress;
// Until the search is restricted, and wherever it cannot be, a library loaded by its full
// path would have the libraries it depends on looked for in this program's folder first:
// the altered search order looks for them in that library's own folder, the system folder.
// (A flag that starts as zero, so that it lies in the zero-filled data.)
bool searchRestricted = false;

}  // namespace

DWORD SystemLibraryLoadFlags() { return searchRestricted ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH; }

FARPROC FindRoutine(HMODULE module, const char* name) { return module ? routineLookup(module, name) : nullptr; }

RoutineLookup SetRoutineLookup(RoutineLookup lookup) {
    RoutineLookup previous = routineLookup;
    routineLookup = lookup ? lookup : GetProcAddress;
    return previous;
}

HMODULE KernelLibrary() { return ResidentLibrary(L"kernel32.dll"); }

HMODULE NtdllLibrary() { return ResidentLibrary(L"ntdll.dll"); }

void RestrictLibrarySearch() {
    // Both routines came with later updates of the kernel library (Windows 7 update KB2533623
    // and XP SP1): looked up, so that the bootstrapper still starts where they are missing.
    HMODULE kernel = KernelLibrary();
    SetDefaultDllDirectoriesRoutine setDefaultDirectories = nullptr;
    if (LookupRoutine(kernel, "SetDefaultDllDirectories", setDefaultDirectories) &&
        setDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        searchRestricted = true;
        return;
    }
    searchRestricted = false;
    SetDllDirectoryRoutine setDllDirectory = nullptr;
    if (LookupRoutine(kernel, "SetDllDirectoryW", setDllDirectory)) setDllDirectory(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
    wchar_t path[MAX_PATH];
    UINT folderLength = GetSystemDirectoryW(path, MAX_PATH);
    int nameLength = lstrlenW(fileName);
    // A system folder path that does not fit leaves no safe path to load from.
    if (folderLength == 0 || folderLength >= MAX_PATH || nameLength == 0 || folderLength + 1 + nameLength >= MAX_PATH) {
        return nullptr;
    }
    path[folderLength] = L'\\';
    lstrcpynW(path + folderLength + 1, fileName, MAX_PATH - folderLength - 1);
    return LoadLibraryExW(path, nullptr, SystemLibraryLoadFlags());
}

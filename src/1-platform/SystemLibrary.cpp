#include "1-platform/SystemLibrary.h"

namespace {

using SetDefaultDllDirectoriesRoutine = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryRoutine = BOOL(WINAPI*)(LPCWSTR);

}  // namespace

void RestrictLibrarySearch() {
    // Both routines came with later updates of the kernel library (Windows 7 update KB2533623
    // and XP SP1): looked up, so that the bootstrapper still starts where they are missing.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    SetDefaultDllDirectoriesRoutine setDefaultDirectories = nullptr;
    if (LookupRoutine(kernel, "SetDefaultDllDirectories", setDefaultDirectories) &&
        setDefaultDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return;
    }
    SetDllDirectoryRoutine setDllDirectory = nullptr;
    if (LookupRoutine(kernel, "SetDllDirectoryW", setDllDirectory)) setDllDirectory(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
    wchar_t path[MAX_PATH];
    UINT folderLength = GetSystemDirectoryW(path, MAX_PATH);
    int nameLength = lstrlenW(fileName);
    // A system folder path that does not fit leaves no safe path to load from.
    if (folderLength == 0 || folderLength >= MAX_PATH || nameLength == 0 ||
        folderLength + 1 + nameLength >= MAX_PATH) {
        return nullptr;
    }
    path[folderLength] = L'\\';
    lstrcpynW(path + folderLength + 1, fileName, MAX_PATH - folderLength - 1);
    return LoadLibraryW(path);
}

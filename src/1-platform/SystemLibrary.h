// Loading system libraries from the system folder, and looking up their routines.
// A bootstrapper runs from a downloads folder, where planted libraries may wait under
// system names: nothing here ever loads a library by its bare name.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"

// Restricts the process's library search to the system folder where the platform can, else
// takes the current folder out of it and has the system libraries loaded with the altered
// search order. Runs first in the entry, before any library is loaded.
void RestrictLibrarySearch();

// Loads a system library by its full system-folder path; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// A library that every process has loaded from its start on (ntdll.dll, kernel32.dll), asked
// of the loader: nothing is loaded for it, so no planted file can be, and no reference is
// taken, for these are never unloaded. Null when the process has no such library.
inline HMODULE ResidentLibrary(const wchar_t* fileName) { return GetModuleHandleW(fileName); }
// The two of them, each asked in one place: kernel32.dll and ntdll.dll.
HMODULE KernelLibrary();
HMODULE NtdllLibrary();

// How LoadSystemLibrary loads: 0 where the search is restricted to the system folder, else
// LOAD_WITH_ALTERED_SEARCH_PATH.
DWORD SystemLibraryLoadFlags();

// The lookup behind LookupRoutine: GetProcAddress, unless a test has put another in its place;
// null for a null module, which names no library.
FARPROC FindRoutine(HMODULE module, const char* name);
// Replaces the lookup behind LookupRoutine and answers the one it replaced; null puts
// GetProcAddress back. A seam for tests: a routine that this system offers can be made to
// look missing, as it is on the older systems that lack it.
using RoutineLookup = FARPROC(WINAPI*)(HMODULE, LPCSTR);
RoutineLookup SetRoutineLookup(RoutineLookup lookup);

// Looks up a routine of a loaded module into a typed pointer; null module or missing routine
// leave the pointer null and answer false (the routine is unavailable).
template <typename Routine>
bool LookupRoutine(HMODULE module, const char* name, Routine& routine) {
    FARPROC address = FindRoutine(module, name);
    // Through a plain function-pointer type, so that the cast names no particular signature.
    routine = reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(address));
    return routine != nullptr;
}

// One system library loaded by full path for the span of an operation or object, freed
// when it goes.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* fileName) : module_(LoadSystemLibrary(fileName)) {}

    // True when the library was loaded.
    bool IsLoaded() const { return module_.IsValid(); }

    // Looks up one routine; false (and a null pointer) when the library or the routine is missing.
    template <typename Routine>
    bool Find(const char* name, Routine& routine) const {
        return LookupRoutine(module_.Get(), name, routine);
    }

private:
    ModuleHandle module_;
};

// Loading system libraries from the system folder, and looking up their routines.
// A bootstrapper runs from a downloads folder, where planted libraries may wait under
// system names: nothing here ever loads a library by its bare name.
#pragma once

#include <windows.h>

// Restricts the process's library search to the system folder where the platform can, else
// takes the current folder out of it. Runs first in the entry, before any library is loaded.
void RestrictLibrarySearch();

// Loads a system library by its full system-folder path; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// Looks up a routine of a loaded module into a typed pointer; null module or missing routine
// leave the pointer null and answer false (the routine is unavailable).
template <typename Routine>
bool LookupRoutine(HMODULE module, const char* name, Routine& routine) {
    FARPROC address = module ? GetProcAddress(module, name) : nullptr;
    // Through a plain function-pointer type, so that the cast names no particular signature.
    routine = reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(address));
    return routine != nullptr;
}

// Owns one system library loaded by full path for the span of an operation or object.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* fileName) : module_(LoadSystemLibrary(fileName)) {}
    ~SystemLibrary() {
        if (module_) FreeLibrary(module_);
    }
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    // True when the library was loaded.
    bool IsLoaded() const { return module_ != nullptr; }

    // Looks up one routine; false (and a null pointer) when the library or the routine is missing.
    template <typename Routine>
    bool Find(const char* name, Routine& routine) const {
        return LookupRoutine(module_, name, routine);
    }

private:
    HMODULE module_;
};

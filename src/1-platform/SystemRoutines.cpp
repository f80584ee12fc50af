#include "1-platform/SystemRoutines.h"

#include "1-platform/SystemLibrary.h"

namespace sys {

#define CARRIER_DEFINE_ROUTINE(library, name) decltype(&::name) name = nullptr;
CARRIER_SYSTEM_ROUTINES(CARRIER_DEFINE_ROUTINE)
#undef CARRIER_DEFINE_ROUTINE

}  // namespace sys

namespace {

enum Library { USER32, ADVAPI32, SHELL32, OLE32, LIBRARY_COUNT };

const wchar_t* const LIBRARY_FILES[LIBRARY_COUNT] = {
    L"user32.dll", L"advapi32.dll", L"shell32.dll", L"ole32.dll",
};

}  // namespace

bool BindSystemRoutines() {
    // The libraries stay loaded until the process ends: their routines serve the whole run.
    HMODULE modules[LIBRARY_COUNT];
    for (int i = 0; i < LIBRARY_COUNT; ++i) modules[i] = LoadSystemLibrary(LIBRARY_FILES[i]);
    bool bound = true;
#define CARRIER_BIND_ROUTINE(library, name) bound = LookupRoutine(modules[library], #name, sys::name) && bound;
    CARRIER_SYSTEM_ROUTINES(CARRIER_BIND_ROUTINE)
#undef CARRIER_BIND_ROUTINE
    return bound;
}

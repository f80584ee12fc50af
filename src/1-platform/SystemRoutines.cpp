#include "1-platform/SystemRoutines.h"

#include "1-platform/SystemLibrary.h"

namespace sys {

RoutineTable routines;

}  // namespace sys

namespace {

enum Library { USER32, ADVAPI32, SHELL32, OLE32, LIBRARY_COUNT };

const wchar_t* const LIBRARY_FILES[LIBRARY_COUNT] = {L"user32.dll", L"advapi32.dll", L"shell32.dll", L"ole32.dll"};

// The table's routines as data: their names one after the other, each ended by a zero, and
// the library of each. Bound in a loop, they take a fraction of the code that one lookup
// after another would.
#define CARRIER_ROUTINE_NAME(library, name) #name "\0"
const char ROUTINE_NAMES[] = CARRIER_SYSTEM_ROUTINES(CARRIER_ROUTINE_NAME);
#undef CARRIER_ROUTINE_NAME
#define CARRIER_ROUTINE_LIBRARY(library, name) library,
const BYTE ROUTINE_LIBRARIES[] = {CARRIER_SYSTEM_ROUTINES(CARRIER_ROUTINE_LIBRARY)};
#undef CARRIER_ROUTINE_LIBRARY

const int ROUTINE_COUNT = sizeof(ROUTINE_LIBRARIES);
static_assert(sizeof(sys::RoutineTable) == ROUTINE_COUNT * sizeof(FARPROC), "one slot a routine");

}  // namespace

bool BindSystemRoutines() {
    // The libraries stay loaded until the process ends: their routines serve the whole run.
    HMODULE modules[LIBRARY_COUNT];
    for (int i = 0; i < LIBRARY_COUNT; ++i) modules[i] = LoadSystemLibrary(LIBRARY_FILES[i]);
    bool bound = true;
    BYTE* slot = reinterpret_cast<BYTE*>(&sys::routines);
    const char* name = ROUTINE_NAMES;
    for (int i = 0; i < ROUTINE_COUNT; ++i) {
        FARPROC address;
        bound = LookupRoutine(modules[ROUTINE_LIBRARIES[i]], name, address) && bound;
        // Copied as bytes: the slot's own type is the routine's, not FARPROC.
        CopyMemory(slot + i * sizeof(FARPROC), &address, sizeof(address));
        while (*name++ != '\0') {
        }
    }
    return bound;
}

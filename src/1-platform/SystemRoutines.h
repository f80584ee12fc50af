// The routines of the system libraries that every run needs, bound once at start from
// libraries loaded by full path, and kept for the whole run. The names are the platform's:
// a call reads sys::RegOpenKeyExW(...) where a linked program would call RegOpenKeyExW(...).
// Routines that not every Windows offers are not here: their operations look them up
// themselves through SystemLibrary and treat a missing one as unavailable.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <sddl.h>

// X(library index, routine name) for every bound routine.
#define CARRIER_SYSTEM_ROUTINES(X)                                    \
    X(USER32, wvsprintfW)                                             \
    X(USER32, CharLowerBuffW)                                         \
    X(ADVAPI32, RegOpenKeyExW)                                        \
    X(ADVAPI32, RegCreateKeyExW)                                      \
    X(ADVAPI32, RegCloseKey)                                          \
    X(ADVAPI32, RegQueryValueExW)                                     \
    X(ADVAPI32, RegSetValueExW)                                       \
    X(ADVAPI32, RegEnumKeyExW)                                        \
    X(ADVAPI32, OpenProcessToken)                                     \
    X(ADVAPI32, GetTokenInformation)                                  \
    X(ADVAPI32, LookupAccountSidW)                                    \
    X(ADVAPI32, LookupAccountNameW)                                   \
    X(ADVAPI32, GetUserNameW)                                         \
    X(ADVAPI32, GetSidIdentifierAuthority)                            \
    X(ADVAPI32, GetSidSubAuthorityCount)                              \
    X(ADVAPI32, GetSidSubAuthority)                                   \
    X(ADVAPI32, CheckTokenMembership)                                 \
    X(ADVAPI32, CreateWellKnownSid)                                   \
    X(ADVAPI32, ConvertStringSecurityDescriptorToSecurityDescriptorW) \
    X(SHELL32, ShellExecuteExW)                                       \
    X(SHELL32, SHGetSpecialFolderPathW)                               \
    X(OLE32, CoInitialize)                                            \
    X(OLE32, CoUninitialize)                                          \
    X(OLE32, CoCreateGuid)                                            \
    X(OLE32, StringFromGUID2)                                         \
    X(OLE32, CoTaskMemFree)

namespace sys {

// Every routine above, in the list's order: one table, which BindSystemRoutines fills in one
// loop. Each routine is also a name of its own in sys that refers to its place in the table
// (a constant address, so no code runs to set the names up); a copy of one is held in a
// decltype(&::name), the routine's own pointer type.
struct RoutineTable {
#define CARRIER_ROUTINE_FIELD(library, name) decltype(&::name) name;
    CARRIER_SYSTEM_ROUTINES(CARRIER_ROUTINE_FIELD)
#undef CARRIER_ROUTINE_FIELD
};
extern RoutineTable routines;

#define CARRIER_ROUTINE_NAME(library, name) inline decltype(&::name)& name = routines.name;
CARRIER_SYSTEM_ROUTINES(CARRIER_ROUTINE_NAME)
#undef CARRIER_ROUTINE_NAME

}  // namespace sys

// Loads the system libraries and binds every routine above; false when any is missing,
// in which case the run cannot go on. Called once, first thing after RestrictLibrarySearch.
bool BindSystemRoutines();

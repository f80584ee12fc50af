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
#define CARRIER_SYSTEM_ROUTINES(X)                 \
    X(USER32, LoadStringW)                         \
    X(USER32, wsprintfW)                           \
    X(USER32, wvsprintfW)                          \
    X(USER32, CharNextW)                           \
    X(USER32, CharLowerBuffW)                      \
    X(ADVAPI32, RegOpenKeyExW)                     \
    X(ADVAPI32, RegCreateKeyExW)                   \
    X(ADVAPI32, RegCloseKey)                       \
    X(ADVAPI32, RegQueryValueExW)                  \
    X(ADVAPI32, RegSetValueExW)                    \
    X(ADVAPI32, RegEnumKeyExW)                     \
    X(ADVAPI32, OpenProcessToken)                  \
    X(ADVAPI32, GetTokenInformation)               \
    X(ADVAPI32, LookupAccountSidW)                 \
    X(ADVAPI32, LookupAccountNameW)                \
    X(ADVAPI32, GetUserNameW)                      \
    X(ADVAPI32, GetSidIdentifierAuthority)         \
    X(ADVAPI32, GetSidSubAuthorityCount)           \
    X(ADVAPI32, GetSidSubAuthority)                \
    X(ADVAPI32, CheckTokenMembership)              \
    X(ADVAPI32, CreateWellKnownSid)                \
    X(ADVAPI32, ConvertStringSecurityDescriptorToSecurityDescriptorW) \
    X(SHELL32, ShellExecuteExW)                    \
    X(SHELL32, SHGetSpecialFolderPathW)            \
    X(OLE32, CoInitialize)                         \
    X(OLE32, CoUninitialize)                       \
    X(OLE32, CoCreateGuid)                         \
    X(OLE32, CoTaskMemFree)

namespace sys {

#define CARRIER_DECLARE_ROUTINE(library, name) extern decltype(&::name) name;
CARRIER_SYSTEM_ROUTINES(CARRIER_DECLARE_ROUTINE)
#undef CARRIER_DECLARE_ROUTINE

}  // namespace sys

// Loads the system libraries and binds every routine above; false when any is missing,
// in which case the run cannot go on. Called once, first thing after RestrictLibrarySearch.
bool BindSystemRoutines();

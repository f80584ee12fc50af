#include "1-platform/WindowsVersion.h"

#include <windows.h>

bool IsVistaOrLater() {
    // A failing query leaves the cleared record, whose major version 0 answers false.
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
    return version.dwMajorVersion >= 6;
}

// The bootstrapper's entry point.
#include <windows.h>

#include "bootstrap/Bootstrap.h"
#include "system/SystemLibrary.h"
#include "system/SystemRoutines.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    // First of all: no library of the downloads folder may ever be loaded.
    RestrictLibrarySearch();
    if (!BindSystemRoutines()) return -1;
    return RunBootstrap(instance, commandLine);
}

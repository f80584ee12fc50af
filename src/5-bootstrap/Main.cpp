// The bootstrapper's entry point.
#include <windows.h>

#include "1-platform/SystemLibrary.h"
#include "1-platform/SystemRoutines.h"
#include "5-bootstrap/Bootstrap.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    // First of all: no library of the downloads folder may ever be loaded.
    RestrictLibrarySearch();
    if (!BindSystemRoutines()) return -1;
    return RunBootstrap(instance, commandLine);
}

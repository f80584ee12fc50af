// The process start-up of the bootstrapper, in place of the C runtime's: the stub needs none
// of what that start-up prepares (no static constructors, no C stdio, no thread-local data,
// no runtime relocations), and leaving it out keeps the stub small. The C runtime's functions
// that the stub calls are ready without it: msvcrt.dll initialises itself when it is loaded.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);

namespace {

// The command line after the program's own name (quoted or not) and the blanks behind it.
LPWSTR TextAfterProgramName(LPWSTR line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

}  // namespace

// The image's entry point (the linker is told its name; it stays visible when the stub is
// compiled as a whole program). The bootstrapper opens no window of its own and starts every
// program shown normally (ShellStart.cpp): the show command of its own start is read by no
// one, and wWinMain is given the default.
extern "C" __attribute__((externally_visible)) void BootstrapStart() {
    int exitCode =
        wWinMain(GetModuleHandleW(nullptr), nullptr, TextAfterProgramName(GetCommandLineW()), SW_SHOWDEFAULT);
    ExitProcess(static_cast<UINT>(exitCode));
}

// An idle process for the session-lookup rows: it sleeps until the harness ends it, and
// ends by itself after ten minutes should the harness not. Built without the C runtime, so
// that hundreds of them start quickly and weigh little.
#include <windows.h>

extern "C" void __stdcall IdleStart() {
    Sleep(10 * 60 * 1000);
    ExitProcess(0);
}

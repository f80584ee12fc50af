// An idle process for the session-lookup rows: it sleeps until the harness ends it, and
// ends by itself after ten minutes should the harness not.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    Sleep(10 * 60 * 1000);
    return 0;
}

// Times one session-user lookup in a fresh process (the lookup keeps its answer for the rest
// of a run) and ends with the microseconds it took; the top bit is set when no user was found.
// Given "walk", the session's domain stays unknown, so that the lookup takes its fallback: the
// walk through the process list.
#include <windows.h>

#include <wchar.h>

#include "1-platform/SystemLibrary.h"
#include "1-platform/SystemRoutines.h"
#include "2-text/RefString.h"
#include "3-sessions/SessionUser.h"

namespace {

SessionUserQuery platformQuery = nullptr;

bool WithoutDomain(RefString& name, RefString*) { return platformQuery(name, nullptr); }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    RestrictLibrarySearch();
    if (!BindSystemRoutines()) return -1;
    if (wcsstr(commandLine, L"walk")) platformQuery = SetSessionUserQuery(WithoutDomain);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    RefString sid;
    QueryPerformanceCounter(&start);
    bool found = FindSessionUserSid(sid);
    QueryPerformanceCounter(&end);
    DWORD micros = static_cast<DWORD>((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
    return static_cast<int>((micros & 0x7FFFFFFF) | (found && !sid.IsEmpty() ? 0 : 0x80000000u));
}

// The benchmark's installer: it ends at once, with the number that its parameters begin
// with (0 when none). Built without the C runtime, so that its own start costs next to
// nothing beside the program that starts it. Built with BENCH_LOAD_USER32, it loads user32
// first: what any program with a user interface library pays for it before its own work.
#include <windows.h>

extern "C" void __stdcall NoopStart() {
#ifdef BENCH_LOAD_USER32
    wchar_t library[MAX_PATH + 16];
    UINT length = GetSystemDirectoryW(library, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        lstrcatW(library, L"\\user32.dll");
        LoadLibraryW(library);
    }
#endif
    const wchar_t* at = GetCommandLineW();
    bool quoted = false;
    while (*at && (quoted || (*at != L' ' && *at != L'\t'))) {
        if (*at == L'"') quoted = !quoted;
        ++at;
    }
    while (*at == L' ' || *at == L'\t') ++at;
    UINT code = 0;
    while (*at >= L'0' && *at <= L'9') code = code * 10 + static_cast<UINT>(*at++ - L'0');
    ExitProcess(code);
}

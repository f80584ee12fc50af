// A stand-in installer for the demo: it writes what it was given to a report file in its
// temporary-files folder and ends with the exit code that its command line names (0 if none).
#include <windows.h>

#include <stdlib.h>
#include <wchar.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    wchar_t report[MAX_PATH];
    wchar_t self[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, report);
    if (length == 0 || length + 40 >= MAX_PATH) return 2;
    lstrcatW(report, L"marrowlight-demo-report.txt");
    GetModuleFileNameW(nullptr, self, MAX_PATH);

    wchar_t text[4096];
    int exitCode = 0;
    const wchar_t* code = wcsstr(commandLine, L"/exit=");
    if (code) exitCode = _wtoi(code + 6);
    int written = _snwprintf(text, 4095, L"installer path: %ls\r\nparameters: [%ls]\r\nexit code: %d\r\n", self,
                             commandLine, exitCode);
    if (written < 0) written = 4095;
    text[4095] = L'\0';

    HANDLE file = CreateFileW(report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        char utf8[8192];
        int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
        DWORD done = 0;
        if (bytes > 1) WriteFile(file, utf8, bytes - 1, &done, nullptr);
        CloseHandle(file);
    }
    return exitCode;
}

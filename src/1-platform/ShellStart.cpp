#include "1-platform/ShellStart.h"

#include "1-platform/SystemRoutines.h"

KernelHandle StartThroughShell(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                               const wchar_t* folder, DWORD& error) {
    SHELLEXECUTEINFOW start;
    ZeroMemory(&start, sizeof(start));
    start.cbSize = sizeof(start);
    // The run may end right after the start: the shell must finish it before it returns.
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpVerb = verb;
    start.lpFile = file;
    start.lpParameters = parameters;
    start.lpDirectory = folder;
    start.nShow = SW_SHOWNORMAL;
    // The shell sets the thread's last error whenever it refuses.
    error = sys::ShellExecuteExW(&start) ? ERROR_SUCCESS : GetLastError();
    return KernelHandle(start.hProcess);
}

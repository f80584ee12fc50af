#include "5-bootstrap/Launch.h"

#include "Profile.h"
#include "1-platform/ScopedHandle.h"
#include "1-platform/ShellStart.h"

int LaunchAndWait(const wchar_t* file, const wchar_t* parameters) {
    int result = -1;
    HANDLE started = nullptr;
    // The handle the shell gave is what counts, not its answer.
    StartThroughShell(profile::LAUNCH_VERB, file, parameters, nullptr, started);
    KernelHandle process(started);
    if (!process.IsValid()) return result;
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.Get(), &exitCode)) result = static_cast<int>(exitCode);
    return result;
}

#include "5-bootstrap/Launch.h"

#include "1-platform/Owner.h"
#include "1-platform/SystemRoutines.h"
#include "2-text/DebugLine.h"
#include "Profile.h"

int LaunchAndWait(const wchar_t* file, const wchar_t* parameters) {
    int result = -1;
    SHELLEXECUTEINFOW launch;
    ZeroMemory(&launch, sizeof(launch));
    launch.cbSize = sizeof(launch);
    launch.fMask = SEE_MASK_NOCLOSEPROCESS;
    launch.lpVerb = profile::LAUNCH_VERB;
    launch.lpFile = file;
    launch.lpParameters = parameters;
    launch.nShow = SW_SHOWNORMAL;
    // The handle left in the record is what counts, not the call's own flag.
    sys::ShellExecuteExW(&launch);
    KernelHandle process(launch.hProcess);
    if (!process.IsValid()) {
        WriteDebugLine(profile::STEP_LAUNCH, GetLastError());
        return result;
    }
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.Get(), &exitCode)) {
        result = static_cast<int>(exitCode);
    } else {
        WriteDebugLine(profile::STEP_LAUNCH, GetLastError());
    }
    return result;
}

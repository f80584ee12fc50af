#include "5-bootstrap/Launch.h"

#include "1-platform/Scoped.h"
#include "1-platform/ShellStart.h"
#include "2-text/DebugLine.h"
#include "Profile.h"

int LaunchAndWait(const wchar_t* file, const wchar_t* parameters) {
    int result = -1;
    DWORD error;
    // The handle the shell gave is what counts, not its answer.
    KernelHandle process = StartThroughShell(profile::LAUNCH_VERB, file, parameters, nullptr, error);
    if (!process.IsValid()) {
        WriteDebugLine(step::LAUNCH, error);
        return result;
    }
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.Get(), &exitCode)) {
        result = static_cast<int>(exitCode);
    } else {
        WriteDebugLine(step::LAUNCH, GetLastError());
    }
    return result;
}

#include "5-bootstrap/Launch.h"

#include "1-platform/CRuntime.h"
#include "1-platform/Scoped.h"
#include "1-platform/ShellStart.h"
#include "1-platform/SystemLibrary.h"
#include "3-sessions/ProcessEnumerator.h"
#include "5-bootstrap/PackageFile.h"
#include "Profile.h"

namespace {

// The longest command line that CreateProcess takes, terminator included.
constexpr int COMMAND_LINE_LIMIT = 32767;

using QueryImageNameRoutine = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

// Opens the process pid for waiting when it is still running from the file that held holds;
// empty otherwise, and where the system cannot say which file a process runs from.
KernelHandle OpenCopy(DWORD pid, HANDLE held) {
    QueryImageNameRoutine queryImageName = nullptr;
    KernelHandle process(LookupRoutine(KernelLibrary(), "QueryFullProcessImageNameW", queryImageName)
                             ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)
                             : nullptr);
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    // An ended process may stay listed as long as a handle holds it: it is not waited for.
    bool copy = process.IsValid() && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT &&
                queryImageName(process.Get(), 0, image, &length) && LeadsToFile(image, held) == ERROR_SUCCESS;
    if (!copy) process.Reset();
    return process;
}

}  // namespace

StepResult<int> LaunchAndWait(const wchar_t* file, const wchar_t* parameters) {
    StepResult<int> result = {-1, StepFailure()};
    DWORD error;
    // The handle the shell gave is what counts, not its answer.
    KernelHandle process = StartThroughShell(profile::LAUNCH_VERB, file, parameters, nullptr, error);
    if (!process.IsValid()) {
        result.failure = FailedAt(step::LAUNCH, error);
        return result;
    }
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.Get(), &exitCode)) {
        result.value = static_cast<int>(exitCode);
    } else {
        result.failure = FailedAt(step::LAUNCH, GetLastError());
    }
    return result;
}

bool FitsCommandLine(const wchar_t* file, const wchar_t* parameters) {
    // Two quotes, the blank between and the terminator.
    return lstrlenW(file) + lstrlenW(parameters) + 4 <= COMMAND_LINE_LIMIT;
}

void WaitForCopies(HANDLE held, const wchar_t* name) {
    // A copy may start another before it ends: the processes are listed again after each wait.
    for (bool waited = true; waited;) {
        waited = false;
        RecordList records;
        SystemListEnumerator listing(records);
        if (!listing.EnumerateProcesses()) return;
        for (int i = 0; i < records.Count(); ++i) {
            // The name only picks whom to ask: the file each runs from decides.
            const ProcessRecord& record = records.At(i);
            if (_wcsicmp(record.Name(), name) != 0 || record.Pid() == GetCurrentProcessId()) continue;
            KernelHandle copy = OpenCopy(record.Pid(), held);
            if (!copy.IsValid()) continue;
            WaitForSingleObject(copy.Get(), INFINITE);
            waited = true;
        }
    }
}

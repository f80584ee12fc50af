#include "5-bootstrap/Bootstrap.h"

#include "1-platform/ComApartment.h"
#include "2-text/DebugLine.h"
#include "2-text/RefString.h"
#include "5-bootstrap/ExtractionRoot.h"
#include "5-bootstrap/FollowUpTasks.h"
#include "5-bootstrap/RunSteps.h"
#include "Profile.h"

namespace {

// Every way out of the run: tells why it ended there (nothing when it ended as it should, or
// when why was told on the way) and ends it with exitCode.
int EndRun(int exitCode, StepFailure why = StepFailure()) {
    TellFailure(why);
    return exitCode;
}

int RunSequence(HINSTANCE instance, const wchar_t* commandLineText) {
    BuildTexts texts = LoadBuildTexts(instance);
    RefString commandLine;
    StepFailure failure = RemoveSwitch(commandLineText ? commandLineText : L"", commandLine);
    if (failure.Failed()) return EndRun(-1, failure);
    // Without a usable temporary-files path the run goes on: an administrator's root may serve.
    StepResult<TempFolder> temp = ReadTempFolder();
    TellFailure(temp.failure);
    wchar_t ownFileName[MAX_PATH];
    failure = ReadOwnFileName(ownFileName);
    if (failure.Failed()) return EndRun(-1, failure);

    // A damaged package is neither unpacked nor written anywhere else, and without a package
    // there is nothing to start: nothing is made for either.
    StepResult<PackageBytes> package = LocatePackage(instance);
    if (package.failure.Failed()) return EndRun(-1, package.failure);

    // Under the policy's root where one serves; a root that cannot serve, or whose package
    // path would not fit, leaves nothing under it, and the run goes on under the
    // temporary-files folder.
    DWORD tick = GetTickCount();
    wchar_t root[MAX_PATH];
    TellFailure(ReadExtractionRoot(root));
    RunFolder made;
    if (root[0]) {
        failure = MakeRunFolder(root, tick, ownFileName, made);
        if (failure.Failed()) TellFailure(FailedAt(step::EXTRACTION_ROOT, failure.error));
    }
    if (!made.folder.IsValid()) {
        // Without a root, a temporary-files path too long to use leaves no place (told).
        if (temp.value.tooLong) return EndRun(-1);
        failure = MakeRunFolder(temp.value.path, tick, ownFileName, made);
        // A path that would not fit is never cut, nor written to anywhere else.
        if (failure.error == ERROR_FILENAME_EXCED_RANGE) return EndRun(-1, failure);
    }
    // Made in place, never moved: a failure before it passes on unchanged.
    StepResult<FileHandle> written =
        failure.Failed() ? StepResult<FileHandle>{FileHandle(), failure} : WritePackage(made, package.value);
    failure = written.failure;
    // No folder of the run's own took the package: the fallback writes it elsewhere (and
    // removes it again), and nothing is started.
    if (failure.step == step::FOLDER || failure.step == step::PACKAGE_WRITE) {
        TellFailure(failure);
        return EndRun(-1, RunExtractionFallback(package.value, ownFileName, GetTickCount()));
    }
    // A damaged package, or a checked one whose name led elsewhere, starts nothing anywhere.
    if (failure.Failed()) return EndRun(-1, failure);

    StepResult<int> installer = RunInstaller(made, static_cast<FileHandle&&>(written.value), commandLine.Text());
    // Why it did not start, then why its file could not be removed: the run goes on after
    // that, the installer has ended whatever holds its file.
    TellFailure(installer.failure);
    TellFailure(RemovePackage(made));
    if (installer.value == 0) RunFollowUpTasks(texts, temp.value.path);
    return EndRun(installer.value);
}

}  // namespace

int RunBootstrap(HINSTANCE instance, const wchar_t* commandLineText) {
    // The run goes on whether or not COM could be initialised; it is left at the end only
    // where this run entered it.
    ComApartment apartment = EnterComApartment();
    return RunSequence(instance, commandLineText);
}

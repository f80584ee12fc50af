#include "5-bootstrap/Bootstrap.h"

#include "1-platform/ComApartment.h"
#include "2-text/DebugLine.h"
#include "2-text/RefString.h"
#include "5-bootstrap/Fallback.h"
#include "5-bootstrap/FollowUpTasks.h"
#include "5-bootstrap/PackageFile.h"
#include "5-bootstrap/RunSteps.h"
#include "Profile.h"

namespace {

// Tells a listening debugger which step ended the run, and ends it with -1.
int GiveUp(const wchar_t* step, DWORD error) {
    WriteDebugLine(step, error);
    return -1;
}

int RunSequence(HINSTANCE instance, const wchar_t* commandLineText) {
    BuildTexts texts = LoadBuildTexts(instance);
    RefString commandLine;
    if (!RemoveSwitch(commandLineText ? commandLineText : L"", commandLine)) {
        return GiveUp(step::COMMAND_LINE, ERROR_NOT_ENOUGH_MEMORY);
    }
    TempFolder temp = ReadTempFolder();
    wchar_t ownFileName[MAX_PATH];
    DWORD error = ReadOwnFileName(ownFileName);
    if (error) return GiveUp(step::OWN_PATH, error);

    // A damaged package is neither unpacked nor written anywhere else, and without a package
    // there is nothing to start: nothing is made for either.
    PackageBytes package;
    ExtractOutcome located = LocatePackage(instance, package, error);
    if (located == ExtractOutcome::Damaged) return GiveUp(step::PACKAGE_CHECK, ERROR_INVALID_DATA);
    if (located == ExtractOutcome::NoPackage) return GiveUp(step::PACKAGE, error);

    RunFolder made = MakeRunFolder(temp, ownFileName);
    if (made.outcome == FolderOutcome::GiveUp) return -1;
    PackageWrite written = WritePackage(made, package);
    // A damaged package, or a checked one whose name led elsewhere, starts nothing anywhere.
    if (written.outcome == WriteOutcome::Damaged || written.outcome == WriteOutcome::Replaced) return -1;
    if (written.outcome == WriteOutcome::NotWritten) {
        RunExtractionFallback(package, ownFileName);
        return -1;
    }

    int exitCode = RunInstaller(made, static_cast<FileHandle&&>(written.file), commandLine.Text());
    if (exitCode == 0) RunFollowUpTasks(texts, temp.path);
    return exitCode;
}

}  // namespace

int RunBootstrap(HINSTANCE instance, const wchar_t* commandLineText) {
    // The run goes on whether or not COM could be initialised; it is left at the end only
    // where this run entered it.
    ComApartment apartment = EnterComApartment();
    return RunSequence(instance, commandLineText);
}

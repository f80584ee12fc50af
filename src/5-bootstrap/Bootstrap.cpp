#include "5-bootstrap/Bootstrap.h"

#include "1-platform/Scoped.h"
#include "1-platform/SystemRoutines.h"
#include "2-text/BoundedFormat.h"
#include "2-text/DebugLine.h"
#include "2-text/RefString.h"
#include "4-tasks/EntrySweep.h"
#include "4-tasks/ProductEntry.h"
#include "4-tasks/ProductValues.h"
#include "4-tasks/RegisteredCommands.h"
#include "5-bootstrap/EndOfRunFile.h"
#include "5-bootstrap/ExtractionRoot.h"
#include "5-bootstrap/Fallback.h"
#include "5-bootstrap/Launch.h"
#include "5-bootstrap/Package.h"
#include "Profile.h"

namespace {

// Takes the first occurrence of the switch, in any letter case, out of commandLine; the
// blanks around it stay. False when a copy of the command line could not be made.
bool RemoveSwitch(const wchar_t* received, RefString& commandLine) {
    RefString search(received);
    commandLine.Assign(search);
    search.FoldCase();
    // Either copy may have come out empty for want of memory: a command line that lost its
    // text, or kept the switch, must not reach the installer.
    if (search.Length() != lstrlenW(received)) return false;
    int at = search.Find(profile::BOOTSTRAP_SWITCH);
    if (at >= 0) commandLine.Delete(at, profile::BOOTSTRAP_SWITCH_LENGTH);
    return commandLine.Length() == search.Length() - (at >= 0 ? profile::BOOTSTRAP_SWITCH_LENGTH : 0);
}

// The thread's COM apartment, left when its owner goes.
struct ComApartmentTraits {
    using Type = bool;
    static Type None() { return false; }
    static bool IsHeld(Type entered) { return entered; }
    static void Close(Type) { sys::CoUninitialize(); }
};

// Makes and holds the extraction folder under the policy's root. False, with nothing left
// under the root, when no folder of this run's own could be made there or the package path
// would not fit: the run then goes on under the temporary-files folder.
bool MakeFolderUnderRoot(const wchar_t* root, DWORD tick, const wchar_t* ownFileName, wchar_t (&extractFolder)[MAX_PATH],
                         FileHandle& folder) {
    DWORD error = CreateExtractionFolder(root, tick, extractFolder, folder);
    wchar_t packagePath[MAX_PATH];
    if (!error && FormatInto(packagePath, profile::PACKAGE_PATH_FORMAT, extractFolder, ownFileName)) return true;
    if (!error) {
        folder.Reset();
        RemoveDirectoryW(extractFolder);
        error = ERROR_FILENAME_EXCED_RANGE;
    }
    WriteDebugLine(profile::STEP_EXTRACTION_ROOT, error);
    return false;
}

// Tells a listening debugger which step ended the run, and ends it with -1.
int GiveUp(const wchar_t* step, DWORD error) {
    WriteDebugLine(step, error);
    return -1;
}

int RunSequence(HINSTANCE instance, const wchar_t* commandLineText) {
    wchar_t productText[profile::TEXT_CAPACITY] = {};
    wchar_t valueNameText[profile::TEXT_CAPACITY] = {};
    wchar_t tempPath[MAX_PATH] = {};
    wchar_t extractFolder[MAX_PATH] = {};
    wchar_t ownFileName[MAX_PATH] = {};
    wchar_t packagePath[MAX_PATH] = {};

    sys::LoadStringW(instance, profile::PRODUCT_TEXT_ID, productText, profile::TEXT_CAPACITY);
    sys::LoadStringW(instance, profile::VALUE_NAME_TEXT_ID, valueNameText, profile::TEXT_CAPACITY);

    // The command line is held whole, whatever its length: a cut one would hand the
    // installer parameters it was never given.
    RefString commandLine;
    if (!RemoveSwitch(commandLineText ? commandLineText : L"", commandLine)) {
        return GiveUp(profile::STEP_COMMAND_LINE, ERROR_NOT_ENOUGH_MEMORY);
    }

    // A temporary-files path that is missing or too long is told; an administrator's root
    // may still serve.
    DWORD tempLength = GetTempPathW(MAX_PATH, tempPath);
    if (tempLength == 0 || tempLength >= MAX_PATH) {
        WriteDebugLine(profile::STEP_TEMP_PATH, tempLength == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        tempPath[0] = L'\0';
    }

    // A module path that fills the buffer may have been cut, and would name another file.
    DWORD ownLength = GetModuleFileNameW(nullptr, ownFileName, MAX_PATH);
    if (ownLength == 0 || ownLength >= MAX_PATH) {
        return GiveUp(profile::STEP_OWN_PATH, ownLength == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    }
    FileNameOfPath(ownFileName);

    PackageBytes package;
    DWORD locateError = ERROR_SUCCESS;
    ExtractOutcome located = LocatePackage(instance, package, locateError);
    // A damaged package is neither unpacked nor written anywhere else, and without a package
    // there is nothing to start: nothing is made for either.
    if (located == ExtractOutcome::Damaged) return GiveUp(profile::STEP_PACKAGE_CHECK, ERROR_INVALID_DATA);
    if (located == ExtractOutcome::NoPackage) return GiveUp(profile::STEP_PACKAGE, locateError);

    // Held from its creation to the end of the run, so that nobody can swap it.
    FileHandle folder;
    DWORD tick = GetTickCount();
    wchar_t root[MAX_PATH];
    bool folderMade = ReadExtractionRoot(root) &&
                      MakeFolderUnderRoot(root, tick, ownFileName, extractFolder, folder);
    // Without a root, a temporary-files path too long to use leaves no place to unpack to.
    if (!folderMade && tempPath[0] == L'\0' && tempLength != 0) return -1;
    DWORD folderError = folderMade ? ERROR_SUCCESS : CreateExtractionFolder(tempPath, tick, extractFolder, folder);
    folderMade = folderError == ERROR_SUCCESS;
    // A folder or package path that would not fit its buffer is never cut: nothing is
    // written, and a folder that this run made for it goes again.
    if (extractFolder[0] == L'\0' && folderError == ERROR_FILENAME_EXCED_RANGE) {
        return GiveUp(profile::STEP_FOLDER, ERROR_FILENAME_EXCED_RANGE);
    }
    if (!folderMade) WriteDebugLine(profile::STEP_FOLDER, folderError);
    if (folderMade && !FormatInto(packagePath, profile::PACKAGE_PATH_FORMAT, extractFolder, ownFileName)) {
        folder.Reset();
        RemoveDirectoryW(extractFolder);
        return GiveUp(profile::STEP_PACKAGE_PATH, ERROR_FILENAME_EXCED_RANGE);
    }

    // Held from its creation until the installer has ended, so that nobody can change it.
    FileHandle packageFile;
    ExtractOutcome outcome = ExtractPackage(folderMade ? folder.Get() : nullptr, packagePath, package, packageFile);
    if (outcome == ExtractOutcome::Damaged) return -1;
    if (outcome == ExtractOutcome::Failed) {
        RunExtractionFallback(package, ownFileName);
        return -1;
    }

    // The shell is handed a path: only one that leads to the held file itself may start it.
    DWORD pathError = CheckLaunchPath(packagePath, packageFile.Get());
    if (pathError) {
        packageFile.Reset();
        RemovePackageFile(folder.Get(), packagePath);
        return GiveUp(profile::STEP_LAUNCH, pathError);
    }
    int exitCode = LaunchAndWait(packagePath, commandLine.Text());
    packageFile.Reset();
    RemovePackageFile(folder.Get(), packagePath);

    if (exitCode == 0) {
        wchar_t endOfRunFile[MAX_PATH] = {};
        if (!ComposeEndOfRunFile(productText, tempPath, endOfRunFile)) {
            WriteDebugLine(profile::STEP_END_FILE, ERROR_FILENAME_EXCED_RANGE);
        }
        // The follow-up tasks of a successful install, in their fixed order; none of their
        // results decides anything; a task that failed is only told to a listening debugger.
        if (!RunRegisteredCommandList(productText)) WriteDebugLine(profile::STEP_COMMAND_LIST);
        if (!LaunchRegisteredProgram(productText)) WriteDebugLine(profile::STEP_PROGRAM);
        if (!CopyNamedProductValue(productText, valueNameText)) WriteDebugLine(profile::STEP_NAMED_VALUE);
        if (!CopyFixedProductValue(productText)) WriteDebugLine(profile::STEP_FIXED_VALUE);
        SweepUserEntries();
        if (!RegisterProductEntry(productText)) WriteDebugLine(profile::STEP_ENTRY);
        if (!LaunchRegisteredProgramIfPresent(productText)) WriteDebugLine(profile::STEP_COMPANION);
        DeleteEndOfRunFile(endOfRunFile);
    }
    return exitCode;
}

}  // namespace

int RunBootstrap(HINSTANCE instance, const wchar_t* commandLineText) {
    // The run goes on whether or not COM could be initialised, and uninitialises it at the
    // end either way.
    sys::CoInitialize(nullptr);
    Scoped<ComApartmentTraits> apartment(true);
    return RunSequence(instance, commandLineText);
}

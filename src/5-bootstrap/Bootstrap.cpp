#include "5-bootstrap/Bootstrap.h"

#include "Profile.h"
#include "5-bootstrap/EndOfRunFile.h"
#include "5-bootstrap/Fallback.h"
#include "5-bootstrap/Launch.h"
#include "5-bootstrap/Package.h"
#include "1-platform/ScopedHandle.h"
#include "1-platform/SystemRoutines.h"
#include "4-tasks/EntrySweep.h"
#include "4-tasks/ProductEntry.h"
#include "4-tasks/ProductValues.h"
#include "4-tasks/RegisteredCommands.h"
#include "2-text/BoundedFormat.h"
#include "2-text/RefString.h"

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
    if (!RemoveSwitch(commandLineText ? commandLineText : L"", commandLine)) return -1;

    DWORD tempLength = GetTempPathW(MAX_PATH, tempPath);
    if (tempLength >= MAX_PATH) return -1;
    if (tempLength == 0) tempPath[0] = L'\0';

    // A module path that fills the buffer may have been cut, and would name another file.
    DWORD ownLength = GetModuleFileNameW(nullptr, ownFileName, MAX_PATH);
    if (ownLength == 0 || ownLength >= MAX_PATH) return -1;
    FileNameOfPath(ownFileName);

    PackageBytes package;
    ExtractOutcome located = LocatePackage(instance, package);
    // A damaged package is neither unpacked nor written anywhere else: nothing is made for it.
    if (located == ExtractOutcome::Damaged) return -1;

    // Held from its creation to the end of the run, so that nobody can swap it.
    FileHandle folder;
    bool folderMade = CreateExtractionFolder(tempPath, GetTickCount(), extractFolder, folder);
    // A folder or package path that would not fit its buffer is never cut: nothing is
    // written, and a folder that this run made for it goes again.
    if (extractFolder[0] == L'\0') return -1;
    if (!FormatInto(packagePath, profile::PACKAGE_PATH_FORMAT, extractFolder, ownFileName)) {
        folder.Close();
        if (folderMade) RemoveDirectoryW(extractFolder);
        return -1;
    }
    // Without a package the fresh folder holds nothing to start.
    if (located == ExtractOutcome::NoPackage) return -1;

    // Held from its creation until the installer has ended, so that nobody can change it.
    FileHandle packageFile;
    ExtractOutcome outcome = ExtractPackage(folderMade ? folder.Get() : nullptr, packagePath, package, packageFile);
    if (outcome == ExtractOutcome::Damaged) return -1;
    if (outcome == ExtractOutcome::Failed) {
        RunExtractionFallback(package, ownFileName);
        return -1;
    }

    int exitCode = LaunchAndWait(packagePath, commandLine.Text());
    packageFile.Close();
    DeleteIfPresent(extractFolder, packagePath);

    if (exitCode == 0) {
        wchar_t endOfRunFile[MAX_PATH] = {};
        ComposeEndOfRunFile(productText, tempPath, endOfRunFile);
        // The follow-up tasks of a successful install, in their fixed order; none of their
        // results decides anything.
        RunRegisteredCommandList(productText);
        LaunchRegisteredProgram(productText);
        CopyNamedProductValue(productText, valueNameText);
        CopyFixedProductValue(productText);
        SweepUserEntries();
        RegisterProductEntry(productText);
        LaunchRegisteredProgramIfPresent(productText);
        DeleteEndOfRunFile(endOfRunFile);
    }
    return exitCode;
}

}  // namespace

int RunBootstrap(HINSTANCE instance, const wchar_t* commandLineText) {
    // The run goes on whether or not COM could be initialised.
    sys::CoInitialize(nullptr);
    int exitCode = RunSequence(instance, commandLineText);
    sys::CoUninitialize();
    return exitCode;
}

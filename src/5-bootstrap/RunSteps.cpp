#include "5-bootstrap/RunSteps.h"

#include "1-platform/SystemRoutines.h"
#include "2-text/BoundedFormat.h"
#include "2-text/DebugLine.h"
#include "4-folders/Folders.h"
#include "5-bootstrap/ExtractionFolder.h"
#include "5-bootstrap/ExtractionRoot.h"
#include "5-bootstrap/Launch.h"

namespace {

// Composes the package file's path in the made folder; false, with the folder taken away
// again, when it would not fit.
bool ComposePackagePath(RunFolder& made, const wchar_t* ownFileName) {
    static_assert(FormatTakes<const wchar_t*, const wchar_t*>(profile::PACKAGE_PATH_FORMAT), "a folder and a name");
    if (FormatInto(made.packagePath, profile::PACKAGE_PATH_FORMAT, made.path, ownFileName)) return true;
    made.folder.Reset();
    RemoveDirectoryW(made.path);
    return false;
}

}  // namespace

static_assert(profile::PRODUCT_TEXT_ID / 16 == profile::VALUE_NAME_TEXT_ID / 16, "the texts share one block");

BuildTexts LoadBuildTexts(HINSTANCE instance) {
    // The texts' string-table block, in the one language that the wrap writes (LoadStringW
    // would take the user's): 16 counted strings, each cut to fit as LoadStringW would.
    BuildTexts texts;
    DWORD size, error;
    auto entry = reinterpret_cast<const WCHAR*>(
        FindOwnResource(instance, RT_STRING, profile::PRODUCT_TEXT_ID / 16 + 1, size, error));
    DWORD left = entry ? size / sizeof(WCHAR) : 0;
    for (UINT index = 0; left; ++index) {
        DWORD length = *entry++;
        --left;
        if (length > left) length = left;
        wchar_t* text = index == profile::PRODUCT_TEXT_ID % 16      ? texts.product
                        : index == profile::VALUE_NAME_TEXT_ID % 16 ? texts.valueName
                                                                    : nullptr;
        DWORD kept = length < profile::TEXT_CAPACITY ? length : profile::TEXT_CAPACITY - 1;
        if (text) CopyMemory(text, entry, kept * sizeof(WCHAR));
        entry += length;
        left -= length;
    }
    return texts;
}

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

TempFolder ReadTempFolder() {
    TempFolder temp;
    DWORD length = GetTempPathW(MAX_PATH, temp.path);
    if (length == 0 || length >= MAX_PATH) {
        WriteDebugLine(step::TEMP_PATH, length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        temp.path[0] = L'\0';
        temp.tooLong = length != 0;
    }
    return temp;
}

DWORD ReadOwnFileName(wchar_t (&ownFileName)[MAX_PATH]) {
    // A module path that fills the buffer may have been cut, and would name another file.
    DWORD length = GetModuleFileNameW(nullptr, ownFileName, MAX_PATH);
    if (length == 0) return GetLastError();
    if (length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    FileNameOfPath(ownFileName);
    return ERROR_SUCCESS;
}

RunFolder MakeRunFolder(const TempFolder& temp, const wchar_t* ownFileName) {
    RunFolder made;
    DWORD tick = GetTickCount();
    DWORD error = ERROR_SUCCESS;
    // A root that cannot serve, or whose package path would not fit, leaves nothing under it:
    // the run goes on under the temporary-files folder.
    wchar_t root[MAX_PATH];
    if (ReadExtractionRoot(root)) {
        made.folder = CreateExtractionFolder(root, tick, made.path, error);
        if (!error && !ComposePackagePath(made, ownFileName)) error = ERROR_FILENAME_EXCED_RANGE;
        if (error) WriteDebugLine(step::EXTRACTION_ROOT, error);
    }
    if (made.folder.IsValid()) {
        made.outcome = FolderOutcome::Made;
        return made;
    }
    if (temp.tooLong) {
        made.outcome = FolderOutcome::GiveUp;
        return made;
    }
    made.folder = CreateExtractionFolder(temp.path, tick, made.path, error);
    if (error) {
        WriteDebugLine(step::FOLDER, error);
        // A folder path that would not fit is never cut, nor written to anywhere else.
        made.outcome = error == ERROR_FILENAME_EXCED_RANGE ? FolderOutcome::GiveUp : FolderOutcome::None;
        return made;
    }
    bool fits = ComposePackagePath(made, ownFileName);
    if (!fits) WriteDebugLine(step::PACKAGE_PATH, ERROR_FILENAME_EXCED_RANGE);
    made.outcome = fits ? FolderOutcome::Made : FolderOutcome::GiveUp;
    return made;
}

PackageWrite WritePackage(const RunFolder& made, const PackageBytes& package) {
    // Without a folder of this run's own there is no place to write to; its step has told why.
    if (made.outcome != FolderOutcome::Made) return PackageWrite();
    // Held from its creation until the installer has ended, so that nobody can change it.
    PackageWrite written = WritePackageFile(made.packagePath, package, made.folder.Get());
    if (written.outcome == WriteOutcome::Damaged) WriteDebugLine(step::PACKAGE_CHECK, ERROR_CRC);
    if (written.outcome == WriteOutcome::NotWritten) WriteDebugLine(step::PACKAGE_WRITE, written.error);
    if (written.outcome == WriteOutcome::Replaced) WriteDebugLine(step::PACKAGE_HOLD, written.error);
    return written;
}

int RunInstaller(const RunFolder& made, FileHandle&& packageFile, const wchar_t* parameters) {
    // The shell hands the installer "<path>" <parameters>: a line that would not fit the
    // system's limit would reach it cut. The shell is handed a path: only one that leads to
    // the held file itself may start it.
    const wchar_t* pathStep = step::LAUNCH;
    DWORD pathError = ERROR_SUCCESS;
    if (!FitsCommandLine(made.packagePath, parameters)) {
        pathStep = step::COMMAND_LINE;
        pathError = ERROR_FILENAME_EXCED_RANGE;
    } else {
        pathError = CheckLaunchPath(made.packagePath, packageFile.Get());
        if (pathError != ERROR_BAD_PATHNAME) pathStep = step::LAUNCH_PATH;
    }
    int exitCode = -1;
    if (!pathError) {
        exitCode = LaunchAndWait(made.packagePath, parameters);
        // An installer may start its own file again (elevated, most often) and end: its copy
        // goes on with the install, from the package.
        WaitForCopies(packageFile.Get(), LastComponent(made.packagePath));
    }
    packageFile.Reset();
    DWORD removed = RemovePackageFile(made.folder.Get(), made.packagePath);
    if (pathError) WriteDebugLine(pathStep, pathError);
    if (removed) WriteDebugLine(step::PACKAGE_REMOVE, removed);
    return exitCode;
}

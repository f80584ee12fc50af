#include "5-bootstrap/RunSteps.h"

#include "1-platform/ImageFile.h"
#include "2-text/BoundedFormat.h"
#include "4-folders/Folders.h"
#include "5-bootstrap/ExtractionFolder.h"
#include "5-bootstrap/Launch.h"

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

StepFailure RemoveSwitch(const wchar_t* received, RefString& commandLine) {
    // Either copy may come out empty for want of memory: a command line that lost its text,
    // or kept the switch, must not reach the installer.
    RefString search;
    bool whole = search.Assign(received);
    commandLine.Assign(search);
    if (whole) whole = search.FoldCase();
    int at = whole ? search.Find(profile::BOOTSTRAP_SWITCH) : -1;
    if (at >= 0) whole = commandLine.Delete(at, profile::BOOTSTRAP_SWITCH_LENGTH);
    return whole ? StepFailure() : FailedAt(step::COMMAND_LINE, ERROR_NOT_ENOUGH_MEMORY);
}

StepResult<TempFolder> ReadTempFolder() {
    StepResult<TempFolder> temp;
    DWORD length = GetTempPathW(MAX_PATH, temp.value.path);
    if (length == 0 || length >= MAX_PATH) {
        DWORD error = length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        temp.failure = FailedAt(step::TEMP_PATH, error);
        temp.value.path[0] = L'\0';
        // Windows gives the length that a path too long needs; Wine gives 0 and says 206.
        temp.value.tooLong = error == ERROR_FILENAME_EXCED_RANGE;
    }
    return temp;
}

StepFailure ReadOwnFileName(wchar_t (&ownFileName)[MAX_PATH]) {
    // A module path that fills the buffer may have been cut, and would name another file.
    DWORD length = GetModuleFileNameW(nullptr, ownFileName, MAX_PATH);
    if (length == 0) return FailedAt(step::OWN_PATH, GetLastError());
    if (length >= MAX_PATH) return FailedAt(step::OWN_PATH, ERROR_FILENAME_EXCED_RANGE);
    FileNameOfPath(ownFileName);
    return StepFailure();
}

StepResult<PackageBytes> LocatePackage(HINSTANCE instance) {
    StepResult<PackageBytes> located;
    PackageBytes& package = located.value;
    DWORD size = 0;
    DWORD error;
    const BYTE* data =
        FindOwnResource(instance, profile::PACKAGE_RESOURCE_TYPE, profile::PACKAGE_RESOURCE_ID, size, error);
    if (!data || size == 0) {
        located.failure = FailedAt(step::PACKAGE, error);
        return located;
    }
    package.module = instance;
    package.data = data;
    package.size = size;
    DWORD digestSize = 0;
    const BYTE* digest = FindOwnResource(instance, profile::PACKAGE_RESOURCE_TYPE, profile::PACKAGE_DIGEST_RESOURCE_ID,
                                         digestSize, error);
    // A patched resource directory can place either resource anywhere and give it any size:
    // only bytes that lie whole in the image's own file data are ever read.
    DWORD offset = 0;
    package.hasDigest = digest && digestSize == 4 && FindFileOffset(instance, digest, digestSize, offset);
    if (!package.hasDigest || !FindFileOffset(instance, data, size, offset)) {
        located.failure = FailedAt(step::PACKAGE_CHECK, ERROR_INVALID_DATA);
        return located;
    }
    package.digest = digest[0] | (digest[1] << 8) | (digest[2] << 16) | (static_cast<DWORD>(digest[3]) << 24);
    return located;
}

StepFailure MakeRunFolder(const wchar_t* base, DWORD tick, const wchar_t* ownFileName, RunFolder& made) {
    DWORD error;
    made.folder = CreateExtractionFolder(base, tick, made.path, error);
    if (error) return FailedAt(step::FOLDER, error);
    static_assert(FormatTakes<const wchar_t*, const wchar_t*>(profile::PACKAGE_PATH_FORMAT), "a folder and a name");
    if (FormatInto(made.packagePath, profile::PACKAGE_PATH_FORMAT, made.path, ownFileName)) return StepFailure();
    made.folder.Reset();
    RemoveDirectoryW(made.path);
    return FailedAt(step::PACKAGE_PATH, ERROR_FILENAME_EXCED_RANGE);
}

StepResult<FileHandle> WritePackage(const RunFolder& made, const PackageBytes& package) {
    // Held from its creation until the installer has ended, so that nobody can change it.
    PackageWrite written = WritePackageFile(made.packagePath, package, made.folder.Get());
    StepResult<FileHandle> held;
    if (written.outcome == WriteOutcome::Damaged) held.failure = FailedAt(step::PACKAGE_CHECK, ERROR_CRC);
    if (written.outcome == WriteOutcome::NotWritten) held.failure = FailedAt(step::PACKAGE_WRITE, written.error);
    if (written.outcome == WriteOutcome::Replaced) held.failure = FailedAt(step::PACKAGE_HOLD, written.error);
    held.value = static_cast<FileHandle&&>(written.file);
    return held;
}

StepResult<int> RunInstaller(const RunFolder& made, FileHandle&& packageFile, const wchar_t* parameters) {
    // The shell hands the installer "<path>" <parameters>: a line that would not fit the
    // system's limit would reach it cut. The shell is handed a path: only one that leads to
    // the held file itself may start it.
    StepResult<int> run = {-1, StepFailure()};
    DWORD pathError = ERROR_FILENAME_EXCED_RANGE;
    if (!FitsCommandLine(made.packagePath, parameters)) {
        run.failure = FailedAt(step::COMMAND_LINE, pathError);
    } else {
        pathError = CheckLaunchPath(made.packagePath, packageFile.Get());
        const char* pathStep = pathError == ERROR_BAD_PATHNAME ? step::LAUNCH : step::LAUNCH_PATH;
        if (pathError) run.failure = FailedAt(pathStep, pathError);
    }
    if (!pathError) {
        run = LaunchAndWait(made.packagePath, parameters);
        // An installer may start its own file again (elevated, most often) and end: its copy
        // goes on with the install, from the package.
        WaitForCopies(packageFile.Get(), LastComponent(made.packagePath));
    }
    packageFile.Reset();
    return run;
}

StepFailure RemovePackage(const RunFolder& made) {
    DWORD error = RemovePackageFile(made.folder.Get(), made.packagePath);
    return error ? FailedAt(step::PACKAGE_REMOVE, error) : StepFailure();
}

#include "5-bootstrap/Package.h"

#include "2-text/BoundedFormat.h"
#include "2-text/DebugLine.h"
#include "5-bootstrap/PackageCopy.h"
#include "5-bootstrap/PackageSource.h"
#include "5-bootstrap/PrivateFolder.h"
#include "Profile.h"

namespace {

// The bytes of one resource of the package's type; null when it is absent.
const BYTE* FindPackageResource(HINSTANCE instance, WORD id, DWORD& size) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), profile::PACKAGE_RESOURCE_TYPE);
    size = found ? SizeofResource(instance, found) : 0;
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    return loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
}

// Sets the file's final size before the first byte is written, so that the file system can
// place it whole, and goes back to the start.
bool SetFinalSize(HANDLE file, DWORD size) {
    LARGE_INTEGER end;
    end.QuadPart = size;
    LARGE_INTEGER start = {};
    return SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file) &&
           SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
}

// The writer cannot stay open: the shell's start of the installer opens the file for
// execution without sharing writing. A second handle, reading and sharing writing with the
// writer, keeps the file from being deleted or renamed while the writer closes; then the
// held handle, sharing reading only, takes over from both.
void HoldForLaunch(const wchar_t* path, FileHandle& writer, FileHandle& held) {
    FileHandle bridge(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!bridge.IsValid()) return;
    writer.Reset();
    held.Reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

int FileNameOfPath(wchar_t* path) {
    for (int i = lstrlenW(path) - 1; i >= 0; --i) {
        if (path[i] == L'\\') {
            MoveMemory(path, path + i + 1, (lstrlenW(path + i + 1) + 1) * sizeof(wchar_t));
            return i;
        }
    }
    return 0;
}

bool CreateExtractionFolder(const wchar_t* tempPath, DWORD tick, wchar_t (&folder)[MAX_PATH]) {
    PrivateFolderSecurity security;
    for (DWORD attempt = 0; attempt < profile::FOLDER_ATTEMPTS; ++attempt) {
        if (!FormatInto(folder, profile::FOLDER_FORMAT, tempPath, tick + attempt)) return false;
        // A folder that cannot be closed to others is no place of this run's own.
        if (!security.IsValid()) return false;
        if (CreateDirectoryW(folder, security.Attributes())) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool LocatePackage(HINSTANCE instance, PackageBytes& package) {
    DWORD size = 0;
    const BYTE* data = FindPackageResource(instance, profile::PACKAGE_RESOURCE_ID, size);
    if (!data || size == 0) return false;
    package.module = instance;
    package.data = data;
    package.size = size;
    DWORD digestSize = 0;
    const BYTE* digest = FindPackageResource(instance, profile::PACKAGE_DIGEST_RESOURCE_ID, digestSize);
    package.hasDigest = digest && digestSize == 4;
    if (package.hasDigest) {
        package.digest = digest[0] | (digest[1] << 8) | (digest[2] << 16) | (static_cast<DWORD>(digest[3]) << 24);
    }
    return true;
}

ExtractOutcome ExtractPackage(HINSTANCE instance, const wchar_t* packagePath, PackageBytes& package,
                              FileHandle& packageFile) {
    // The error is the resource lookup's: the wrap tool never makes an empty package.
    if (!LocatePackage(instance, package)) {
        WriteDebugLine(profile::STEP_PACKAGE, GetLastError());
        return ExtractOutcome::NoPackage;
    }
    // A package that cannot be checked counts as damaged: it is never written anywhere.
    if (!package.hasDigest) {
        WriteDebugLine(profile::STEP_PACKAGE_CHECK, ERROR_INVALID_DATA);
        return ExtractOutcome::Damaged;
    }
    if (!packagePath) return ExtractOutcome::Failed;
    switch (WritePackageFile(packagePath, package, packageFile)) {
        case WriteOutcome::Written:
            return ExtractOutcome::Written;
        case WriteOutcome::Damaged:
            WriteDebugLine(profile::STEP_PACKAGE_CHECK, ERROR_CRC);
            return ExtractOutcome::Damaged;
        default:
            WriteDebugLine(profile::STEP_PACKAGE_WRITE, GetLastError());
            return ExtractOutcome::Failed;
    }
}

WriteOutcome WritePackageFile(const wchar_t* path, const PackageBytes& package, FileHandle& held) {
    held.Reset();
    // Shared for reading only from its creation on, and never inherited: nothing else may
    // write, delete or rename the installer between its first byte and its end.
    FileHandle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (!file.IsValid()) return WriteOutcome::NotWritten;
    FileHandle source;
    OpenPackageSource(package, source);
    DWORD digest = 0;
    bool whole = package.data && SetFinalSize(file.Get(), package.size) &&
                 CopyPackage(file.Get(), package, source.Get(), digest);
    source.Reset();
    bool matches = whole && package.hasDigest && digest == package.digest;
    if (matches) HoldForLaunch(path, file, held);
    file.Reset();
    if (held.IsValid()) return WriteOutcome::Written;
    // A truncated or damaged installer must never be launched, nor stay behind.
    DeleteFileW(path);
    return whole && !matches ? WriteOutcome::Damaged : WriteOutcome::NotWritten;
}

void DeleteIfPresent(const wchar_t* folder, const wchar_t* file) {
    WIN32_FIND_DATAW found;
    FindHandle search(FindFirstFileW(folder, &found));
    if (search.IsValid()) DeleteFileW(file);
}

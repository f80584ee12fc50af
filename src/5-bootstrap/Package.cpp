#include "5-bootstrap/Package.h"

#include "Profile.h"
#include "1-platform/ScopedHandle.h"
#include "2-text/BoundedFormat.h"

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
    for (DWORD attempt = 0; attempt < profile::FOLDER_ATTEMPTS; ++attempt) {
        if (!FormatInto(folder, profile::FOLDER_FORMAT, tempPath, tick + attempt)) return false;
        if (CreateDirectoryW(folder, nullptr)) return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

ExtractOutcome ExtractPackage(HINSTANCE instance, const wchar_t* packagePath, PackageBytes& package) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(profile::PACKAGE_RESOURCE_ID),
                                profile::PACKAGE_RESOURCE_TYPE);
    DWORD size = found ? SizeofResource(instance, found) : 0;
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    if (!loaded || size == 0) return ExtractOutcome::NoPackage;
    package.data = static_cast<const BYTE*>(LockResource(loaded));
    package.size = size;
    if (packagePath && WritePackageFile(packagePath, package)) return ExtractOutcome::Written;
    return ExtractOutcome::Failed;
}

bool WritePackageFile(const wchar_t* path, const PackageBytes& package) {
    // No sharing: nothing else may change the installer between its write and its launch.
    FileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
    if (!file.IsValid()) return false;
    SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
    DWORD written = 0;
    bool whole = package.data && WriteFile(file.Get(), package.data, package.size, &written, nullptr) &&
                 written == package.size;
    file.Close();
    // A truncated installer must never be launched.
    if (!whole) DeleteFileW(path);
    return whole;
}

void DeleteIfPresent(const wchar_t* folder, const wchar_t* file) {
    WIN32_FIND_DATAW found;
    FindHandle search(FindFirstFileW(folder, &found));
    if (search.IsValid()) DeleteFileW(file);
}

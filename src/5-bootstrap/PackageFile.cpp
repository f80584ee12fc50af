#include "5-bootstrap/PackageFile.h"

#include "1-platform/CRuntime.h"
#include "1-platform/ImageFile.h"
#include "1-platform/RelativeOpen.h"
#include "4-folders/Folders.h"
#include "5-bootstrap/PackageCopy.h"
#include "Profile.h"

namespace {

// How often, and how many milliseconds apart, the package file is tried again in the run's
// folder while another handle's sharing refuses it (a program that has just moved a file
// to that name holds it a moment longer): at most about a second.
constexpr DWORD PACKAGE_OPEN_ATTEMPTS = 50;
constexpr DWORD PACKAGE_OPEN_RETRY_MS = 20;

// Opens the file at path or, with a folder, the file of path's name in that folder; error
// tells why not.
FileHandle OpenPackageFile(HANDLE folder, const wchar_t* path, DWORD access, DWORD sharing, bool create, DWORD& error) {
    if (!folder) {
        FileHandle file(CreateFileW(path, access, sharing, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        error = GetLastError();
        return file;
    }
    for (DWORD attempt = 1;; ++attempt) {
        LONG status;
        FileHandle file = OpenRelative(folder, LastComponent(path), false, access, sharing,
                                       create ? RELATIVE_CREATE_ALWAYS : RELATIVE_OPEN_EXISTING, nullptr, status);
        error = GetLastError();
        if (status != RELATIVE_SHARING_VIOLATION || attempt == PACKAGE_OPEN_ATTEMPTS) return file;
        Sleep(PACKAGE_OPEN_RETRY_MS);
    }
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

// ERROR_SUCCESS when a and b are handles of one file (the same volume serial number and file
// index), ERROR_BAD_PATHNAME when they are not, or the error of asking.
DWORD CompareFiles(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    if (!GetFileInformationByHandle(a, &first) || !GetFileInformationByHandle(b, &second)) return GetLastError();
    bool same = first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
                first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
    return same ? ERROR_SUCCESS : ERROR_BAD_PATHNAME;
}

}  // namespace

const BYTE* FindOwnResource(HINSTANCE instance, const wchar_t* type, WORD id, DWORD& size, DWORD& error) {
    HRSRC found = FindResourceExW(instance, type, MAKEINTRESOURCEW(id), profile::RESOURCE_LANGUAGE);
    error = found ? ERROR_RESOURCE_DATA_NOT_FOUND : GetLastError();
    size = found ? SizeofResource(instance, found) : 0;
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    return loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
}

int FileNameOfPath(wchar_t* path) {
    for (int i = lstrlenW(path) - 1; i >= 0; --i) {
        if (path[i] == L'\\') {
            MoveMemory(path, path + i + 1, (lstrlenW(path + i + 1) + 1) * sizeof(wchar_t));
            return i;
        }
    }
    return 0;
}

PackageWrite WritePackageFile(const wchar_t* path, const PackageBytes& package, HANDLE folder) {
    PackageWrite write;
    DWORD& error = write.error;
    // Shared for reading only from its creation on, and never inherited: nothing else may
    // write, delete or rename the installer between its first byte and its end.
    FileHandle file = OpenPackageFile(folder, path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, true, error);
    if (!file.IsValid()) return write;
    // The writer cannot stay open: the shell's start of the installer opens the file for
    // execution without sharing writing. A second handle, opened before the first byte,
    // reading and sharing writing with the writer, keeps the file from being deleted or
    // renamed while the writer closes; then the held handle, sharing reading only, takes over.
    FileHandle bridge = OpenPackageFile(folder, path, GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, error);
    // Marked for deletion until it is held for the launch: a run that fails, or is ended,
    // before then leaves nothing, whoever else has the file open meanwhile, and nobody can
    // open it while it is marked.
    DWORD marked = SetDeleteOnClose(file.Get(), true);
    bool pending = marked == ERROR_SUCCESS;
    bool whole = false;
    bool matches = false;
    if (bridge.IsValid() && pending) {
        FileHandle source = OpenImageBytes(package.module, package.data, package.size);
        DWORD digest = 0;
        whole = package.data && SetFinalSize(file.Get(), package.size) &&
                CopyPackage(file.Get(), package, source.Get(), digest);
        error = whole ? ERROR_SUCCESS : GetLastError();
        matches = whole && package.hasDigest && digest == package.digest;
    } else if (bridge.IsValid()) {
        error = marked;
    }
    // The launch cannot open a file that is to be deleted: the mark goes only once the
    // checked file is whole.
    if (matches) {
        error = SetDeleteOnClose(file.Get(), false);
        pending = error != ERROR_SUCCESS;
    }
    bool replaced = false;
    if (matches && !pending) {
        file.Reset();
        write.file = OpenPackageFile(folder, path, GENERIC_READ, FILE_SHARE_READ, false, error);
        // While the bridge alone held it, the file could be renamed away and another put at
        // its name: only the very file written and checked may be held. The bridge keeps it
        // open meanwhile, so that its index cannot pass to another file.
        DWORD same = write.file.IsValid() ? CompareFiles(write.file.Get(), bridge.Get()) : ERROR_SUCCESS;
        if (same != ERROR_SUCCESS) {
            write.file.Reset();
            replaced = true;
            error = same == ERROR_BAD_PATHNAME ? ERROR_FILE_INVALID : same;
        }
    }
    file.Reset();
    bridge.Reset();
    if (write.file.IsValid()) {
        write.outcome = WriteOutcome::Written;
        write.error = ERROR_SUCCESS;
        return write;
    }
    // A truncated or damaged installer must never be launched, nor stay behind; neither may
    // a file that was put in its place.
    if (!pending) RemovePackageFile(folder, path);
    if (whole && !matches) write.outcome = WriteOutcome::Damaged;
    if (replaced) write.outcome = WriteOutcome::Replaced;
    return write;
}

DWORD RemovePackageFile(HANDLE folder, const wchar_t* path) {
    DWORD error;
    FileHandle file =
        OpenPackageFile(folder, path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, error);
    return file.IsValid() ? SetDeleteOnClose(file.Get(), true) : error;
}

DWORD LeadsToFile(const wchar_t* path, HANDLE held) {
    FileHandle opened(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    return opened.IsValid() ? CompareFiles(opened.Get(), held) : GetLastError();
}

DWORD CheckLaunchPath(const wchar_t* path, HANDLE held) {
    // Win32's path rules drop a trailing dot of a component and fold . and ..: a path that
    // they would change names another file than the one held. A blank ends a folder's name
    // as any other character does; only the file name's last blank goes.
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    bool plain = length > 0 && length < MAX_PATH && wcscmp(full, path) == 0;
    for (const wchar_t* at = path; plain && *at; ++at) {
        if ((at[1] == L'\\' && *at == L'.') || (at[1] == L'\0' && (*at == L'.' || *at == L' '))) plain = false;
    }
    return plain ? LeadsToFile(path, held) : ERROR_BAD_PATHNAME;
}

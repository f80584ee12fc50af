#include "5-bootstrap/Package.h"

#include "1-platform/RelativeOpen.h"
#include "1-platform/SystemLibrary.h"
#include "2-text/BoundedFormat.h"
#include "2-text/DebugLine.h"
#include "5-bootstrap/PackageCopy.h"
#include "5-bootstrap/PackageSource.h"
#include "5-bootstrap/PrivateFolder.h"
#include "Profile.h"

namespace {

// The held folder shares reading and writing, so that the installer and others may work in
// it, but never deleting, which renaming it needs too.
constexpr DWORD HELD_FOLDER_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;

using FinalPathRoutine = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// The bytes of one resource of the package's type; null when it is absent, and error says why.
const BYTE* FindPackageResource(HINSTANCE instance, WORD id, DWORD& size, DWORD& error) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), profile::PACKAGE_RESOURCE_TYPE);
    error = found ? ERROR_RESOURCE_DATA_NOT_FOUND : GetLastError();
    size = found ? SizeofResource(instance, found) : 0;
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    return loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
}

// What follows the last backslash of path.
const wchar_t* LastComponent(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at; ++at) {
        if (*at == L'\\') name = at + 1;
    }
    return name;
}

// Opens the file at path or, with a folder, the file of path's name in that folder; error
// tells why not.
HANDLE OpenPackageFile(HANDLE folder, const wchar_t* path, DWORD access, DWORD sharing, bool create, DWORD& error) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!folder) {
        file = CreateFileW(path, access, sharing, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        return file;
    }
    for (DWORD attempt = 0; attempt < profile::PACKAGE_OPEN_ATTEMPTS; ++attempt) {
        LONG status = OpenRelative(folder, LastComponent(path), false, access, sharing,
                                   create ? RELATIVE_CREATE_ALWAYS : RELATIVE_OPEN_EXISTING, nullptr, file);
        error = GetLastError();
        if (status != RELATIVE_SHARING_VIOLATION) break;
        Sleep(profile::PACKAGE_OPEN_RETRY_MS);
    }
    return file;
}

// Puts in path the path that the system resolves the held folder to, where it can say
// (Vista and later): every folder on it is then a real one, not a link that could be pointed
// elsewhere meanwhile, and while the held folder is open inside them none of them can be
// renamed, deleted or made a link. False, and path unchanged, when that would not fit.
bool ResolveHeldPath(HANDLE folder, wchar_t (&path)[MAX_PATH]) {
    FinalPathRoutine finalPath = nullptr;
    if (!LookupRoutine(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW", finalPath)) return true;
    wchar_t resolved[MAX_PATH + 8];
    DWORD length = finalPath(folder, resolved, MAX_PATH + 8, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Where the system cannot say, the composed path is the one the folder was made at.
    if (length == 0) return true;
    if (length >= MAX_PATH + 8) return false;
    // The shell takes plain paths: \\?\C:\... becomes C:\..., \\?\UNC\server\... \\server\...
    const wchar_t* plain = resolved;
    if (wcsncmp(resolved, L"\\\\?\\UNC\\", 8) == 0) {
        resolved[6] = L'\\';
        plain = resolved + 6;
    } else if (wcsncmp(resolved, L"\\\\?\\", 4) == 0) {
        plain = resolved + 4;
    }
    if (lstrlenW(plain) >= MAX_PATH) return false;
    lstrcpyW(path, plain);
    return true;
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

DWORD CreateExtractionFolder(const wchar_t* tempPath, DWORD tick, wchar_t (&folder)[MAX_PATH], FileHandle& held,
                             ACCESS_MASK access) {
    held.Reset();
    folder[0] = L'\0';
    PrivateFolderSecurity security;
    // The temporary-files folder, opened once: each name is made in the folder this handle
    // holds, not wherever its path may lead by then.
    FileHandle temp(CreateFileW(tempPath, FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD error = temp.IsValid() ? ERROR_SUCCESS : GetLastError();
    // A folder that cannot be closed to others is no place of this run's own.
    if (!error && !security.IsValid()) error = ERROR_INVALID_SECURITY_DESCR;
    // On a share the server, not this run, decides who writes beside an elevated installer.
    RunLevel level;
    if (!error && ReadRunLevel(level) && level.elevated && IsOnRemoteVolume(temp.Get())) error = ERROR_REM_NOT_LIST;
    for (DWORD attempt = 0; !error && attempt < profile::FOLDER_ATTEMPTS; ++attempt) {
        if (!FormatInto(folder, profile::FOLDER_FORMAT, tempPath, tick + attempt)) {
            folder[0] = L'\0';
            return ERROR_FILENAME_EXCED_RANGE;
        }
        // Made and held in one step: there is no moment at which another program could
        // rename it away and put its own in its place.
        HANDLE made;
        LONG status = OpenRelative(temp.Get(), LastComponent(folder), true, access, HELD_FOLDER_SHARING,
                                   RELATIVE_CREATE_NEW, security.Descriptor(), made);
        if (status == RELATIVE_NAME_TAKEN) continue;
        if (status < 0) return GetLastError();
        held.Reset(made);
        if (ResolveHeldPath(held.Get(), folder)) return ERROR_SUCCESS;
        held.Reset();
        RemoveDirectoryW(folder);
        folder[0] = L'\0';
        return ERROR_FILENAME_EXCED_RANGE;
    }
    return error ? error : ERROR_ALREADY_EXISTS;
}

ExtractOutcome LocatePackage(HINSTANCE instance, PackageBytes& package, DWORD& error) {
    DWORD size = 0;
    const BYTE* data = FindPackageResource(instance, profile::PACKAGE_RESOURCE_ID, size, error);
    if (!data || size == 0) return ExtractOutcome::NoPackage;
    package.module = instance;
    package.data = data;
    package.size = size;
    DWORD digestSize = 0;
    DWORD digestError;
    const BYTE* digest = FindPackageResource(instance, profile::PACKAGE_DIGEST_RESOURCE_ID, digestSize, digestError);
    // A patched resource directory can place either resource anywhere and give it any size:
    // only bytes that lie whole in the image's own file data are ever read.
    DWORD offset = 0;
    package.hasDigest = digest && digestSize == 4 && FindFileOffset(instance, digest, digestSize, offset);
    if (!package.hasDigest || !FindFileOffset(instance, data, size, offset)) return ExtractOutcome::Damaged;
    package.digest = digest[0] | (digest[1] << 8) | (digest[2] << 16) | (static_cast<DWORD>(digest[3]) << 24);
    return ExtractOutcome::Located;
}

ExtractOutcome ExtractPackage(HANDLE folder, const wchar_t* packagePath, const PackageBytes& package,
                              FileHandle& packageFile) {
    DWORD error = ERROR_SUCCESS;
    switch (WritePackageFile(packagePath, package, packageFile, error, folder)) {
        case WriteOutcome::Written:
            return ExtractOutcome::Written;
        case WriteOutcome::Damaged:
            WriteDebugLine(profile::STEP_PACKAGE_CHECK, ERROR_CRC);
            return ExtractOutcome::Damaged;
        default:
            WriteDebugLine(profile::STEP_PACKAGE_WRITE, error);
            return ExtractOutcome::Failed;
    }
}

WriteOutcome WritePackageFile(const wchar_t* path, const PackageBytes& package, FileHandle& held, DWORD& error,
                              HANDLE folder) {
    held.Reset();
    // Shared for reading only from its creation on, and never inherited: nothing else may
    // write, delete or rename the installer between its first byte and its end.
    FileHandle file(OpenPackageFile(folder, path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, true, error));
    if (!file.IsValid()) return WriteOutcome::NotWritten;
    // The writer cannot stay open: the shell's start of the installer opens the file for
    // execution without sharing writing. A second handle, opened before the first byte,
    // reading and sharing writing with the writer, keeps the file from being deleted or
    // renamed while the writer closes; then the held handle, sharing reading only, takes over.
    FileHandle bridge(OpenPackageFile(folder, path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      false, error));
    // Marked for deletion until it is held for the launch: a run that fails, or is ended,
    // before then leaves nothing, whoever else has the file open meanwhile, and nobody can
    // open it while it is marked.
    DWORD marked = SetDeleteOnClose(file.Get(), true);
    bool pending = marked == ERROR_SUCCESS;
    bool whole = false;
    bool matches = false;
    if (bridge.IsValid() && pending) {
        FileHandle source;
        OpenPackageSource(package, source);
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
    if (matches && !pending) {
        file.Reset();
        held.Reset(OpenPackageFile(folder, path, GENERIC_READ, FILE_SHARE_READ, false, error));
    }
    file.Reset();
    bridge.Reset();
    if (held.IsValid()) return WriteOutcome::Written;
    // A truncated or damaged installer must never be launched, nor stay behind.
    if (!pending) RemovePackageFile(folder, path);
    return whole && !matches ? WriteOutcome::Damaged : WriteOutcome::NotWritten;
}

void RemovePackageFile(HANDLE folder, const wchar_t* path) {
    DWORD error;
    FileHandle file(OpenPackageFile(folder, path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false,
                                    error));
    if (file.IsValid()) SetDeleteOnClose(file.Get(), true);
}

DWORD CheckLaunchPath(const wchar_t* path, HANDLE held) {
    // Win32's path rules drop a trailing dot or blank of a component and fold . and ..: a
    // path that they would change names another file than the one held.
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    bool plain = length > 0 && length < MAX_PATH && wcscmp(full, path) == 0;
    for (const wchar_t* at = path; plain && *at; ++at) {
        if ((at[1] == L'\\' || at[1] == L'\0') && (*at == L'.' || *at == L' ')) plain = false;
    }
    if (!plain) return ERROR_BAD_PATHNAME;
    FileHandle opened(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    if (!opened.IsValid()) return GetLastError();
    BY_HANDLE_FILE_INFORMATION atPath;
    BY_HANDLE_FILE_INFORMATION kept;
    if (!GetFileInformationByHandle(opened.Get(), &atPath) || !GetFileInformationByHandle(held, &kept)) {
        return GetLastError();
    }
    bool same = atPath.dwVolumeSerialNumber == kept.dwVolumeSerialNumber &&
                atPath.nFileIndexHigh == kept.nFileIndexHigh && atPath.nFileIndexLow == kept.nFileIndexLow;
    return same ? ERROR_SUCCESS : ERROR_BAD_PATHNAME;
}

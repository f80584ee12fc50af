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

// The bytes of one resource of the package's type; null when it is absent.
const BYTE* FindPackageResource(HINSTANCE instance, WORD id, DWORD& size) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), profile::PACKAGE_RESOURCE_TYPE);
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

// Opens the file at path or, with a folder, the file of path's name in that folder.
HANDLE OpenPackageFile(HANDLE folder, const wchar_t* path, DWORD access, DWORD sharing, bool create) {
    if (!folder) {
        return CreateFileW(path, access, sharing, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    for (DWORD attempt = 0; attempt < profile::PACKAGE_OPEN_ATTEMPTS; ++attempt) {
        if (OpenRelative(folder, LastComponent(path), false, access, sharing,
                         create ? RELATIVE_CREATE_ALWAYS : RELATIVE_OPEN_EXISTING, nullptr,
                         file) != RELATIVE_SHARING_VIOLATION) {
            break;
        }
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

// The writer cannot stay open: the shell's start of the installer opens the file for
// execution without sharing writing. A second handle, reading and sharing writing with the
// writer, keeps the file from being deleted or renamed while the writer closes; then the
// held handle, sharing reading only, takes over from both.
void HoldForLaunch(HANDLE folder, const wchar_t* path, FileHandle& writer, FileHandle& held) {
    FileHandle bridge(OpenPackageFile(folder, path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false));
    if (!bridge.IsValid()) return;
    writer.Reset();
    held.Reset(OpenPackageFile(folder, path, GENERIC_READ, FILE_SHARE_READ, false));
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

bool CreateExtractionFolder(const wchar_t* tempPath, DWORD tick, wchar_t (&folder)[MAX_PATH], FileHandle& held) {
    held.Reset();
    PrivateFolderSecurity security;
    // The temporary-files folder, opened once: each name is made in the folder this handle
    // holds, not wherever its path may lead by then.
    FileHandle temp(CreateFileW(tempPath, FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    for (DWORD attempt = 0; attempt < profile::FOLDER_ATTEMPTS; ++attempt) {
        if (!FormatInto(folder, profile::FOLDER_FORMAT, tempPath, tick + attempt)) return false;
        // A folder that cannot be closed to others is no place of this run's own.
        if (!security.IsValid() || !temp.IsValid()) return false;
        // Made and held in one step: there is no moment at which another program could
        // rename it away and put its own in its place.
        HANDLE made;
        LONG status = OpenRelative(temp.Get(), LastComponent(folder), true, FILE_TRAVERSE, HELD_FOLDER_SHARING,
                                   RELATIVE_CREATE_NEW, security.Descriptor(), made);
        if (status == RELATIVE_NAME_TAKEN) continue;
        if (status < 0) return false;
        held.Reset(made);
        if (ResolveHeldPath(held.Get(), folder)) return true;
        held.Reset();
        RemoveDirectoryW(folder);
        folder[0] = L'\0';
        return false;
    }
    return false;
}

ExtractOutcome LocatePackage(HINSTANCE instance, PackageBytes& package) {
    DWORD size = 0;
    const BYTE* data = FindPackageResource(instance, profile::PACKAGE_RESOURCE_ID, size);
    if (!data || size == 0) return ExtractOutcome::NoPackage;
    package.module = instance;
    package.data = data;
    package.size = size;
    DWORD digestSize = 0;
    const BYTE* digest = FindPackageResource(instance, profile::PACKAGE_DIGEST_RESOURCE_ID, digestSize);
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
    if (!folder) return ExtractOutcome::Failed;
    switch (WritePackageFile(packagePath, package, packageFile, folder)) {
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

WriteOutcome WritePackageFile(const wchar_t* path, const PackageBytes& package, FileHandle& held, HANDLE folder) {
    held.Reset();
    // Shared for reading only from its creation on, and never inherited: nothing else may
    // write, delete or rename the installer between its first byte and its end.
    FileHandle file(OpenPackageFile(folder, path, GENERIC_WRITE, FILE_SHARE_READ, true));
    if (!file.IsValid()) return WriteOutcome::NotWritten;
    FileHandle source;
    OpenPackageSource(package, source);
    DWORD digest = 0;
    bool whole = package.data && SetFinalSize(file.Get(), package.size) &&
                 CopyPackage(file.Get(), package, source.Get(), digest);
    source.Reset();
    bool matches = whole && package.hasDigest && digest == package.digest;
    if (matches) HoldForLaunch(folder, path, file, held);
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

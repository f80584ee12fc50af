#include "5-bootstrap/ExtractionFolder.h"

#include "1-platform/CRuntime.h"
#include "1-platform/RelativeOpen.h"
#include "1-platform/SystemLibrary.h"
#include "2-text/BoundedFormat.h"
#include "4-folders/Folders.h"
#include "4-folders/PrivateFolder.h"
#include "Profile.h"

namespace {

// The held folder shares reading and writing, so that the installer and others may work in
// it, but never deleting, which renaming it needs too.
constexpr DWORD HELD_FOLDER_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;
// How many tick values are tried before the extraction folder counts as impossible to make.
constexpr DWORD FOLDER_ATTEMPTS = 65536;

using FinalPathRoutine = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// Puts in path the path that the system resolves the held folder to, where it can say
// (Vista and later): every folder on it is then a real one, not a link that could be pointed
// elsewhere meanwhile, and while the held folder is open inside them none of them can be
// renamed, deleted or made a link. False, and path unchanged, when that would not fit.
bool ResolveHeldPath(HANDLE folder, wchar_t (&path)[MAX_PATH]) {
    FinalPathRoutine finalPath = nullptr;
    if (!LookupRoutine(KernelLibrary(), "GetFinalPathNameByHandleW", finalPath)) return true;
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
    lstrcpynW(path, plain, MAX_PATH);
    return true;
}

}  // namespace

FileHandle CreateExtractionFolder(const wchar_t* tempPath, DWORD tick, wchar_t (&folder)[MAX_PATH], DWORD& error,
                                  ACCESS_MASK access, HANDLE parent) {
    folder[0] = L'\0';
    PrivateFolderSecurity security;
    // The temporary-files folder, opened once: each name is made in the folder this handle
    // holds, not wherever its path may lead by then.
    FileHandle temp;
    if (!parent) {
        // Its attributes' access for the volume's answers.
        temp = FileHandle(CreateFileW(tempPath, FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        parent = temp.Get();
    }
    error = parent != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
    // A folder that cannot be closed to others is no place of this run's own.
    if (!error && !security.IsValid()) error = ERROR_INVALID_SECURITY_DESCR;
    // On a share the server, not this run, decides who writes beside an elevated installer; a
    // volume without persistent ACLs keeps neither the DACL nor the label.
    if (!error && RunsElevated()) error = CheckProtectingVolume(parent);
    // Every way out hands back this one holder, empty unless a folder was made and resolved.
    FileHandle held;
    static_assert(FormatTakes<const wchar_t*, DWORD>(profile::FOLDER_FORMAT),
                  "a folder is named from a path and a tick");
    for (DWORD attempt = 0; !error && attempt < FOLDER_ATTEMPTS; ++attempt) {
        if (!FormatInto(folder, profile::FOLDER_FORMAT, tempPath, tick + attempt)) {
            folder[0] = L'\0';
            error = ERROR_FILENAME_EXCED_RANGE;
            return held;
        }
        // Made and held in one step: there is no moment at which another program could
        // rename it away and put its own in its place.
        LONG status;
        held = OpenRelative(parent, LastComponent(folder), true, access, HELD_FOLDER_SHARING, RELATIVE_CREATE_NEW,
                            security.Descriptor(), status);
        if (status == RELATIVE_NAME_TAKEN) continue;
        if (status < 0) {
            error = GetLastError();
            return held;
        }
        if (ResolveHeldPath(held.Get(), folder)) return held;
        held.Reset();
        RemoveDirectoryW(folder);
        folder[0] = L'\0';
        error = ERROR_FILENAME_EXCED_RANGE;
        return held;
    }
    if (!error) error = ERROR_ALREADY_EXISTS;
    return held;
}

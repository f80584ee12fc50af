#include "4-folders/Folders.h"

#include "1-platform/CRuntime.h"

#include "1-platform/WindowsVersion.h"
#include "1-platform/RelativeOpen.h"
#include "1-platform/Scoped.h"
#include "1-platform/SystemLibrary.h"
#include "1-platform/SystemRoutines.h"
#include "2-text/RefString.h"
#include "4-folders/PrivateFolder.h"
#include "Profile.h"

namespace {

// A text that a COM routine allocated for its caller.
struct TaskMemoryTraits : NullIsNone<wchar_t*> {
    static void Close(wchar_t* text) { sys::CoTaskMemFree(text); }
};

// Puts the user-data known folder's path into path: for an elevated run its default place in
// the profile, never made; otherwise where the user's settings put it, made when missing.
// Leaves path as it was when the routine is missing or gives no path; false when the path it
// gave could not be copied for want of memory (the roaming folder would be another folder).
bool AssignKnownFolder(RefString& path, bool elevated) {
    SystemLibrary shell(profile::KNOWN_FOLDER_LIBRARY);
    decltype(&::SHGetKnownFolderPath) getKnownFolderPath = nullptr;
    if (!shell.Find("SHGetKnownFolderPath", getKnownFolderPath)) return true;
    Scoped<TaskMemoryTraits> found;
    HRESULT status = getKnownFolderPath(profile::USER_DATA_KNOWN_FOLDER,
                                        elevated ? KF_FLAG_DEFAULT_PATH : KF_FLAG_CREATE, nullptr, found.Put());
    return FAILED(status) || !found.IsValid() || path.Assign(found.Get());
}

// Puts the user-data folder's path into path and the length of the shell's folder that it
// starts with into baseLength; false when the path could not be put together whole.
bool ComposeUserDataFolder(RefString& path, int& baseLength, bool elevated) {
    baseLength = 0;
    if (IsVistaOrLater() && !AssignKnownFolder(path, elevated)) return false;
    // A text cut short by a lack of memory would name another folder.
    bool whole = true;
    if (path.IsEmpty()) {
        wchar_t roaming[MAX_PATH] = {};
        bool found = elevated ? GetShellFolderPath(CSIDL_APPDATA, roaming, SHGFP_TYPE_DEFAULT) == S_OK
                              : sys::SHGetSpecialFolderPathW(nullptr, roaming, CSIDL_APPDATA, TRUE) != FALSE;
        if (found) {
            roaming[MAX_PATH - 1] = L'\0';
            whole = path.Assign(roaming);
            baseLength = path.Length();
            whole = whole && path.Append(profile::USER_DATA_SUFFIX);
        }
    } else {
        baseLength = path.Length();
    }
    return whole && path.Append(profile::USER_DATA_SUBFOLDER);
}

}  // namespace

const wchar_t* LastComponent(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at; ++at) {
        if (*at == L'\\') name = at + 1;
    }
    return name;
}

HRESULT GetShellFolderPath(int csidl, wchar_t (&out)[MAX_PATH], DWORD type) {
    SystemLibrary library(profile::FOLDER_PATH_LIBRARY);
    decltype(&::SHGetFolderPathW) getFolderPath = nullptr;
    if (!library.Find("SHGetFolderPathW", getFolderPath)) return 1;
    wchar_t found[MAX_PATH] = {};
    HRESULT status = getFolderPath(nullptr, csidl, nullptr, type, found);
    if (status == S_OK) {
        found[MAX_PATH - 1] = L'\0';
        lstrcpynW(out, found, MAX_PATH);
    }
    return status;
}

FileHandle OpenUserDataFolder(wchar_t (&path)[MAX_PATH], DWORD& error) {
    path[0] = L'\0';
    RefString composed;
    int baseLength = 0;
    if (!ComposeUserDataFolder(composed, baseLength, RunsElevated())) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return FileHandle();
    }
    // Never cut: a shortened path names another folder. Without a shell folder there is none.
    error = baseLength == 0 ? ERROR_PATH_NOT_FOUND : composed.Length() >= MAX_PATH ? ERROR_FILENAME_EXCED_RANGE : 0;
    if (error) return FileHandle();
    lstrcpynW(path, composed.Text(), baseLength + 1);
    // The shell's folder is opened by its path, as the temporary-files folder is; each level
    // below it is the product's own, opened or made in the level above it and refused when it
    // is a link, before anything is made in it.
    FileHandle level(CreateFileW(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!level.IsValid()) error = GetLastError();
    lstrcpynW(path, composed.Text(), MAX_PATH);
    for (const wchar_t* at = path + baseLength; !error && *at == L'\\';) {
        wchar_t name[MAX_PATH];
        int length = 0;
        for (++at; *at != L'\0' && *at != L'\\'; ++at) name[length++] = *at;
        name[length] = L'\0';
        // Shared for reading and writing only: while held, the checked level keeps its name. A
        // link at the name is opened itself (and refused below): followed, an open that may
        // create would first make the folder where a link to nothing leads.
        LONG status;
        FileHandle next =
            OpenRelative(level.Get(), name, true, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, RELATIVE_OPEN_ALWAYS, nullptr, status, true);
        error = status < 0 ? GetLastError() : CheckPlainEntry(level.Get(), name, next.Get());
        level = static_cast<FileHandle&&>(next);
    }
    if (!error) return level;
    path[0] = L'\0';
    return FileHandle();
}

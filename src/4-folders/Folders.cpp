#include "4-folders/Folders.h"

#include <wchar.h>

#include "1-platform/Generation.h"
#include "1-platform/Scoped.h"
#include "1-platform/SystemLibrary.h"
#include "1-platform/SystemRoutines.h"
#include "2-text/RefString.h"
#include "Profile.h"

namespace {

// A text that a COM routine allocated for its caller.
struct TaskMemoryTraits : NullIsNone<wchar_t*> {
    static void Close(wchar_t* text) { sys::CoTaskMemFree(text); }
};

// Adds text at the end of path; false when the string could not take all of it.
bool AppendWhole(RefString& path, const wchar_t* text) {
    int before = path.Length();
    path.Append(text);
    return path.Length() == before + lstrlenW(text);
}

// Puts the user-data known folder's path into path; leaves it as it was when the routine is
// missing or gives no path.
void AssignKnownFolder(RefString& path) {
    SystemLibrary shell(profile::KNOWN_FOLDER_LIBRARY);
    decltype(&::SHGetKnownFolderPath) getKnownFolderPath = nullptr;
    if (!shell.Find("SHGetKnownFolderPath", getKnownFolderPath)) return;
    Scoped<TaskMemoryTraits> found;
    HRESULT status = getKnownFolderPath(profile::USER_DATA_KNOWN_FOLDER, KF_FLAG_CREATE, nullptr, found.Put());
    if (SUCCEEDED(status) && found.IsValid()) path.Assign(found.Get());
}

}  // namespace

const wchar_t* LastComponent(const wchar_t* path) {
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at; ++at) {
        if (*at == L'\\') name = at + 1;
    }
    return name;
}

int RemoveLastComponent(wchar_t (&path)[MAX_PATH]) {
    for (int i = lstrlenW(path) - 1; i >= 0; --i) {
        if (path[i] == L'\\') {
            path[i] = L'\0';
            return i;
        }
    }
    lstrcpynW(path, NO_PARENT_TEXT, MAX_PATH);
    return 0;
}

int CreateFolderTree(const wchar_t* path) {
    int length = lstrlenW(path);
    // A cut copy would name another folder.
    if (length == 0 || length >= MAX_PATH) return 0;
    wchar_t folder[MAX_PATH];
    CopyMemory(folder, path, (length + 1) * sizeof(wchar_t));
    if (folder[length - 1] == L'\\') folder[length - 1] = L'\0';

    DWORD attributes = GetFileAttributesW(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;

    wchar_t parent[MAX_PATH];
    CopyMemory(parent, folder, (lstrlenW(folder) + 1) * sizeof(wchar_t));
    RemoveLastComponent(parent);
    // Every parent is shorter than its child, except the no-parent text, which is its own
    // parent: when that is missing too (the current folder is gone), the climb ends here.
    if (wcscmp(parent, folder) == 0) return 0;
    if (!CreateFolderTree(parent)) return 0;
    return CreateDirectoryW(folder, nullptr) ? 1 : 0;
}

HRESULT GetShellFolderPath(int csidl, wchar_t (&out)[MAX_PATH]) {
    SystemLibrary library(profile::FOLDER_PATH_LIBRARY);
    decltype(&::SHGetFolderPathW) getFolderPath = nullptr;
    if (!library.Find("SHGetFolderPathW", getFolderPath)) return 1;
    wchar_t found[MAX_PATH] = {};
    HRESULT status = getFolderPath(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, found);
    if (status == S_OK) {
        found[MAX_PATH - 1] = L'\0';
        lstrcpynW(out, found, MAX_PATH);
    }
    return status;
}

int GetUserDataFolder(wchar_t* out, int capacity) {
    if (capacity > 0) out[0] = L'\0';
    RefString path;
    if (IsVistaOrLater()) AssignKnownFolder(path);

    // A text cut short by a lack of memory would name another folder.
    bool whole = true;
    if (path.IsEmpty()) {
        wchar_t roaming[MAX_PATH] = {};
        if (sys::SHGetSpecialFolderPathW(nullptr, roaming, CSIDL_APPDATA, TRUE)) {
            roaming[MAX_PATH - 1] = L'\0';
            path.Assign(roaming);
            whole = path.Length() == lstrlenW(roaming) && AppendWhole(path, profile::USER_DATA_SUFFIX);
        }
    }
    whole = whole && AppendWhole(path, profile::USER_DATA_SUBFOLDER);
    if (!whole) return 0;

    // A folder that is not there and cannot be made is no answer: without a shell folder the
    // subfolder text alone names one at the current drive's root, and a file may stand where
    // the folder or a parent belongs.
    if (!CreateFolderTree(path.Text())) return 0;
    // Never cut: a shortened path names another folder.
    if (path.Length() >= capacity) return 0;
    lstrcpynW(out, path.Text(), capacity);
    return 1;
}

#include "5-bootstrap/ExtractionRoot.h"

#include "3-registry/RegKey.h"
#include "Profile.h"

namespace {

// A drive's root and below, or a share; a relative path would follow the current folder, and
// the device namespaces (\\?\, \\.\) are taken by none of the paths made from it.
bool IsFullPath(const wchar_t* path) {
    if (path[0] == L'\\') return path[1] == L'\\' && path[2] != L'\0' && path[2] != L'?' && path[2] != L'.';
    wchar_t drive = static_cast<wchar_t>(path[0] | 0x20);
    return drive >= L'a' && drive <= L'z' && path[1] == L':' && path[2] == L'\\';
}

// Puts the stored value into root, its variables expanded only when it is stored as a text
// to expand, and checks that it names a folder; 0, or why not.
DWORD UseAsRoot(const wchar_t* stored, bool expand, wchar_t (&root)[MAX_PATH]) {
    // One character is kept back for the backslash that the folder's name follows.
    DWORD expanded = lstrlenW(stored) + 1;
    if (expanded <= MAX_PATH - 1) lstrcpynW(root, stored, MAX_PATH - 1);
    if (expand) expanded = ExpandEnvironmentStringsW(stored, root, MAX_PATH - 1);
    if (expanded == 0) return GetLastError();
    if (expanded > MAX_PATH - 1) return ERROR_FILENAME_EXCED_RANGE;
    if (!IsFullPath(root)) return ERROR_BAD_PATHNAME;
    // In the form Win32 opens it (no doubled separators, no . or .., no forward slashes), as
    // the system resolves paths; the launch is handed only paths that are in that form already.
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(root, MAX_PATH - 1, full, nullptr);
    if (length == 0) return GetLastError();
    if (length >= MAX_PATH - 1) return ERROR_FILENAME_EXCED_RANGE;
    lstrcpynW(root, full, MAX_PATH - 1);
    DWORD attributes = GetFileAttributesW(root);
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
    int end = lstrlenW(root);
    if (root[end - 1] != L'\\') {
        root[end] = L'\\';
        root[end + 1] = L'\0';
    }
    return ERROR_SUCCESS;
}

}  // namespace

StepFailure ReadExtractionRoot(wchar_t (&root)[MAX_PATH]) {
    root[0] = L'\0';
    RegKey key;
    wchar_t stored[MAX_PATH];
    DWORD length = MAX_PATH;
    LONG status = key.Open(HKEY_LOCAL_MACHINE, profile::EXTRACTION_ROOT_KEY, KEY_QUERY_VALUE);
    if (status == ERROR_SUCCESS) status = key.QueryText(profile::EXTRACTION_ROOT_VALUE, stored, length);
    // No policy is the usual run, and says nothing.
    if (status == ERROR_FILE_NOT_FOUND) return StepFailure();
    // A REG_SZ is taken as it stands: the user's own variables must not move the root.
    DWORD type = REG_SZ;
    DWORD size = 0;
    if (status == ERROR_SUCCESS) status = key.QueryValue(profile::EXTRACTION_ROOT_VALUE, &type, nullptr, size);
    if (status == ERROR_SUCCESS) status = UseAsRoot(stored, type == REG_EXPAND_SZ, root);
    if (status == ERROR_SUCCESS) return StepFailure();
    root[0] = L'\0';
    return FailedAt(step::EXTRACTION_ROOT, status);
}

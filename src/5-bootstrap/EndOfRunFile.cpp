#include "5-bootstrap/EndOfRunFile.h"

#include <shlobj.h>

#include "2-text/BoundedFormat.h"
#include "4-folders/Folders.h"
#include "Profile.h"

StepFailure ComposeEndOfRunFile(const wchar_t* productText, const wchar_t* tempPath,
                                wchar_t (&endOfRunFile)[MAX_PATH]) {
    endOfRunFile[0] = L'\0';
    wchar_t commonDataFolder[MAX_PATH] = {};
    // An empty folder after the lookup means there is no such folder.
    GetShellFolderPath(CSIDL_COMMON_APPDATA, commonDataFolder);
    static_assert(FormatTakes<const wchar_t*, const wchar_t*>(profile::END_FILE_FORMAT_COMMON), "a folder and a name");
    static_assert(FormatTakes<const wchar_t*, const wchar_t*>(profile::END_FILE_FORMAT_TEMP), "a folder and a name");
    bool fits = true;
    if (commonDataFolder[0] != L'\0') {
        fits = FormatInto(endOfRunFile, profile::END_FILE_FORMAT_COMMON, commonDataFolder, productText);
    } else if (tempPath[0] != L'\0') {
        fits = FormatInto(endOfRunFile, profile::END_FILE_FORMAT_TEMP, tempPath, productText);
    } else {
        // Without either folder (a root served in place of a temporary-files path that could not
        // be had) the name alone would be a file of the current folder's.
        return FailedAt(step::END_FILE, ERROR_PATH_NOT_FOUND);
    }
    return fits ? StepFailure{} : FailedAt(step::END_FILE, ERROR_FILENAME_EXCED_RANGE);
}

StepFailure DeleteEndOfRunFile(const wchar_t* endOfRunFile) {
    if (endOfRunFile[0] == L'\0' || DeleteFileW(endOfRunFile)) return {};
    // Most installers leave no such file: only a file that stays is a failure.
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? StepFailure{} : FailedAt(step::END_FILE, error);
}

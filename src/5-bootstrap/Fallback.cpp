#include "5-bootstrap/Fallback.h"

#include "5-bootstrap/ExtractionFolder.h"

#include "1-platform/Scoped.h"
#include "1-platform/RelativeOpen.h"
#include "2-text/BoundedFormat.h"
#include "2-text/DebugLine.h"
#include "4-folders/Folders.h"
#include "Profile.h"

namespace {

// The product's own folders at the data folder's end (those that the run may have made): a
// link there could lead the fallback's writes anywhere. ERROR_SUCCESS, or why not.
DWORD RefuseLinks(const wchar_t* dataFolder) {
    wchar_t path[MAX_PATH];
    lstrcpynW(path, dataFolder, MAX_PATH);
    for (int level = 0; level < 2; ++level) {
        DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
        RemoveLastComponent(path);
    }
    return ERROR_SUCCESS;
}

}  // namespace

void RunExtractionFallback(const PackageBytes& package, const wchar_t* ownFileName) {
    wchar_t dataFolder[MAX_PATH] = {};
    wchar_t folderPath[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    // Room for the backslash that the folder's name follows.
    DWORD error = GetUserDataFolder(dataFolder, MAX_PATH - 1) ? RefuseLinks(dataFolder) : ERROR_PATH_NOT_FOUND;
    if (!error) {
        int end = lstrlenW(dataFolder);
        dataFolder[end] = L'\\';
        dataFolder[end + 1] = L'\0';
    }
    // Made and held by this run alone, as the extraction folder is: nothing planted at a
    // foreseeable name is ever written through or deleted.
    FileHandle folder;
    if (!error) folder = CreateExtractionFolder(dataFolder, GetTickCount(), folderPath, error, FILE_TRAVERSE | DELETE);
    if (!error && !FormatInto(file, profile::FALLBACK_PACKAGE_PATH_FORMAT, folderPath, ownFileName)) {
        error = ERROR_FILENAME_EXCED_RANGE;
    }
    if (!error) {
        PackageWrite written = WritePackageFile(file, package, folder.Get());
        error = written.error;
        if (written.outcome == WriteOutcome::Written) {
            written.file.Reset();
            RemovePackageFile(folder.Get(), file);
        }
    }
    // Its folder goes too, through the handle that made it, once its file has gone.
    if (folder.IsValid()) SetDeleteOnClose(folder.Get(), true);
    if (error) WriteDebugLine(step::FALLBACK, error);
}

// The extraction fallback: when the package file cannot be made in the extraction folder,
// the package is written under the per-user data folder, and that file is removed again.
#include "5-bootstrap/RunSteps.h"

#include "1-platform/RelativeOpen.h"
#include "1-platform/Scoped.h"
#include "2-text/BoundedFormat.h"
#include "4-folders/Folders.h"
#include "5-bootstrap/ExtractionFolder.h"
#include "Profile.h"

StepFailure RunExtractionFallback(const PackageBytes& package, const wchar_t* ownFileName, DWORD tick) {
    wchar_t dataFolder[MAX_PATH] = {};
    wchar_t folderPath[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    // Every level of it checked and held, so that no link on the product's levels leads the
    // writes below anywhere else.
    DWORD error;
    FileHandle data = OpenUserDataFolder(dataFolder, error);
    // Room for the backslash that the folder's name follows.
    int end = lstrlenW(dataFolder);
    if (!error && end >= MAX_PATH - 1) error = ERROR_FILENAME_EXCED_RANGE;
    if (!error) {
        dataFolder[end] = L'\\';
        dataFolder[end + 1] = L'\0';
    }
    // Made and held by this run alone, as the extraction folder is: nothing planted at a
    // foreseeable name is ever written through or deleted.
    FileHandle folder =
        error ? FileHandle()
              : CreateExtractionFolder(dataFolder, tick, folderPath, error, FILE_TRAVERSE | DELETE, data.Get());
    static_assert(FormatTakes<const wchar_t*, const wchar_t*>(profile::FALLBACK_PACKAGE_PATH_FORMAT),
                  "a folder and a name");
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
    return error ? FailedAt(step::FALLBACK, error) : StepFailure();
}

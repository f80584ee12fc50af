#include "5-bootstrap/Fallback.h"

#include "1-platform/Owner.h"
#include "2-text/BoundedFormat.h"
#include "2-text/DebugLine.h"
#include "5-bootstrap/Folders.h"
#include "Profile.h"

bool ComposeFallbackPaths(const wchar_t* dataFolder, DWORD tick, const wchar_t* ownFileName,
                          wchar_t (&folder)[MAX_PATH], wchar_t (&file)[MAX_PATH]) {
    file[0] = L'\0';
    if (FormatInto(folder, profile::FALLBACK_FOLDER_FORMAT, dataFolder, tick) &&
        FormatInto(file, profile::FALLBACK_PACKAGE_PATH_FORMAT, folder, ownFileName)) {
        return true;
    }
    folder[0] = L'\0';
    return false;
}

void RunExtractionFallback(const PackageBytes& package, const wchar_t* ownFileName) {
    wchar_t dataFolder[MAX_PATH] = {};
    wchar_t folder[MAX_PATH] = {};
    wchar_t file[MAX_PATH] = {};
    // Without the whole of each path there is no place of the fallback's own to write to.
    if (!GetUserDataFolder(dataFolder, MAX_PATH)) {
        WriteDebugLine(profile::STEP_FALLBACK, GetLastError());
        return;
    }
    if (!ComposeFallbackPaths(dataFolder, GetTickCount(), ownFileName, folder, file)) {
        WriteDebugLine(profile::STEP_FALLBACK, ERROR_FILENAME_EXCED_RANGE);
        return;
    }
    FileHandle held;
    if (WritePackageFile(file, package, held) != WriteOutcome::Written) {
        WriteDebugLine(profile::STEP_FALLBACK, GetLastError());
    }
    held.Reset();
    DeleteIfPresent(folder, file);
}

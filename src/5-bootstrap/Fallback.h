// The extraction fallback: when the package file cannot be made in the extraction folder,
// the package is written under the per-user data folder, and that file is removed again.
#pragma once

#include <windows.h>

#include "5-bootstrap/PackageFile.h"

// Opens the per-user data folder level by level (OpenUserDataFolder: nothing made under a
// link, nothing where an elevated run's user chose), makes and holds a folder of its own in it (as the extraction folder is made), writes
// package there under ownFileName and deletes that file and its folder again through their
// own handles.
// Nothing is launched; a failure is told to a listening debugger.
void RunExtractionFallback(const PackageBytes& package, const wchar_t* ownFileName);

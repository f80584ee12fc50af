// The package resource, unpacked under the bootstrapper's own file name and removed again.
#pragma once

#include <windows.h>

// The located package: the resource's bytes, read-only and valid for the whole run.
struct PackageBytes {
    const BYTE* data = nullptr;
    DWORD size = 0;
};

enum class ExtractOutcome {
    Written,    // the package file was created and written whole
    NoPackage,  // the resource is absent or empty; nothing was written
    Failed,     // the resource is there but the file could not be made
};

// Reduces path in place to its file name; returns the index of the last backslash, or 0.
int FileNameOfPath(wchar_t* path);

// Creates the extraction folder from the temporary-files path and the tick count. A name
// that is already taken is someone else's folder: the next tick value is tried instead, a
// bounded number of times. False when no folder of this run's own could be made; the
// folder buffer is empty when the path would not fit it.
bool CreateExtractionFolder(const wchar_t* tempPath, DWORD tick, wchar_t (&folder)[MAX_PATH]);

// Locates the package resource and writes it to packagePath; packagePath null means there is
// no place of this run's own to write to, which is Failed when there is a package.
// package receives the bytes whenever the outcome is Written or Failed.
ExtractOutcome ExtractPackage(HINSTANCE instance, const wchar_t* packagePath, PackageBytes& package);

// Creates the file at path, with no sharing while it is written, and writes the whole
// package into it. A file that cannot be created, or a failed or short write, answers false;
// a partly written file is deleted again.
bool WritePackageFile(const wchar_t* path, const PackageBytes& package);

// Deletes file when folder exists (folder is a path without a trailing backslash).
void DeleteIfPresent(const wchar_t* folder, const wchar_t* file);

// The package resource, unpacked under the bootstrapper's own file name, checked against its
// digest, held open while the installer runs and removed again.
#pragma once

#include <windows.h>

#include "1-platform/Owner.h"

// The located package: the resource's bytes, read-only and valid for the whole run, the
// module that holds them, and the digest stored beside them at wrap time.
struct PackageBytes {
    HMODULE module = nullptr;
    const BYTE* data = nullptr;
    DWORD size = 0;
    bool hasDigest = false;  // the digest resource is there and exactly 4 bytes long
    DWORD digest = 0;
};

enum class ExtractOutcome {
    Written,    // the package file was written whole, matches its digest and is held open
    NoPackage,  // the resource is absent or empty; nothing was written
    Failed,     // the package is there but its file could not be made and held
    Damaged,    // the package has no digest or does not match it; nothing stayed on disk
};

enum class WriteOutcome {
    Written,     // whole, matching its digest, and held open
    NotWritten,  // not created, not written whole or not held; nothing stayed
    Damaged,     // written whole but not matching its digest; deleted again
};

// Reduces path in place to its file name; returns the index of the last backslash, or 0.
int FileNameOfPath(wchar_t* path);

// Creates the extraction folder from the temporary-files path and the tick count, closed to
// everyone but SYSTEM, Administrators and this process's account. A name that is already
// taken is someone else's folder: the next tick value is tried instead, a bounded number of
// times. False when no folder of this run's own could be made so; the folder buffer is empty
// when the path would not fit it.
bool CreateExtractionFolder(const wchar_t* tempPath, DWORD tick, wchar_t (&folder)[MAX_PATH]);

// Locates the package of instance into package; false when the resource is absent or empty.
bool LocatePackage(HINSTANCE instance, PackageBytes& package);

// Locates the package and writes it to packagePath, into packageFile held open on Written;
// packagePath null means there is no place of this run's own to write to, which is Failed
// when there is a package. package receives the bytes whenever there is one.
ExtractOutcome ExtractPackage(HINSTANCE instance, const wchar_t* packagePath, PackageBytes& package,
                              FileHandle& packageFile);

// Creates the file at path and copies the package into it, computing its digest on the way.
// On Written, held keeps the file open for reading, shared for reading only (nobody may
// write, delete or rename it), never inherited; otherwise nothing stays at path.
WriteOutcome WritePackageFile(const wchar_t* path, const PackageBytes& package, FileHandle& held);

// Deletes file when folder exists (folder is a path without a trailing backslash).
void DeleteIfPresent(const wchar_t* folder, const wchar_t* file);

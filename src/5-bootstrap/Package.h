// The package resource, unpacked under the bootstrapper's own file name, checked against its
// digest, held open while the installer runs and removed again.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"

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
    Located,    // the package and its digest lie whole in the image; nothing is written yet
    Written,    // the package file was written whole, matches its digest and is held open
    NoPackage,  // the resource is absent or empty; nothing was written
    Failed,     // the package is there but its file could not be made and held
    Damaged,    // the package has no digest, does not match it or lies outside the image;
                // nothing stayed on disk
};

enum class WriteOutcome {
    Written,     // whole, matching its digest, and held open
    NotWritten,  // not created, not written whole or not held; nothing stayed
    Damaged,     // written whole but not matching its digest; deleted again
};

// Reduces path in place to its file name; returns the index of the last backslash, or 0.
int FileNameOfPath(wchar_t* path);

// Creates the extraction folder from the temporary-files path and the tick count, closed to
// everyone but SYSTEM, Administrators and this process's account, and holds it in held from
// its creation on, sharing no deletion: while held, nobody can rename, delete or replace it.
// A name that is already taken is someone else's folder: the next tick value is tried
// instead, a bounded number of times. folder receives the held folder's path as the system
// resolves it (where it can say so), so that whatever is started from it is started from
// that very folder. An elevated run makes none on a remote volume, where the server decides
// who may write there. ERROR_SUCCESS, or the error it failed with, and then nothing is held;
// the folder buffer is empty, and nothing left, when a path would not fit it (206). held has
// access (DELETE added only where nothing else will open the folder: others must then share
// deleting to open it, and a process's current folder does not).
DWORD CreateExtractionFolder(const wchar_t* tempPath, DWORD tick, wchar_t (&folder)[MAX_PATH], FileHandle& held,
                             ACCESS_MASK access = FILE_TRAVERSE);

// Locates the package of instance and its digest into package: Located, NoPackage when the
// resource is absent or empty, or Damaged when it cannot be checked (no digest of 4 bytes)
// or either resource does not lie whole in the file's bytes of one section of the image.
// error receives why a package is missing (the resource lookup's error).
ExtractOutcome LocatePackage(HINSTANCE instance, PackageBytes& package, DWORD& error);

// Writes the located package into the held folder under packagePath's file name, into
// packageFile held open on Written; a null folder means there is no place of this run's own
// to write to, which is Failed.
ExtractOutcome ExtractPackage(HANDLE folder, const wchar_t* packagePath, const PackageBytes& package,
                              FileHandle& packageFile);

// Creates the file at path and copies the package into it, computing its digest on the way.
// A file of that name is replaced and emptied. With a folder (held open by the caller, the
// one that path leads to), the file is made and opened again in that folder by its name
// alone, wherever its path may lead by then. Until it is checked and held, the file is
// marked for deletion, so that nothing stays when the run fails or is ended meanwhile. On
// Written, held keeps the file open for reading, shared for reading only (nobody may write,
// delete or rename it), never inherited; otherwise nothing stays at path, and error holds
// the error that the write failed with.
WriteOutcome WritePackageFile(const wchar_t* path, const PackageBytes& package, FileHandle& held, DWORD& error,
                              HANDLE folder = nullptr);

// Deletes the file of path's name in folder (or at path, without a folder) through a handle
// of its own, opened for deleting: never whatever else the path may lead to.
void RemovePackageFile(HANDLE folder, const wchar_t* path);

// ERROR_SUCCESS when path is one that the shell can be handed for the held file: Win32's
// path rules leave it as it is (no component ending in a dot or a blank, no . or ..), and
// it opens the very file that held holds. ERROR_BAD_PATHNAME, or the error of opening it.
DWORD CheckLaunchPath(const wchar_t* path, HANDLE held);

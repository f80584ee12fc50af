// The package file: the package resource located in the image, unpacked under the
// bootstrapper's own file name, checked against its digest, held open while the installer
// runs and removed again.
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

enum class WriteOutcome {
    Written,     // whole, matching its digest, and held open
    NotWritten,  // not created, not written whole or not held; nothing stayed
    Damaged,     // written whole but not matching its digest; deleted again
    Replaced,    // written and checked, but its name led to another file when it was to be
                 // held (renamed away, another put in its place): nothing is held
};

// The bytes of resource id of type in the one language that the wrap writes
// (profile::RESOURCE_LANGUAGE), whatever the user's; null when it is absent, and error says why.
const BYTE* FindOwnResource(HINSTANCE instance, const wchar_t* type, WORD id, DWORD& size, DWORD& error);

// Reduces path in place to its file name; returns the index of the last backslash, or 0.
int FileNameOfPath(wchar_t* path);

// What a write of the package file ends with: the file, held open when Written and empty
// otherwise, and the error that the write failed with (ERROR_SUCCESS when Written).
struct PackageWrite {
    WriteOutcome outcome = WriteOutcome::NotWritten;
    DWORD error = ERROR_SUCCESS;
    FileHandle file;
};

// Creates the file at path and copies the package into it, computing its digest on the way.
// A file of that name is replaced and emptied. With a folder (held open by the caller, the
// one that path leads to), the file is made and opened again in that folder by its name
// alone, wherever its path may lead by then. Until it is checked and held, the file is
// marked for deletion, so that nothing stays when the run fails or is ended meanwhile. On
// Written, the file is held open for reading, shared for reading only (nobody may write,
// delete or rename it), never inherited, and it is the very file that was written: one that
// its name led to instead is Replaced. Otherwise nothing stays at path.
PackageWrite WritePackageFile(const wchar_t* path, const PackageBytes& package, HANDLE folder = nullptr);

// Deletes the file of path's name in folder (or at path, without a folder) through a handle
// of its own, opened for deleting: never whatever else the path may lead to. ERROR_SUCCESS,
// or why it could not be opened or marked (a program that holds it open without sharing
// deletion, a program still running from it).
DWORD RemovePackageFile(HANDLE folder, const wchar_t* path);

// ERROR_SUCCESS when path opens the very file that held holds (the same volume and file
// index), ERROR_BAD_PATHNAME when it opens another, or the error of opening it or of asking.
DWORD LeadsToFile(const wchar_t* path, HANDLE held);

// ERROR_SUCCESS when path is one that the shell can be handed for the held file: Win32's
// path rules leave it as it is (no component ending in a dot, no . or .., a file name not
// ending in a blank), and it opens the very file that held holds. ERROR_BAD_PATHNAME, or the
// error of opening it.
DWORD CheckLaunchPath(const wchar_t* path, HANDLE held);

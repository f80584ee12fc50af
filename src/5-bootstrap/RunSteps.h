// The steps of one run, in the order that RunSequence takes them. Each returns what it made
// and the error it failed with, and tells a listening debugger once, where it knows why.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"
#include "2-text/RefString.h"
#include "5-bootstrap/PackageFile.h"
#include "Profile.h"

// The two texts of the wrapped build (string-table texts 1 and 2; empty when missing).
struct BuildTexts {
    wchar_t product[profile::TEXT_CAPACITY] = {};
    wchar_t valueName[profile::TEXT_CAPACITY] = {};
};
BuildTexts LoadBuildTexts(HINSTANCE instance);

// Takes the first occurrence of the switch, in any letter case, out of received into
// commandLine; the blanks around it stay. False when a copy of the command line could not be
// made (the command line is held whole, whatever its length: a cut one would hand the
// installer parameters it was never given).
bool RemoveSwitch(const wchar_t* received, RefString& commandLine);

// The temporary-files path (ending with a backslash), or empty, told, when the system gives
// none or one too long; an administrator's root may still serve.
struct TempFolder {
    wchar_t path[MAX_PATH];
    bool tooLong = false;  // the system's path does not fit MAX_PATH
};
TempFolder ReadTempFolder();

// The bootstrapper's own file name, without its folder; ERROR_SUCCESS, the system's error,
// or ERROR_FILENAME_EXCED_RANGE when its path fills the buffer (and may have been cut).
DWORD ReadOwnFileName(wchar_t (&ownFileName)[MAX_PATH]);

enum class FolderOutcome {
    Made,     // the folder is held and the package file's path composed
    None,     // no folder could be made: the extraction fallback follows
    GiveUp,   // the run ends with -1, nothing written
};

// Where the run unpacks.
struct RunFolder {
    FolderOutcome outcome = FolderOutcome::None;
    FileHandle folder;                    // held from its creation to the end of the run
    wchar_t path[MAX_PATH];          // the folder's path as the system resolves it
    wchar_t packagePath[MAX_PATH];   // the package file's, named as the bootstrapper
};

// Makes and holds the run's folder under the policy's root or, where that cannot serve (told),
// under the temporary-files folder, and composes the package file's path in it. A path that
// would not fit is never cut: GiveUp, and a folder that this step made for it goes again.
// Without a root, a temporary-files path too long to use leaves no place: GiveUp. A folder
// that cannot be made is told: None.
RunFolder MakeRunFolder(const TempFolder& temp, const wchar_t* ownFileName);

// Writes the located package into the run's folder and holds it; a damaged or unwritten
// package is told. Without a made folder nothing is written: NotWritten, not told again.
PackageWrite WritePackage(const RunFolder& made, const PackageBytes& package);

// Starts the held package file through the shell with parameters, once its path is known to
// lead to that very file and the command line to fit, waits for it and for every process
// that runs from the package after it, and removes it (the file's holder is taken over; a
// removal that fails is told). The installer's exit code, or -1 when it was not started or
// its exit code could not be read (told).
int RunInstaller(const RunFolder& made, FileHandle&& packageFile, const wchar_t* parameters);

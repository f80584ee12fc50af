// The steps of one run, in the order that RunSequence takes them. Each returns what it made
// and the failure it ended with (StepFailure): the run decides what follows and tells it.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"
#include "2-text/RefString.h"
#include "2-text/StepFailure.h"
#include "5-bootstrap/PackageFile.h"
#include "Profile.h"

// The two texts of the wrapped build (string-table texts 1 and 2; empty when missing, which
// is no failure: the tasks are given the empty texts).
struct BuildTexts {
    wchar_t product[profile::TEXT_CAPACITY] = {};
    wchar_t valueName[profile::TEXT_CAPACITY] = {};
};
BuildTexts LoadBuildTexts(HINSTANCE instance);

// Takes the first occurrence of the switch, in any letter case, out of received into
// commandLine; the blanks around it stay. Fails at step::COMMAND_LINE with
// ERROR_NOT_ENOUGH_MEMORY when a copy of the command line could not be made (the command line
// is held whole, whatever its length: a cut one would hand the installer parameters it was
// never given).
StepFailure RemoveSwitch(const wchar_t* received, RefString& commandLine);

// The temporary-files path (ending with a backslash), or empty, failed at step::TEMP_PATH,
// when the system gives none or one too long; an administrator's root may still serve.
struct TempFolder {
    wchar_t path[MAX_PATH];
    bool tooLong = false;  // the system's path does not fit MAX_PATH
};
StepResult<TempFolder> ReadTempFolder();

// The bootstrapper's own file name, without its folder. Fails at step::OWN_PATH with the
// system's error, or with ERROR_FILENAME_EXCED_RANGE when its path fills the buffer (and may
// have been cut).
StepFailure ReadOwnFileName(wchar_t (&ownFileName)[MAX_PATH]);

// Locates the package of instance and its digest. Fails at step::PACKAGE with the resource
// lookup's error when the resource is absent or empty, or at step::PACKAGE_CHECK with
// ERROR_INVALID_DATA when it cannot be checked (no digest of 4 bytes) or either resource does
// not lie whole in the file's bytes of one section of the image.
StepResult<PackageBytes> LocatePackage(HINSTANCE instance);

// Where the run unpacks.
struct RunFolder {
    FileHandle folder;              // held from its creation to the end of the run
    wchar_t path[MAX_PATH];         // the folder's path as the system resolves it
    wchar_t packagePath[MAX_PATH];  // the package file's, named as the bootstrapper
};

// Makes and holds the run's folder under base (a folder path ending with a backslash: the
// temporary-files folder, or the policy's root), named from tick, and composes the package
// file's path in it, into made. A path that would not fit is never cut: that fails with
// ERROR_FILENAME_EXCED_RANGE, and a folder that this step made for it goes again. Fails at
// step::FOLDER when the folder cannot be made, at step::PACKAGE_PATH when the package file's
// path would not fit; nothing is held then.
StepFailure MakeRunFolder(const wchar_t* base, DWORD tick, const wchar_t* ownFileName, RunFolder& made);

// Writes the located package into the made folder and holds it. Fails, and nothing stays, at
// step::PACKAGE_WRITE when it could not be written whole (the extraction fallback may take
// it), at step::PACKAGE_CHECK with ERROR_CRC when it does not match its digest, at
// step::PACKAGE_HOLD when its name led to another file when it was to be held.
StepResult<FileHandle> WritePackage(const RunFolder& made, const PackageBytes& package);

// Where no folder of the run's own could take the package: opens the per-user data folder
// level by level (nothing made under a link, nothing where an elevated run's user chose),
// makes and holds a folder of its own in it named from tick (as the extraction folder is
// made), writes the package there under ownFileName and deletes that file and its folder
// again through their own handles. Nothing is launched. Fails at step::FALLBACK with the
// error of what could not be made or written.
StepFailure RunExtractionFallback(const PackageBytes& package, const wchar_t* ownFileName, DWORD tick);

// Starts the held package file through the shell with parameters, once its path is known to
// lead to that very file and the command line to fit, waits for it and for every process
// that runs from the package after it, and lets go of the file (its holder is taken over).
// The installer's exit code; or -1, when it was not started or its exit code could not be
// read, failed at step::COMMAND_LINE with ERROR_FILENAME_EXCED_RANGE (the line would not
// fit), at step::LAUNCH_PATH (the path could not be opened or asked), or at step::LAUNCH.
StepResult<int> RunInstaller(const RunFolder& made, FileHandle&& packageFile, const wchar_t* parameters);

// Removes the package file from the made folder once the installer has ended. Fails at
// step::PACKAGE_REMOVE with why it could not be (a program holds it, or runs from it).
StepFailure RemovePackage(const RunFolder& made);

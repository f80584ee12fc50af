// The extraction folder's protection: a DACL of its own, nothing inherited from the
// temporary-files folder, and for an elevated run a High label, so that nobody but SYSTEM,
// Administrators and the account the bootstrapper runs as (at the run's own level) can add
// a file beside the installer.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"

// Capacity of the folder's security descriptor text, terminator included.
constexpr int FOLDER_SECURITY_CAPACITY = 512;

// What decides the folder's protection for this process.
struct RunLevel {
    bool elevated = false;        // TokenElevation; on XP, which has none, holding Administrators
    bool administrators = false;  // holds Administrators enabled, and so writes through that entry
    bool labels = false;          // the system has integrity labels (Vista and later)
};

// The descriptor text of the folder for the account of accountSid at level. An elevated run
// that writes through Administrators leaves the account read and execute only; any other
// keeps it full control (an elevated one without Administrators, Backup Operators for one,
// writes through it). An elevated run's folder is labelled High where there are labels. False,
// and an empty text, when it would not fit.
bool FormatFolderSecurity(const wchar_t* accountSid, const RunLevel& level, wchar_t (&text)[FOLDER_SECURITY_CAPACITY]);

// Reads this process's level; false, and level untouched, when the token cannot be asked.
bool ReadRunLevel(RunLevel& level);

// Whether this process runs elevated; a token that cannot be asked counts as elevated, for
// what only an elevated run refuses.
bool RunsElevated();

// The security descriptor that this process's private folders are created with.
class PrivateFolderSecurity {
public:
    // Builds the descriptor for this process's account; IsValid tells whether it could.
    PrivateFolderSecurity();

    bool IsValid() const { return descriptor_.IsValid(); }
    PSECURITY_DESCRIPTOR Descriptor() const { return descriptor_.Get(); }

private:
    LocalMemory descriptor_;  // from the descriptor conversion, for LocalFree
};

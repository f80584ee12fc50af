// The extraction folder's protection: a DACL of its own, nothing inherited from the
// temporary-files folder, so that nobody but SYSTEM, Administrators and (where it is not
// elevated) the account the bootstrapper runs as can add a file beside the installer.
#pragma once

#include <windows.h>

// Capacity of the folder's security descriptor text, terminator included.
constexpr int FOLDER_SECURITY_CAPACITY = 512;

// The descriptor text of the folder for the account of accountSid, which writes through
// Administrators or does not. False, and an empty text, when it would not fit.
bool FormatFolderSecurity(const wchar_t* accountSid, bool writesThroughAdministrators,
                          wchar_t (&text)[FOLDER_SECURITY_CAPACITY]);

// Sets writes to whether this process holds the Administrators group enabled (an elevated
// token, SYSTEM, an administrator where there is no elevation, as on XP): such a process
// creates and deletes the package through the Administrators entry. False, and writes
// untouched, when the token cannot be asked.
bool WritesThroughAdministrators(bool& writes);

// Owns the security descriptor that this process's private folders are created with.
class PrivateFolderSecurity {
public:
    // Builds the descriptor for this process's account; IsValid tells whether it could.
    PrivateFolderSecurity();
    ~PrivateFolderSecurity();
    PrivateFolderSecurity(const PrivateFolderSecurity&) = delete;
    PrivateFolderSecurity& operator=(const PrivateFolderSecurity&) = delete;

    bool IsValid() const { return descriptor_ != nullptr; }
    PSECURITY_DESCRIPTOR Descriptor() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

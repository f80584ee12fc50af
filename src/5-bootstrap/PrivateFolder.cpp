#include "5-bootstrap/PrivateFolder.h"

#include "Profile.h"
#include "1-platform/SystemRoutines.h"
#include "2-text/BoundedFormat.h"
#include "3-sessions/ProcessOwner.h"

bool FormatFolderSecurity(const wchar_t* accountSid, bool writesThroughAdministrators,
                          wchar_t (&text)[FOLDER_SECURITY_CAPACITY]) {
    const wchar_t* rights = writesThroughAdministrators ? profile::FOLDER_OWN_RIGHTS_ELEVATED : profile::FOLDER_OWN_RIGHTS;
    return FormatInto(text, profile::FOLDER_SECURITY_FORMAT, rights, accountSid);
}

bool WritesThroughAdministrators(bool& writes) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    BOOL member = FALSE;
    if (!sys::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
        !sys::CheckTokenMembership(nullptr, administrators, &member)) {
        return false;
    }
    writes = member != FALSE;
    return true;
}

PrivateFolderSecurity::PrivateFolderSecurity() {
    wchar_t account[OWNER_SID_CAPACITY] = {};
    wchar_t text[FOLDER_SECURITY_CAPACITY] = {};
    bool elevated = false;
    // Without either answer there is no folder that is known to be closed: none is made.
    if (!GetOwnerSidText(GetCurrentProcess(), account) || !WritesThroughAdministrators(elevated)) return;
    if (!FormatFolderSecurity(account, elevated, text)) return;
    if (!sys::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor_, nullptr)) {
        descriptor_ = nullptr;
    }
}

PrivateFolderSecurity::~PrivateFolderSecurity() {
    if (descriptor_) LocalFree(descriptor_);
}

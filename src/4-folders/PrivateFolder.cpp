#include "4-folders/PrivateFolder.h"

#include "1-platform/Scoped.h"
#include "1-platform/SystemRoutines.h"
#include "1-platform/WindowsVersion.h"
#include "2-text/BoundedFormat.h"
#include "3-sessions/ProcessOwner.h"
#include "Profile.h"

namespace {

// The documented constant that GetCurrentProcess answers: this process, with every right.
HANDLE CurrentProcess() { return reinterpret_cast<HANDLE>(-1); }

}  // namespace

bool FormatFolderSecurity(const wchar_t* accountSid, const RunLevel& level, wchar_t (&text)[FOLDER_SECURITY_CAPACITY]) {
    const wchar_t* rights =
        level.elevated && level.administrators ? profile::FOLDER_OWN_RIGHTS_ELEVATED : profile::FOLDER_OWN_RIGHTS;
    // XP knows no label and would refuse the whole descriptor.
    const wchar_t* label = level.elevated && level.labels ? profile::FOLDER_ELEVATED_LABEL : L"";
    static_assert(FormatTakes<const wchar_t*, const wchar_t*, const wchar_t*>(profile::FOLDER_SECURITY_FORMAT),
                  "a descriptor is made from the rights, the account and the label");
    return FormatInto(text, profile::FOLDER_SECURITY_FORMAT, rights, accountSid, label);
}

bool ReadRunLevel(RunLevel& level) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    BOOL member = FALSE;
    if (!sys::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
        !sys::CheckTokenMembership(nullptr, administrators, &member)) {
        return false;
    }
    RunLevel read;
    read.administrators = member != FALSE;
    read.elevated = read.administrators;
    read.labels = IsVistaOrLater();
    if (read.labels) {
        // Membership is no answer there: an elevated token may lack Administrators, and it is
        // the elevation that the account's other programs lack.
        HANDLE opened = nullptr;
        if (!sys::OpenProcessToken(CurrentProcess(), TOKEN_QUERY, &opened)) return false;
        KernelHandle token(opened);
        TOKEN_ELEVATION elevation = {};
        DWORD got = 0;
        if (!sys::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof(elevation), &got)) return false;
        read.elevated = elevation.TokenIsElevated != 0;
    }
    level = read;
    return true;
}

bool RunsElevated() {
    RunLevel level;
    return !ReadRunLevel(level) || level.elevated;
}

PrivateFolderSecurity::PrivateFolderSecurity() {
    wchar_t account[OWNER_SID_CAPACITY] = {};
    wchar_t text[FOLDER_SECURITY_CAPACITY] = {};
    RunLevel level;
    // Without either answer there is no folder that is known to be closed: none is made.
    if (!GetOwnerSidText(CurrentProcess(), account) || !ReadRunLevel(level)) return;
    if (!FormatFolderSecurity(account, level, text)) return;
    if (!sys::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, descriptor_.Put(), nullptr)) {
        descriptor_.Reset();
    }
}

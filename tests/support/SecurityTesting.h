// Reading a DACL's allowed entries back, for the tests of the extraction folder's protection.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace testsupport {

struct AllowedEntry {
    std::wstring sid;
    ACCESS_MASK rights;
    BYTE flags;
};

// The allowed entries of descriptor's DACL, in order (other kinds of entry are left out);
// isProtected tells whether the DACL is protected from inheritance.
inline std::vector<AllowedEntry> AllowedEntries(PSECURITY_DESCRIPTOR descriptor, bool& isProtected) {
    std::vector<AllowedEntry> entries;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return entries;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) continue;
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(&allowed->SidStart, &text);
        entries.push_back(AllowedEntry{text ? text : L"?", allowed->Mask, allowed->Header.AceFlags});
        LocalFree(text);
    }
    return entries;
}

}  // namespace testsupport

// Reading a DACL's allowed entries back, for the tests of the extraction folder's protection.
#pragma once

#include <windows.h>
#include <aclapi.h>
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

// The SIDs that the DACL of the file or folder at path lets in besides SYSTEM, Administrators
// and account: empty when nobody else is let in; a note when the DACL is unreadable or null.
inline std::vector<std::wstring> OthersLetIn(const std::wstring& path, const std::wstring& account) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
        return {L"(unreadable DACL)"};
    }
    std::vector<std::wstring> others;
    if (!dacl) others.push_back(L"(null DACL: everyone)");
    bool isProtected = false;
    for (const AllowedEntry& entry : AllowedEntries(descriptor, isProtected)) {
        if (entry.sid != L"S-1-5-18" && entry.sid != L"S-1-5-32-544" && entry.sid != account)
            others.push_back(entry.sid);
    }
    LocalFree(descriptor);
    return others;
}

// Whether this process's token is elevated, read apart from the code under test.
inline bool TokenIsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    BOOL read = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
    CloseHandle(token);
    return read && elevation.TokenIsElevated;
}

}  // namespace testsupport

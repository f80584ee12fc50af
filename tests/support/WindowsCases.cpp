#include "WindowsCases.h"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <winioctl.h>

#include <string.h>

#include <vector>

#include "ChangeJournal.h"
#include "Profile.h"
#include "TestSupport.h"

namespace testsupport {

DWORD RenameError(const std::wstring& folder) {
    std::wstring away = folder + L".away";
    if (!MoveFileExW(folder.c_str(), away.c_str(), 0)) return GetLastError();
    MoveFileExW(away.c_str(), folder.c_str(), 0);
    return 0;
}

DWORD MakeJunction(const std::wstring& folder, const std::wstring& target) {
    FileHandle handle(CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    if (!handle.IsValid()) return GetLastError();
    // An NT path: a \\?\ path's own prefix gives way to \??\, and the rest stays as it is.
    std::wstring substitute = L"\\??\\" + (target.compare(0, 4, L"\\\\?\\") == 0 ? target.substr(4) : target);
    // A mount point's reparse data: tag, lengths, substitute name and an empty print name.
    std::vector<BYTE> buffer(16 + (substitute.size() + 2) * sizeof(wchar_t));
    DWORD* tag = reinterpret_cast<DWORD*>(&buffer[0]);
    WORD* fields = reinterpret_cast<WORD*>(&buffer[4]);
    tag[0] = IO_REPARSE_TAG_MOUNT_POINT;
    fields[0] = static_cast<WORD>(buffer.size() - 8);                          // data length
    fields[2] = 0;                                                             // substitute name offset
    fields[3] = static_cast<WORD>(substitute.size() * sizeof(wchar_t));        // its length
    fields[4] = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));  // print name offset
    fields[5] = 0;                                                             // its length
    memcpy(&buffer[16], substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    if (DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, &buffer[0], static_cast<DWORD>(buffer.size()), nullptr,
                        0, &returned, nullptr)) {
        return 0;
    }
    return GetLastError();
}

DWORD CreateIn(const std::wstring& folder, const wchar_t* name) {
    std::wstring path = folder + L"\\" + name;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    if (!file.IsValid()) return GetLastError();
    file.Reset();
    DeleteFileW(path.c_str());
    return 0;
}

DWORD LabelHigh(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"S:(ML;OICI;NW;;;HI)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return GetLastError();
    }
    LocalMemory held(descriptor);
    BOOL present = FALSE, defaulted = FALSE;
    PACL sacl = nullptr;
    GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted);
    std::wstring path = folder;
    return SetNamedSecurityInfoW(&path[0], SE_FILE_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, sacl);
}

MediumIntegrity::MediumIntegrity() {
    KernelHandle own;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, own.Put())) return;
    if (!DuplicateTokenEx(own.Get(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_ADJUST_DEFAULT, nullptr,
                          SecurityImpersonation, TokenImpersonation, token_.Put())) {
        return;
    }
    SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID medium = nullptr;
    if (!AllocateAndInitializeSid(&label, 1, SECURITY_MANDATORY_MEDIUM_RID, 0, 0, 0, 0, 0, 0, 0, &medium)) return;
    TOKEN_MANDATORY_LABEL level = {};
    level.Label.Attributes = SE_GROUP_INTEGRITY;
    level.Label.Sid = medium;
    BOOL lowered = SetTokenInformation(token_.Get(), TokenIntegrityLevel, &level, sizeof(level) + GetLengthSid(medium));
    FreeSid(medium);
    impersonating_ = lowered && SetThreadToken(nullptr, token_.Get());
}

MediumIntegrity::~MediumIntegrity() {
    if (impersonating_) RevertToSelf();
}

DeniedProgram::DeniedProgram(const std::wstring& program, const std::wstring& path) : path_(path) {
    if (!CopyFileW(program.c_str(), path_.c_str(), FALSE)) return;
    denied_ = SetDacl(L"D:P(A;;RCWD;;;OW)");
}

DeniedProgram::~DeniedProgram() {
    if (denied_) SetDacl(L"D:P(A;;FA;;;OW)(A;;FA;;;BA)(A;;FA;;;SY)");
}

bool DeniedProgram::SetDacl(const wchar_t* text) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    LocalMemory held(descriptor);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    return SetNamedSecurityInfoW(&path_[0], SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr) == ERROR_SUCCESS;
}

ShellAnswer ShellStartAnswer(const std::wstring& file) {
    SHELLEXECUTEINFOW start = {};
    start.cbSize = sizeof(start);
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    start.lpVerb = profile::PROGRAM_TASK.verb;
    start.lpFile = file.c_str();
    start.nShow = SW_SHOWNORMAL;
    ShellAnswer answer = {0, 0};
    if (!ShellExecuteExW(&start)) answer.error = GetLastError();
    answer.instApp = reinterpret_cast<INT_PTR>(start.hInstApp);
    KernelHandle process(start.hProcess);
    if (process.IsValid()) WaitForSingleObject(process.Get(), 60000);
    return answer;
}

DWORD LaunchError(const std::wstring& program, const std::wstring& arguments) {
    std::wstring line = L"\"" + program + L"\" " + arguments;
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(program.c_str(), &writable[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return GetLastError();
    }
    KernelHandle thread(info.hThread);
    KernelHandle process(info.hProcess);
    WaitForSingleObject(process.Get(), 60000);
    return 0;
}

namespace {

const wchar_t SAFER_KEY[] = L"SOFTWARE\\Policies\\Microsoft\\Windows\\Safer\\CodeIdentifiers";
const wchar_t RULE_KEY[] = L"0\\Paths\\{6d1f3c52-8e4a-4b1e-9a57-2c3e8f0b7d41}";
const DWORD UNRESTRICTED = 0x40000;
const REGSAM VIEW = KEY_WOW64_64KEY;

struct RegistryKeyTraits : NullIsNone<HKEY> {
    static void Close(HKEY key) { RegCloseKey(key); }
};
using Key = Scoped<RegistryKeyTraits>;

bool SetNumber(HKEY key, const wchar_t* name, DWORD number) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number)) ==
           ERROR_SUCCESS;
}

DWORD Subkeys(HKEY root, const std::wstring& path) {
    Key key;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | VIEW, key.Put()) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    return count;
}

}  // namespace

bool MachineHasSaferRules() {
    Key key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SAFER_KEY, 0, KEY_READ | VIEW, key.Put()) != ERROR_SUCCESS) return false;
    DWORD level = UNRESTRICTED, size = sizeof(level), type = 0;
    if (RegQueryValueExW(key.Get(), L"DefaultLevel", nullptr, &type, reinterpret_cast<BYTE*>(&level), &size) ==
            ERROR_SUCCESS &&
        level != UNRESTRICTED) {
        return true;
    }
    for (const wchar_t* levelName : {L"0", L"4096", L"65536", L"131072", L"262144"}) {
        for (const wchar_t* kind : {L"Paths", L"Hashes", L"UrlZones"}) {
            if (Subkeys(key.Get(), std::wstring(levelName) + L"\\" + kind) > 0) return true;
        }
    }
    return false;
}

ScopedDisallowedPath::ScopedDisallowedPath(const std::wstring& folder) {
    if (MachineHasSaferRules()) return;
    free_ = true;
    Key key;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SAFER_KEY, 0, nullptr, 0, KEY_READ | KEY_WRITE | VIEW, nullptr, key.Put(),
                        &disposition) != ERROR_SUCCESS) {
        return;
    }
    existed_ = disposition == REG_OPENED_EXISTING_KEY;
    TellChange(true, changejournal::KEY64, Journaled());
    const wchar_t* names[] = {L"DefaultLevel", L"TransparentEnabled", L"PolicyScope", L"AuthenticodeEnabled",
                              L"ExecutableTypes"};
    for (int index = 0; index < 5; ++index) {
        Saved& saved = saved_[index];
        saved.name = names[index];
        saved.size = sizeof(saved.data);
        LONG read = RegQueryValueExW(key.Get(), saved.name, nullptr, &saved.type, saved.data, &saved.size);
        if (read == ERROR_MORE_DATA) return;  // nothing written that could not be put back
        saved.present = read == ERROR_SUCCESS;
    }
    bool written = SetNumber(key.Get(), L"DefaultLevel", UNRESTRICTED) &&
                   SetNumber(key.Get(), L"TransparentEnabled", 1) && SetNumber(key.Get(), L"PolicyScope", 0) &&
                   SetNumber(key.Get(), L"AuthenticodeEnabled", 0);
    const wchar_t types[] = L"EXE\0COM\0BAT\0CMD\0MSI\0";
    written = written && RegSetValueExW(key.Get(), L"ExecutableTypes", 0, REG_MULTI_SZ,
                                        reinterpret_cast<const BYTE*>(types), sizeof(types)) == ERROR_SUCCESS;
    Key rule;
    if (!written || RegCreateKeyExW(key.Get(), RULE_KEY, 0, nullptr, 0, KEY_WRITE | VIEW, nullptr, rule.Put(),
                                    nullptr) != ERROR_SUCCESS) {
        return;
    }
    set_ = RegSetValueExW(rule.Get(), L"ItemData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                          static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
           SetNumber(rule.Get(), L"SaferFlags", 0);
}

std::wstring ScopedDisallowedPath::Journaled() const {
    return std::wstring(L"HKLM\\") + SAFER_KEY + (existed_ ? std::wstring(L"\\") + RULE_KEY : std::wstring());
}

ScopedDisallowedPath::~ScopedDisallowedPath() {
    if (!free_) return;
    if (!existed_) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, SAFER_KEY);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, SAFER_KEY, VIEW, 0);
        TellChange(false, changejournal::KEY64, Journaled());
        return;
    }
    // The machine's own key stays: only the rule goes (and the level's keys, left empty), and
    // the values are as they were.
    Key key;
    // RegDeleteTreeW needs DELETE, enumeration and queries on the key it is given.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SAFER_KEY, 0, KEY_ALL_ACCESS | VIEW, key.Put()) != ERROR_SUCCESS) return;
    RegDeleteTreeW(key.Get(), RULE_KEY);
    RegDeleteKeyExW(key.Get(), RULE_KEY, VIEW, 0);
    if (Subkeys(key.Get(), L"0\\Paths") == 0) RegDeleteKeyExW(key.Get(), L"0\\Paths", VIEW, 0);
    if (Subkeys(key.Get(), L"0") == 0) RegDeleteKeyExW(key.Get(), L"0", VIEW, 0);
    for (const Saved& saved : saved_) {
        if (!saved.name) continue;
        if (saved.present) {
            RegSetValueExW(key.Get(), saved.name, 0, saved.type, saved.data, saved.size);
        } else {
            RegDeleteValueW(key.Get(), saved.name);
        }
    }
    TellChange(false, changejournal::KEY64, Journaled());
}

}  // namespace testsupport

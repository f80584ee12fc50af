// What only Windows itself shows, with the real bootstrapper: NTFS's refusals around a held
// extraction folder, the High label against the account's own medium-integrity programs, a
// launch that a Software Restriction Policies path rule blocks, and the shell's refusal
// numbers of the follow-up tasks. Wine shows none of them (it renames folders above an open
// handle, keeps no labels, has no such policies, and as root runs what a DACL denies), so
// each case skips there; the kit runs them on Windows, as an
// administrator. Each puts back what it changed, also when it fails. (WinVerifyTrust on a signed
// bootstrapper, which Wine answers as Windows does, is SignatureTest.cpp's.)
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <winioctl.h>

#include <memory>
#include <string>
#include <vector>

#include "ProbeProgram.h"
#include "2-text/DebugSteps.h"
#include "Profile.h"
#include "SecurityTesting.h"
#include "SpineRun.h"
#include "TestSupport.h"
#include "TracedRun.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

const wchar_t COMMANDS_SETUP[] = L"commands_setup_a.exe";
const wchar_t COMMANDS_PRODUCT[] = L"Marrowlight Commands A";

// Skips the test unless it runs on Windows, and, with elevated, as an administrator.
#define SKIP_UNLESS_WINDOWS(elevated)                                                                 \
    do {                                                                                              \
        if (UnderWine()) GTEST_SKIP() << WINDOWS_ONLY;                                                \
        if ((elevated) && !TokenIsElevated()) GTEST_SKIP() << "needs a run as administrator (elevated)"; \
    } while (0)

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (handle_) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// ---- A run that holds its extraction folder ----

// The bootstrapper started and its installer waiting, so that its folder is held; the
// installer is let go and the run waited for at the end of its scope.
class HeldRun {
public:
    explicit HeldRun(const std::wstring& name)
        : ready_(CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str())),
          go_(CreateEventW(nullptr, TRUE, FALSE, (name + L"-go").c_str())),
          wait_(L"CARRIER_FIXTURE_WAIT", name) {
        std::wstring line = L"\"" + BinaryFolder() + L"\\" + SETUP + L"\" /q";
        std::vector<wchar_t> writable(line.begin(), line.end());
        writable.push_back(L'\0');
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (!ready_.Get() || !go_.Get() ||
            !CreateProcessW(nullptr, &writable[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            return;
        }
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        HANDLE both[] = {ready_.Get(), process_};
        waiting_ = WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~HeldRun() {
        if (go_.Get()) SetEvent(go_.Get());
        if (process_) {
            WaitForSingleObject(process_, 60000);
            CloseHandle(process_);
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // True once the installer waits inside the held folder.
    bool Waiting() const { return waiting_; }

private:
    Handle ready_;
    Handle go_;
    ScopedEnvironment wait_;
    HANDLE process_ = nullptr;
    bool waiting_ = false;
};

// Tries to make folder a mount point (a junction) to the system folder; the error, or 0.
DWORD MakeJunction(const std::wstring& folder) {
    Handle handle(CreateFileW(folder.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    if (!handle.Get()) return GetLastError();
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    std::wstring target = L"\\??\\" + std::wstring(system, length);
    // A mount point's reparse data: tag, lengths, substitute name and an empty print name.
    std::vector<BYTE> buffer(16 + (target.size() + 2) * sizeof(wchar_t));
    DWORD* tag = reinterpret_cast<DWORD*>(&buffer[0]);
    WORD* fields = reinterpret_cast<WORD*>(&buffer[4]);
    tag[0] = IO_REPARSE_TAG_MOUNT_POINT;
    fields[0] = static_cast<WORD>(buffer.size() - 8);                       // data length
    fields[2] = 0;                                                          // substitute name offset
    fields[3] = static_cast<WORD>(target.size() * sizeof(wchar_t));         // its length
    fields[4] = static_cast<WORD>((target.size() + 1) * sizeof(wchar_t));   // print name offset
    fields[5] = 0;                                                          // its length
    memcpy(&buffer[16], target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    if (DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, &buffer[0], static_cast<DWORD>(buffer.size()), nullptr,
                        0, &returned, nullptr)) {
        return 0;
    }
    return GetLastError();
}

class WindowsOnlyRun : public TracedRun {};

TEST_F(WindowsOnlyRun, TheFoldersAboveAHeldExtractionFolderCanBeNeitherRenamedNorMadeLinks) {
    // NTFS refuses to rename a folder while a handle is open to anything below it, and sets
    // a reparse point only on an empty folder (FSCTL_SET_REPARSE_POINT: STATUS_DIRECTORY_NOT_EMPTY).
    SKIP_UNLESS_WINDOWS(false);
    std::wstring inner = tmp_ + L"\\inner";
    ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
    ScopedEnvironment tmp(L"TMP", inner);
    ScopedEnvironment temp(L"TEMP", inner);
    HeldRun run(L"carrier-windows-held-" + std::to_wstring(GetCurrentProcessId()));
    ASSERT_TRUE(run.Waiting()) << "the installer did not start";
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    std::wstring held = recorded.path.substr(0, recorded.path.find_last_of(L'\\'));
    ASSERT_EQ(inner, held.substr(0, inner.size()));
    for (const std::wstring& folder : {inner, tmp_}) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(folder));
        std::wstring away = folder + L".away";
        BOOL renamed = MoveFileExW(folder.c_str(), away.c_str(), 0);
        DWORD error = GetLastError();
        if (renamed) MoveFileExW(away.c_str(), folder.c_str(), 0);
        EXPECT_FALSE(renamed);
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
        EXPECT_EQ(static_cast<DWORD>(ERROR_DIR_NOT_EMPTY), MakeJunction(folder));
    }
    // The held folder itself holds the installer: not empty either, and held against writers.
    DWORD error = MakeJunction(held);
    EXPECT_TRUE(error == ERROR_DIR_NOT_EMPTY || error == ERROR_SHARING_VIOLATION) << error;
}

// ---- The High label ----

// This thread impersonating a copy of the process's token lowered to medium integrity.
class MediumIntegrity {
public:
    MediumIntegrity() {
        HANDLE own = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &own)) return;
        HANDLE copy = nullptr;
        BOOL duplicated = DuplicateTokenEx(own, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_ADJUST_DEFAULT, nullptr,
                                           SecurityImpersonation, TokenImpersonation, &copy);
        CloseHandle(own);
        if (!duplicated) return;
        token_ = copy;
        SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
        PSID medium = nullptr;
        if (!AllocateAndInitializeSid(&label, 1, SECURITY_MANDATORY_MEDIUM_RID, 0, 0, 0, 0, 0, 0, 0, &medium)) return;
        TOKEN_MANDATORY_LABEL level = {};
        level.Label.Attributes = SE_GROUP_INTEGRITY;
        level.Label.Sid = medium;
        BOOL lowered = SetTokenInformation(token_, TokenIntegrityLevel, &level,
                                           sizeof(level) + GetLengthSid(medium));
        FreeSid(medium);
        impersonating_ = lowered && SetThreadToken(nullptr, token_);
    }
    ~MediumIntegrity() {
        if (impersonating_) RevertToSelf();
        if (token_) CloseHandle(token_);
    }
    MediumIntegrity(const MediumIntegrity&) = delete;
    MediumIntegrity& operator=(const MediumIntegrity&) = delete;
    bool Active() const { return impersonating_; }

private:
    HANDLE token_ = nullptr;
    bool impersonating_ = false;
};

// Creates a file in folder and deletes it again; the error, or 0.
DWORD CreateIn(const std::wstring& folder, const wchar_t* name) {
    std::wstring path = folder + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    DeleteFileW(path.c_str());
    return 0;
}

TEST_F(WindowsOnlyRun, AMediumIntegrityProgramOfTheSameAccountCannotWriteIntoAnElevatedRunsFolder) {
    // Mandatory integrity control checks the label before the DACL: the folder's High label
    // with no writing up refuses a medium-integrity token of the same account, although the
    // DACL lets that token's Administrators group write (and the elevated token writes).
    SKIP_UNLESS_WINDOWS(true);
    HeldRun run(L"carrier-windows-label-" + std::to_wstring(GetCurrentProcessId()));
    ASSERT_TRUE(run.Waiting()) << "the installer did not start";
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    std::wstring folder = recorded.path.substr(0, recorded.path.find_last_of(L'\\'));
    EXPECT_EQ(0u, CreateIn(folder, L"high.txt")) << "the elevated token itself could not write there";
    {
        MediumIntegrity medium;
        ASSERT_TRUE(medium.Active()) << "the token could not be lowered to medium integrity: " << GetLastError();
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), CreateIn(folder, L"medium.txt"));
    }
}

// ---- A launch blocked by policy ----

// A Software Restriction Policies path rule that disallows every program below one folder,
// for all users, written only where the machine has no such policies of its own, and removed
// with everything below it at the end of its scope.
class ScopedDisallowedPath {
public:
    explicit ScopedDisallowedPath(const std::wstring& folder) {
        HKEY existing = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KEY, 0, KEY_READ | KEY_WOW64_64KEY, &existing) == ERROR_SUCCESS) {
            RegCloseKey(existing);
            return;
        }
        free_ = true;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, KEY, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            return;
        }
        made_ = true;
        bool written = SetNumber(key, L"DefaultLevel", 0x40000) && SetNumber(key, L"TransparentEnabled", 1) &&
                       SetNumber(key, L"PolicyScope", 0) && SetNumber(key, L"AuthenticodeEnabled", 0);
        const wchar_t types[] = L"EXE\0COM\0BAT\0CMD\0MSI\0";
        written = written && RegSetValueExW(key, L"ExecutableTypes", 0, REG_MULTI_SZ,
                                            reinterpret_cast<const BYTE*>(types), sizeof(types)) == ERROR_SUCCESS;
        RegCloseKey(key);
        HKEY rule = nullptr;
        std::wstring path = std::wstring(KEY) + L"\\0\\Paths\\{6d1f3c52-8e4a-4b1e-9a57-2c3e8f0b7d41}";
        if (!written || RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                        nullptr, &rule, nullptr) != ERROR_SUCCESS) {
            return;
        }
        set_ = RegSetValueExW(rule, L"ItemData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                              static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
               SetNumber(rule, L"SaferFlags", 0);
        RegCloseKey(rule);
    }
    ~ScopedDisallowedPath() {
        if (made_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, KEY);
        if (made_) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, KEY, KEY_WOW64_64KEY, 0);
    }
    ScopedDisallowedPath(const ScopedDisallowedPath&) = delete;
    ScopedDisallowedPath& operator=(const ScopedDisallowedPath&) = delete;

    bool MachineHadNone() const { return free_; }
    bool Set() const { return set_; }

private:
    static constexpr const wchar_t* KEY = L"SOFTWARE\\Policies\\Microsoft\\Windows\\Safer\\CodeIdentifiers";
    static bool SetNumber(HKEY key, const wchar_t* name, DWORD number) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number)) ==
               ERROR_SUCCESS;
    }
    bool free_ = false;
    bool made_ = false;
    bool set_ = false;
};

// The machine policy that names the extraction root, removed at the end of its scope.
class ScopedExtractionRoot {
public:
    explicit ScopedExtractionRoot(const std::wstring& root) : key_(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Brindlewick") {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, profile::EXTRACTION_ROOT_KEY, 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        set_ = RegSetValueExW(key, profile::EXTRACTION_ROOT_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                              static_cast<DWORD>((root.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    bool Set() const { return set_; }

private:
    ScopedRegistryKey key_;
    bool set_ = false;
};

TEST_F(WindowsOnlyRun, APolicyBlockedLaunchTellsErrorOf1260AndAnExtractionRootOutsideTheRuleServes) {
    // A path rule of Software Restriction Policies on the temporary-files folder: CreateProcess
    // refuses the unpacked installer with ERROR_ACCESS_DISABLED_BY_POLICY, which the shell
    // passes on; the administrator's extraction root, outside the rule, lets the same run work.
    SKIP_UNLESS_WINDOWS(true);
    ScopedDisallowedPath rule(tmp_);
    if (!rule.MachineHadNone()) GTEST_SKIP() << "the machine has Software Restriction Policies of its own";
    ASSERT_TRUE(rule.Set());
    Trace blocked = RunTraced(BinaryFolder() + L"\\" + SETUP, L"/q");
    ASSERT_TRUE(blocked.run.started);
    EXPECT_EQ(0xFFFFFFFFu, blocked.run.exitCode);
    EXPECT_TRUE(blocked.Has(Line(step::LAUNCH, ERROR_ACCESS_DISABLED_BY_POLICY)));
    EXPECT_FALSE(Record().ran);

    std::wstring root = scratch_ + L"\\root";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ScopedExtractionRoot policy(root);
    ASSERT_TRUE(policy.Set());
    Trace served = RunTraced(BinaryFolder() + L"\\" + SETUP, L"/q");
    ASSERT_TRUE(served.run.started);
    EXPECT_EQ(0u, served.run.exitCode);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    EXPECT_EQ(root, recorded.path.substr(0, root.size()));
    EXPECT_FALSE(served.HasStep(step::LAUNCH));
}

// ---- The shell's refusals of the follow-up tasks ----

// A program that nobody may run: a protected DACL that lets its owner read it and change the
// DACL again only; the full one is put back at the end of its scope, so that it can be deleted.
class DeniedProgram {
public:
    explicit DeniedProgram(const std::wstring& path) : path_(path) {
        if (!CopyFileW((BinaryFolder() + L"\\fixture_probe.exe").c_str(), path_.c_str(), FALSE)) return;
        denied_ = SetDacl(L"D:P(A;;RCWD;;;OW)");
    }
    ~DeniedProgram() {
        if (denied_) SetDacl(L"D:P(A;;FA;;;OW)(A;;FA;;;BA)(A;;FA;;;SY)");
    }
    DeniedProgram(const DeniedProgram&) = delete;
    DeniedProgram& operator=(const DeniedProgram&) = delete;
    bool Denied() const { return denied_; }

private:
    bool SetDacl(const wchar_t* text) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, nullptr)) {
            return false;
        }
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
        DWORD set = SetNamedSecurityInfoW(&path_[0], SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, dacl, nullptr);
        LocalFree(descriptor);
        return set == ERROR_SUCCESS;
    }
    std::wstring path_;
    bool denied_ = false;
};

// The product registers path as its program; the run's trace must carry the shell's number.
class RefusalRun : public WindowsOnlyRun {
protected:
    void SetUp() override {
        WindowsOnlyRun::SetUp();
        machine_.reset(new ScopedRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"));
        user_.reset(new ScopedRegistryKey(HKEY_CURRENT_USER, L"Software\\Brindlewick"));
        probe_.reset(new ProbeProgram(L"windows-refusal"));
        ASSERT_TRUE(probe_->Copied());
    }
    void TearDown() override {
        probe_.reset();
        values_.reset();
        user_.reset();
        machine_.reset();
        WindowsOnlyRun::TearDown();
    }
    void ExpectRefusal(const std::wstring& program, DWORD error) {
        std::wstring values = probe_->Folder() + L"\\values.txt";
        values_.reset(new ScopedEnvironment(L"CARRIER_PRODUCT_VALUES", values));
        ASSERT_TRUE(probe_->WriteInstallerValues(values, {{L"program", program}}));
        Trace trace = RunTraced(BinaryFolder() + L"\\" + COMMANDS_SETUP, COMMANDS_PRODUCT);
        ASSERT_TRUE(trace.run.started);
        EXPECT_EQ(0u, trace.run.exitCode);
        std::wstring printed;
        for (const std::wstring& line : trace.lines) printed += L"\n  " + line;
        EXPECT_TRUE(trace.Has(Line(step::PROGRAM_START, error))) << testing::PrintToString(printed);
    }
    std::unique_ptr<ScopedRegistryKey> machine_;
    std::unique_ptr<ScopedRegistryKey> user_;
    std::unique_ptr<ProbeProgram> probe_;
    std::unique_ptr<ScopedEnvironment> values_;
};

// ShellExecute's own values for a program that may not be run and for a document that no
// program opens (SE_ERR_ACCESSDENIED 5, SE_ERR_NOASSOC 31); a missing file (2) and a missing
// folder (3) are the trace tests', which Wine answers as Windows does.
TEST_F(RefusalRun, AProgramThatNobodyMayRunIsTold5) {
    SKIP_UNLESS_WINDOWS(false);
    DeniedProgram denied(probe_->Folder() + L"\\denied.exe");
    ASSERT_TRUE(denied.Denied());
    ExpectRefusal(L"{folder}\\denied.exe", SE_ERR_ACCESSDENIED);
}

TEST_F(RefusalRun, ADocumentThatNoProgramOpensIsTold31) {
    SKIP_UNLESS_WINDOWS(false);
    ASSERT_TRUE(WriteBytes(probe_->Folder() + L"\\notes.bwnoassoc", "nothing opens this"));
    ExpectRefusal(L"{folder}\\notes.bwnoassoc", SE_ERR_NOASSOC);
}

}  // namespace

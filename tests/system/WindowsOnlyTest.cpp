// What only Windows itself shows, with the real bootstrapper: NTFS's refusals around a held
// extraction folder, the High label against the account's own medium-integrity programs, a
// launch that a Software Restriction Policies path rule blocks, and the shell's refusal
// of a program nobody may run. The numbers expected are Windows' answers of the table
// (windows-answers.tsv, with the pages they rest on). Wine shows none of them (it renames folders above an open
// handle, keeps no labels, has no such policies, and as root runs what a DACL denies), so
// each case skips there; the kit runs them on Windows, as an
// administrator. Each puts back what it changed, also when it fails. (WinVerifyTrust on a signed
// bootstrapper, which Wine answers as Windows does, is SignatureTest.cpp's.)
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "ProbeProgram.h"
#include "1-platform/Scoped.h"
#include "2-text/DebugSteps.h"
#include "Profile.h"
#include "SecurityTesting.h"
#include "SpineRun.h"
#include "TestSupport.h"
#include "TracedRun.h"
#include "WindowsAnswers.h"
#include "WindowsCases.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

const wchar_t COMMANDS_SETUP[] = L"commands_setup_a.exe";
const wchar_t COMMANDS_PRODUCT[] = L"Marrowlight Commands A";

// Skips the test unless it runs on Windows, and, with elevated, as an administrator.
#define SKIP_UNLESS_WINDOWS(elevated)                                                                    \
    do {                                                                                                 \
        if (UnderWine()) GTEST_SKIP() << WINDOWS_ONLY;                                                   \
        if ((elevated) && !TokenIsElevated()) GTEST_SKIP() << "needs a run as administrator (elevated)"; \
    } while (0)

// Windows' answer for a case, from the table; a test of a row the table lacks fails.
DWORD Windows(const char* name) {
    WindowsAnswerRow row = WindowsAnswer(name);
    EXPECT_FALSE(row.windows.empty()) << "windows-answers.tsv has no row " << name;
    return row.windows.empty() ? 0xFFFFFFFFu : row.windows[0];
}

// Whether value is one of Windows' answers for a case.
bool WindowsAnswers(const char* name, DWORD value) {
    for (DWORD answer : WindowsAnswer(name).windows) {
        if (answer == value) return true;
    }
    return false;
}

// The system folder, an absolute path.
std::wstring SystemFolder() {
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, length);
}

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
    KernelHandle ready_;
    KernelHandle go_;
    ScopedEnvironment wait_;
    HANDLE process_ = nullptr;
    bool waiting_ = false;
};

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
        EXPECT_EQ(Windows("held-folder-rename"), RenameError(folder));
        EXPECT_EQ(Windows("junction-nonempty-folder"), MakeJunction(folder, SystemFolder()));
    }
    // The held folder itself holds the installer: not empty either, and held against writers.
    DWORD error = MakeJunction(held, SystemFolder());
    EXPECT_TRUE(WindowsAnswers("junction-held-folder", error)) << error;
}

// ---- The High label ----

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
        EXPECT_EQ(Windows("medium-write-high-folder"), CreateIn(folder, L"medium.txt"));
    }
}

// ---- A launch blocked by policy ----

// The machine policy that names the extraction root, removed at the end of its scope.
class ScopedExtractionRoot {
public:
    explicit ScopedExtractionRoot(const std::wstring& root)
        : key_(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Brindlewick") {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, profile::EXTRACTION_ROOT_KEY, 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        set_ =
            RegSetValueExW(key, profile::EXTRACTION_ROOT_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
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
    // A control launch under the rule first shows whether this system enforces it at all.
    SKIP_UNLESS_WINDOWS(true);
    ScopedDisallowedPath rule(tmp_);
    if (!rule.MachineHadNone()) GTEST_SKIP() << "the machine has Software Restriction Policies rules of its own";
    ASSERT_TRUE(rule.Set());
    std::wstring control = tmp_ + L"\\control.exe";
    ASSERT_TRUE(CopyFileW((BinaryFolder() + L"\\fixture_sleeper.exe").c_str(), control.c_str(), FALSE));
    DWORD controlled = LaunchError(control, L"0");
    DeleteFileW(control.c_str());
    if (controlled == 0) {
        GTEST_SKIP() << "this system does not enforce Software Restriction Policies (a program under the rule ran; "
                        "they are reported off by default from Windows 11 22H2 on), and an AppLocker or App Control "
                        "path rule is made through the Group Policy engine and the Application Identity service, "
                        "which a test cannot set and take away on its own";
    }
    ASSERT_EQ(Windows("srp-path-rule-launch"), controlled);
    Trace blocked = RunTraced(BinaryFolder() + L"\\" + SETUP, L"/q");
    ASSERT_TRUE(blocked.run.started);
    EXPECT_EQ(0xFFFFFFFFu, blocked.run.exitCode);
    EXPECT_TRUE(blocked.Has(Line(step::LAUNCH, Windows("srp-path-rule-launch"))));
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

// The shell's refusal of a program that may not be run (GetLastError after ShellExecuteExW:
// ERROR_ACCESS_DENIED); a missing file (2), a missing folder (3) and a document that no program
// opens are the trace tests', which Wine shows too.
TEST_F(RefusalRun, AProgramThatNobodyMayRunIsTold5) {
    // Its product installer writes the product's machine-wide keys: an administrator's run.
    SKIP_UNLESS_WINDOWS(true);
    DeniedProgram denied(BinaryFolder() + L"\\fixture_probe.exe", probe_->Folder() + L"\\denied.exe");
    ASSERT_TRUE(denied.Denied());
    ExpectRefusal(L"{folder}\\denied.exe", Windows("shell-denied-program"));
}

}  // namespace

// The extraction root that a machine policy names, with the real bootstrapper under Wine and
// carrier-trace attached: a root that serves holds the run's folder, closed to others as under
// the temporary-files folder, and the installer is gone after; a root that cannot serve is
// told to a listening debugger and the run goes on under the temporary-files folder; a value
// under HKEY_CURRENT_USER changes nothing.
//
// Wine has no AppLocker and no Software Restriction Policies, so no run here is blocked in
// the temporary-files folder and allowed under the root; what such a rule decides rests on
// Windows' documentation (docs/administrators.md). The policy is written in the 64-bit
// registry view, where 64-bit Group Policy writes on 64-bit Windows: Windows documents
// HKLM\SOFTWARE\Policies as shared between the views, and the 32-bit bootstrapper reads it
// without naming a view (on the 32-bit prefix the flag changes nothing).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "1-platform/SystemLibrary.h"
#include "3-sessions/ProcessOwner.h"
#include "2-text/DebugSteps.h"
#include "5-bootstrap/ExtractionRoot.h"
#include "5-bootstrap/RunSteps.h"
#include "Profile.h"
#include "PackageTesting.h"
#include "SecurityTesting.h"
#include "SpineRun.h"
#include "TestSupport.h"
#include "TracedRun.h"

using namespace testsupport;

namespace {

// The root's variable in the cases that expand one, set for the bootstrapper's run.
const wchar_t ROOT_VARIABLE[] = L"CARRIER_TEST_ROOT_BASE";

class RootRun : public TracedRun {
public:
    const std::wstring& Scratch() const { return scratch_; }
    const std::wstring& Root() const { return root_; }

    // Writes the policy value under hive (the machine's, or the user's to show that it is ignored).
    void SetPolicy(HKEY hive, DWORD type, const std::wstring& text) {
        SetPolicyBytes(hive, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    void SetPolicyBytes(HKEY hive, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(hive, profile::EXTRACTION_ROOT_KEY, 0, nullptr, 0,
                                                 KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr));
        LONG status =
            RegSetValueExW(key, profile::EXTRACTION_ROOT_VALUE, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
        ASSERT_EQ(ERROR_SUCCESS, status);
    }

    void SetVariable(const std::wstring& value) { variable_.reset(new ScopedEnvironment(ROOT_VARIABLE, value)); }

protected:
    void SetUp() override {
        TracedRun::SetUp();
        machinePolicy_.reset(new ScopedRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Brindlewick"));
        userPolicy_.reset(new ScopedRegistryKey(HKEY_CURRENT_USER, L"SOFTWARE\\Policies\\Brindlewick"));
        root_ = scratch_ + L"\\root";
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    }

    void TearDown() override {
        variable_.reset();
        machinePolicy_.reset();
        userPolicy_.reset();
        TracedRun::TearDown();
    }

    // The run, traced; the installer ran and ended with 0.
    Trace RunOnce() {
        Trace trace = RunTraced(BinaryFolder() + L"\\" + SETUP, L"/q");
        EXPECT_TRUE(trace.run.started);
        EXPECT_EQ(0u, trace.run.exitCode);
        return trace;
    }

    // The run's folders that a run left in folder.
    static std::vector<std::wstring> RunFoldersIn(const std::wstring& folder) {
        std::vector<std::wstring> found;
        for (const std::wstring& name : ListFolder(folder)) {
            if (name.rfind(profile::FOLDER_PREFIX, 0) == 0) found.push_back(name);
        }
        return found;
    }

    // Whether a run left a folder of its own anywhere below folder.
    static bool AnyRunFolderBelow(const std::wstring& folder) {
        if (!RunFoldersIn(folder).empty()) return true;
        for (const std::wstring& name : ListFolder(folder)) {
            if (FolderExists(folder + L"\\" + name) && AnyRunFolderBelow(folder + L"\\" + name)) return true;
        }
        return false;
    }

    // The installer ran from a run's folder of the temporary-files folder, and the root was
    // left as it was.
    void ExpectTemporaryFolderUsed() {
        Recorded recorded = Record();
        ASSERT_TRUE(recorded.ran);
        std::vector<std::wstring> folders = ExtractionFolders();
        ASSERT_EQ(1u, folders.size());
        EXPECT_EQ(tmp_ + L"\\" + folders[0] + L"\\" + SETUP, recorded.path);
        EXPECT_FALSE(AnyRunFolderBelow(root_));
    }

    std::wstring root_;
    std::unique_ptr<ScopedRegistryKey> machinePolicy_;
    std::unique_ptr<ScopedRegistryKey> userPolicy_;
    std::unique_ptr<ScopedEnvironment> variable_;
};

// ---- A root that serves ----

struct UsedCase {
    const char* name;
    DWORD type;
    // The value, from the root's path.
    std::function<std::wstring(RootRun& test)> value;
};

// The root's path through a variable of the run's environment.
std::wstring RootThroughAVariable(RootRun& test) {
    test.SetVariable(test.Scratch());
    return L"%" + std::wstring(ROOT_VARIABLE) + L"%\\root";
}

class UsedRootTest : public RootRun, public testing::WithParamInterface<UsedCase> {};

TEST_P(UsedRootTest, TheInstallerRunsFromAFolderOfItsOwnUnderTheRootClosedToOthersAndIsGoneAfter) {
    SetPolicy(HKEY_LOCAL_MACHINE, GetParam().type, GetParam().value(*this));
    if (HasFatalFailure()) return;
    Trace trace = RunOnce();
    EXPECT_FALSE(trace.HasStep(step::EXTRACTION_ROOT));
    EXPECT_FALSE(trace.HasStep(step::FOLDER));

    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    std::vector<std::wstring> folders = RunFoldersIn(root_);
    ASSERT_EQ(1u, folders.size());
    std::wstring folder = root_ + L"\\" + folders[0];
    EXPECT_EQ(folder + L"\\" + SETUP, recorded.path);
    EXPECT_TRUE(ExtractionFolders().empty()) << "a folder in the temporary-files folder too";
    EXPECT_FALSE(FileExists(recorded.path));
    EXPECT_TRUE(ListFolder(folder).empty());

    // As under the temporary-files folder (SecurityRunTest.cpp says what Wine keeps of a
    // DACL): no entry but SYSTEM's, Administrators' and the account's. A folder made in the
    // root without a descriptor of its own would let Everyone read and execute.
    wchar_t account[OWNER_SID_CAPACITY];
    ASSERT_TRUE(GetOwnerSidText(GetCurrentProcess(), account));
    EXPECT_EQ(std::vector<std::wstring>{}, OthersLetIn(folder, account));
}

INSTANTIATE_TEST_SUITE_P(Values, UsedRootTest,
                         testing::Values(UsedCase{"Text", REG_SZ, [](RootRun& test) { return test.Root(); }},
                                         UsedCase{"TrailingBackslash", REG_SZ,
                                                  [](RootRun& test) { return test.Root() + L"\\"; }},
                                         UsedCase{"ExpandableText", REG_EXPAND_SZ, RootThroughAVariable}),
                         [](const testing::TestParamInfo<UsedCase>& info) { return std::string(info.param.name); });

// ---- A root in any spelling ----

// Spellings of the root that Win32 opens as the root itself (or a folder below it), each to
// be used in the form Win32 gives it.
struct SpellingCase {
    const char* name;
    std::function<std::wstring(const std::wstring& scratch)> spelled;  // the value, from the scratch folder
    const wchar_t* below;                                              // what it names below the root
};

class SpellingTest : public RootRun, public testing::WithParamInterface<SpellingCase> {
protected:
    // The folder that the spelling names, as Win32 writes it.
    std::wstring Named() const { return root_ + GetParam().below; }

    void SetSpelledPolicy() {
        ASSERT_TRUE(FolderExists(Named()) || CreateDirectoryW(Named().c_str(), nullptr));
        SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, GetParam().spelled(scratch_));
    }
};

TEST_P(SpellingTest, TheInstallerRunsFromTheFolderItNamesInItsWin32Form) {
    SetSpelledPolicy();
    if (HasFatalFailure()) return;
    Trace trace = RunOnce();
    EXPECT_FALSE(trace.HasStep(step::EXTRACTION_ROOT)) << testing::PrintToString(trace.lines);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    std::vector<std::wstring> folders = RunFoldersIn(Named());
    ASSERT_EQ(1u, folders.size());
    EXPECT_EQ(Named() + L"\\" + folders[0] + L"\\" + SETUP, recorded.path);
}

// A routine lookup that finds no GetFinalPathNameByHandleW, as on XP and 2003.
FARPROC WINAPI WithoutFinalPath(HMODULE module, LPCSTR name) {
    if (HIWORD(name) != 0 && lstrcmpA(name, "GetFinalPathNameByHandleW") == 0) return nullptr;
    return GetProcAddress(module, name);
}

TEST_P(SpellingTest, WhereTheHeldFolderHasNoFinalPathTheInstallerStillRuns) {
    // Where the held folder's final path cannot be had (no such routine before Vista; Windows
    // documents failures for volumes mounted in a folder and for some SMB paths), the path
    // made from the root is the one the launch is handed. Wine always has the routine: the
    // run's own steps run here with a lookup that finds none (a seam double), from the folder
    // to the installer's end. Before the root was put in its Win32 form, each of these ended
    // with "launch failed, error 161" and -1, and nothing ran.
    SetSpelledPolicy();
    if (HasFatalFailure()) return;
    std::string bytes = ReadBytes(BinaryFolder() + L"\\fixture_installer.exe");
    ASSERT_FALSE(bytes.empty());
    PackageBytes package = PackageOf(bytes);

    RoutineLookup previous = SetRoutineLookup(WithoutFinalPath);
    wchar_t root[MAX_PATH];
    StepFailure failure = ReadExtractionRoot(root);
    RunFolder made;
    if (!failure.Failed()) failure = MakeRunFolder(root, GetTickCount(), SETUP, made);
    StepResult<FileHandle> written;
    if (!failure.Failed()) written = WritePackage(made, package);
    bool wasWritten = !failure.Failed() && !written.failure.Failed();
    StepResult<int> run = {-1, StepFailure()};
    if (wasWritten) run = RunInstaller(made, static_cast<FileHandle&&>(written.value), L"/q");
    if (wasWritten) failure = RemovePackage(made);
    SetRoutineLookup(previous);

    ASSERT_TRUE(wasWritten);
    EXPECT_EQ(0, run.value);
    EXPECT_FALSE(run.failure.Failed());
    EXPECT_FALSE(failure.Failed());
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    std::vector<std::wstring> folders = RunFoldersIn(Named());
    ASSERT_EQ(1u, folders.size());
    EXPECT_EQ(Named() + L"\\" + folders[0] + L"\\" + SETUP, recorded.path);
    EXPECT_FALSE(FileExists(recorded.path));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SpellingTest,
    testing::Values(
        SpellingCase{"DoubledBackslash", [](const std::wstring& scratch) { return scratch + L"\\\\root"; }, L""},
        SpellingCase{"DotAtTheEnd", [](const std::wstring& scratch) { return scratch + L"\\root\\."; }, L""},
        SpellingCase{"UpAndBack", [](const std::wstring& scratch) { return scratch + L"\\tc\\..\\root"; }, L""},
        SpellingCase{"ForwardSlash", [](const std::wstring& scratch) { return scratch + L"\\root/sub"; }, L"\\sub"}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return std::string(info.param.name); });

// ---- A root that cannot serve ----

struct FallbackCase {
    const char* name;
    // Writes the policy value.
    std::function<void(RootRun& test)> prepare;
    DWORD error;  // the error number of the debugger line
};

class FallbackTest : public RootRun, public testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, TheRunGoesOnUnderTheTemporaryFolderAndSaysWhy) {
    GetParam().prepare(*this);
    if (HasFatalFailure()) return;
    Trace trace = RunOnce();
    EXPECT_TRUE(trace.Has(Line(step::EXTRACTION_ROOT, GetParam().error))) << testing::PrintToString(trace.lines);
    ExpectTemporaryFolderUsed();
}

TEST_P(FallbackTest, TheRootsStepsSayWhyWithoutADebugger) {
    // What the run tells: the policy's read fails, or the folder under the root it read does.
    GetParam().prepare(*this);
    if (HasFatalFailure()) return;
    wchar_t root[MAX_PATH] = L"untouched";
    StepFailure failure = ReadExtractionRoot(root);
    RunFolder made;
    if (failure.Failed()) {
        EXPECT_EQ(step::EXTRACTION_ROOT, failure.step);
        EXPECT_STREQ(L"", root);
    } else {
        failure = MakeRunFolder(root, GetTickCount(), SETUP, made);
        EXPECT_TRUE(failure.Failed());
    }
    EXPECT_EQ(GetParam().error, failure.error);
    EXPECT_FALSE(made.folder.IsValid());
    EXPECT_FALSE(AnyRunFolderBelow(Root()));
}

// A folder below the root whose path fits a path, but not with the package's name in it.
std::wstring DeepFolder(const std::wstring& root) {
    std::wstring deep = root;
    while (deep.size() < 230) {
        deep += L"\\deeper-folder";
        if (!CreateDirectoryW(deep.c_str(), nullptr)) return L"";
    }
    return deep;
}

INSTANTIATE_TEST_SUITE_P(
    Roots, FallbackTest,
    testing::Values(
        FallbackCase{"Missing",
                     [](RootRun& test) { test.SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, test.Root() + L"\\missing"); },
                     ERROR_FILE_NOT_FOUND},
        FallbackCase{"AFile",
                     [](RootRun& test) {
                         std::wstring file = test.Root() + L"\\a-file";
                         ASSERT_TRUE(WriteBytes(file, "not a folder"));
                         test.SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, file);
                     },
                     ERROR_DIRECTORY},
        // The root's own path without its drive: relative to the current drive, where it names
        // the very folder that serves in the cases above.
        FallbackCase{"RelativeToTheDrive",
                     [](RootRun& test) { test.SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, test.Root().substr(2)); },
                     ERROR_BAD_PATHNAME},
        FallbackCase{"ANameAlone", [](RootRun& test) { test.SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, L"root"); },
                     ERROR_BAD_PATHNAME},
        FallbackCase{"UnknownVariable",
                     [](RootRun& test) {
                         test.SetPolicy(HKEY_LOCAL_MACHINE, REG_EXPAND_SZ, L"%CARRIER_NO_SUCH_VARIABLE%\\root");
                     },
                     ERROR_BAD_PATHNAME},
        // A REG_SZ stands as it is written: the variables are the user's own, and one set by
        // the user would move an elevated run's folder into the user's reach.
        FallbackCase{"TextWithAVariable",
                     [](RootRun& test) { test.SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, RootThroughAVariable(test)); },
                     ERROR_BAD_PATHNAME},
        FallbackCase{"Empty", [](RootRun& test) { test.SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, L""); },
                     ERROR_BAD_PATHNAME},
        FallbackCase{"NotText",
                     [](RootRun& test) {
                         DWORD number = 1;
                         test.SetPolicyBytes(HKEY_LOCAL_MACHINE, REG_DWORD, &number, sizeof(number));
                     },
                     ERROR_INVALID_DATA},
        FallbackCase{"LongerThanAPath",
                     [](RootRun& test) {
                         test.SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, test.Root() + L"\\" + std::wstring(300, L'x'));
                     },
                     ERROR_MORE_DATA},
        FallbackCase{"LongerThanAPathOnceExpanded",
                     [](RootRun& test) {
                         test.SetVariable(std::wstring(250, L'x'));
                         test.SetPolicy(HKEY_LOCAL_MACHINE, REG_EXPAND_SZ,
                                        test.Root() + L"\\%" + std::wstring(ROOT_VARIABLE) + L"%");
                     },
                     ERROR_FILENAME_EXCED_RANGE},
        // The folder would fit, the package path in it would not: the folder made for it goes again.
        FallbackCase{"TooLongForThePackagePath",
                     [](RootRun& test) {
                         std::wstring deep = DeepFolder(test.Root());
                         ASSERT_FALSE(deep.empty());
                         test.SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, deep);
                     },
                     ERROR_FILENAME_EXCED_RANGE}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// ---- A temporary-files path longer than a path ----

TEST_F(RootRun, ATemporaryFilesPathTooLongForAPathLeavesTheRunToTheRoot) {
    // The variable may be longer than a path; the folder it names need not exist.
    std::wstring longTmp = tmp_ + L"\\" + std::wstring(MAX_PATH, L't');
    ScopedEnvironment tmp(L"TMP", longTmp);
    ScopedEnvironment temp(L"TEMP", longTmp);
    SetPolicy(HKEY_LOCAL_MACHINE, REG_SZ, root_);
    if (HasFatalFailure()) return;
    Trace trace = RunOnce();
    EXPECT_TRUE(trace.Has(Line(step::TEMP_PATH, ERROR_FILENAME_EXCED_RANGE))) << testing::PrintToString(trace.lines);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    std::vector<std::wstring> folders = RunFoldersIn(root_);
    ASSERT_EQ(1u, folders.size());
    EXPECT_EQ(root_ + L"\\" + folders[0] + L"\\" + SETUP, recorded.path);
}

// ---- No machine policy ----

class IgnoredTest : public RootRun, public testing::WithParamInterface<const char*> {};

TEST_P(IgnoredTest, TheRunIsTheUsualOneAndSaysNothingOfARoot) {
    std::string name = GetParam();
    if (name == "UserPolicy") SetPolicy(HKEY_CURRENT_USER, REG_SZ, root_);
    // The policy's key, holding other values only.
    if (name == "KeyWithoutTheValue") {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, profile::EXTRACTION_ROOT_KEY, 0, nullptr, 0,
                                                 KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    if (HasFatalFailure()) return;
    Trace trace = RunOnce();
    EXPECT_FALSE(trace.HasStep(step::EXTRACTION_ROOT)) << testing::PrintToString(trace.lines);
    ExpectTemporaryFolderUsed();
}

INSTANTIATE_TEST_SUITE_P(Cases, IgnoredTest, testing::Values("NoPolicy", "KeyWithoutTheValue", "UserPolicy"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

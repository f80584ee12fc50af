// The run's steps on their own, each asked for the failure it returns (no debugger listens):
// the switch's removal, the temporary-files path, where the run's folder is made and what is
// left when it cannot be, the package's write and the installer's start.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include <winternl.h>

#include "1-platform/SystemLibrary.h"
#include "1-platform/SystemRoutines.h"
#include "5-bootstrap/Launch.h"
#include "5-bootstrap/RunSteps.h"
#include "PackageTesting.h"
#include "Profile.h"
#include "TestSupport.h"
#include "TextBlockTesting.h"

using namespace testsupport;

namespace {

constexpr const wchar_t* OWN_FILE_NAME = L"MarrowlightSetup.exe";

// Makes the run's folder under base (a folder path ending with a backslash), as the run does.
StepFailure MakeUnder(const std::wstring& base, RunFolder& made) {
    return MakeRunFolder(base.c_str(), GetTickCount(), OWN_FILE_NAME, made);
}

// A failure of step with error, as the run would tell it.
void ExpectFailure(const StepFailure& failure, const char* step, DWORD error) {
    // One address per step text in the whole program: the run tells failures apart by it.
    EXPECT_EQ(step, failure.step) << (failure.step ? failure.step : "no failure");
    EXPECT_EQ(error, failure.error);
}

void ExpectNoFailure(const StepFailure& failure) {
    EXPECT_FALSE(failure.Failed()) << failure.step << L", error " << failure.error;
}

// A folder below scratch whose own path fits and a package path in it would not.
std::wstring DeepFolder(const std::wstring& scratch) {
    std::wstring deep = scratch;
    while (deep.size() < 228) {
        deep += L"\\deeper";
        CreateDirectoryW(deep.c_str(), nullptr);
    }
    return deep;
}

class MakeRunFolderTest : public testing::Test {
protected:
    void SetUp() override { scratch_ = MakeScratchFolder(L"run-steps"); }
    void TearDown() override { DeleteTree(scratch_); }
    std::wstring scratch_;
};

TEST_F(MakeRunFolderTest, AUsableTemporaryFolderGetsAHeldFolderAndThePackagePathInIt) {
    RunFolder made;
    ExpectNoFailure(MakeUnder(scratch_ + L"\\", made));
    ASSERT_TRUE(made.folder.IsValid());
    std::wstring path = made.path;
    EXPECT_EQ(0u, path.rfind(scratch_ + L"\\" + profile::FOLDER_PREFIX, 0)) << path.c_str();
    EXPECT_EQ(path + L"\\" + OWN_FILE_NAME, std::wstring(made.packagePath));
    // Held without sharing deletion: nobody takes it away while the run holds it.
    EXPECT_FALSE(RemoveDirectoryW(made.path));
    made.folder.Reset();
    EXPECT_TRUE(RemoveDirectoryW(made.path));
}

TEST_F(MakeRunFolderTest, AMissingTemporaryFolderFailsAtTheFolderWhichLeavesTheRunToTheFallback) {
    // The run hands the package to the fallback after a folder's failure, unless its error
    // says that a path would not fit.
    RunFolder made;
    ExpectFailure(MakeUnder(scratch_ + L"\\missing\\", made), step::FOLDER, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(made.folder.IsValid());
    EXPECT_TRUE(ListFolder(scratch_).empty());
}

TEST_F(MakeRunFolderTest, APackagePathThatWouldNotFitFailsWith206AndTheFolderMadeForItGoes) {
    std::wstring deep = DeepFolder(scratch_);
    RunFolder made;
    ExpectFailure(MakeUnder(deep + L"\\", made), step::PACKAGE_PATH, ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(made.folder.IsValid());
    EXPECT_TRUE(ListFolder(deep).empty());
}

// ---- Volumes that an elevated run refuses ----

// Doubles behind the routine lookup (a seam): Wine answers every volume of its own as a local
// NTFS one with persistent ACLs, so the answers of a FAT or exFAT volume and of a share are
// made here from the real ones.
using VolumeQuery = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
constexpr ULONG FS_DEVICE_CLASS = 4;   // FileFsDeviceInformation: type, characteristics
constexpr ULONG REMOTE_DEVICE = 0x10;  // FILE_REMOTE_DEVICE

template <typename Routine>
Routine Real(const wchar_t* library, const char* name) {
    return reinterpret_cast<Routine>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(library), name)));
}

BOOL WINAPI WithoutPersistentAcls(HANDLE file, LPWSTR name, DWORD nameSize, LPDWORD serial, LPDWORD longest,
                                  LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize) {
    BOOL got = Real<decltype(&WithoutPersistentAcls)>(L"kernel32.dll", "GetVolumeInformationByHandleW")(
        file, name, nameSize, serial, longest, flags, fileSystem, fileSystemSize);
    if (got && flags) *flags &= ~FILE_PERSISTENT_ACLS;
    return got;
}

LONG NTAPI OnAShare(HANDLE file, PIO_STATUS_BLOCK io, PVOID data, ULONG size, ULONG infoClass) {
    LONG status = Real<VolumeQuery>(L"ntdll.dll", "NtQueryVolumeInformationFile")(file, io, data, size, infoClass);
    if (status >= 0 && infoClass == FS_DEVICE_CLASS) static_cast<ULONG*>(data)[1] |= REMOTE_DEVICE;
    return status;
}

template <typename Routine>
FARPROC AsRoutine(Routine routine) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(routine));
}

// Which routine the lookup answers with a double, and the double.
const char* doubledRoutine = nullptr;
FARPROC volumeDouble = nullptr;

FARPROC WINAPI LookupWithVolumeDouble(HMODULE module, LPCSTR name) {
    if (HIWORD(name) != 0 && lstrcmpA(name, doubledRoutine) == 0) return volumeDouble;
    return GetProcAddress(module, name);
}

// The token's elevation, answered once and refused after.
int elevationQueries = 0;
decltype(&::GetTokenInformation) realTokenInformation = nullptr;

BOOL WINAPI ElevationAnsweredOnce(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID data, DWORD size,
                                  PDWORD got) {
    if (infoClass == TokenElevation && ++elevationQueries > 1) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return realTokenInformation(token, infoClass, data, size, got);
}

struct VolumeCase {
    const char* name;
    const char* routine;  // the routine whose answer is doubled
    FARPROC answer;
    bool elevationFailsLater;  // the elevation query fails after the folder's descriptor was built
};

class RefusedVolumeTest : public MakeRunFolderTest, public testing::WithParamInterface<VolumeCase> {};

TEST_P(RefusedVolumeTest, AnElevatedRunMakesNoFolderThereAndLeavesItToTheFallback) {
    // Wine runs every program elevated. Before, a volume without persistent ACLs was taken
    // (the folder's DACL and label are not kept there), and a failed elevation query counted
    // as a run that is not elevated, which may use a share.
    doubledRoutine = GetParam().routine;
    volumeDouble = GetParam().answer;
    elevationQueries = 0;
    realTokenInformation = sys::routines.GetTokenInformation;
    if (GetParam().elevationFailsLater) sys::routines.GetTokenInformation = ElevationAnsweredOnce;
    RoutineLookup previous = SetRoutineLookup(LookupWithVolumeDouble);
    RunFolder made;
    StepFailure failure = MakeUnder(scratch_ + L"\\", made);
    SetRoutineLookup(previous);
    sys::routines.GetTokenInformation = realTokenInformation;

    EXPECT_EQ(step::FOLDER, failure.step);
    EXPECT_NE(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), failure.error);
    EXPECT_FALSE(made.folder.IsValid());
    EXPECT_TRUE(ListFolder(scratch_).empty());
    if (GetParam().elevationFailsLater) EXPECT_EQ(2, elevationQueries);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RefusedVolumeTest,
                         testing::Values(VolumeCase{"WithoutPersistentAcls", "GetVolumeInformationByHandleW",
                                                    AsRoutine(WithoutPersistentAcls), false},
                                         VolumeCase{"AShare", "NtQueryVolumeInformationFile", AsRoutine(OnAShare),
                                                    false},
                                         VolumeCase{"AShareWhenTheElevationCannotBeRead",
                                                    "NtQueryVolumeInformationFile", AsRoutine(OnAShare), true}),
                         [](const testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

TEST_F(MakeRunFolderTest, WhereTheSystemCannotTellAVolumesAclsTheFolderIsMade) {
    // XP and 2003 have no GetVolumeInformationByHandleW (and no labels): a FAT32 system volume,
    // still found there, serves as it always did.
    doubledRoutine = "GetVolumeInformationByHandleW";
    volumeDouble = nullptr;
    RoutineLookup previous = SetRoutineLookup(LookupWithVolumeDouble);
    RunFolder made;
    StepFailure failure = MakeUnder(scratch_ + L"\\", made);
    SetRoutineLookup(previous);
    ExpectNoFailure(failure);
    EXPECT_TRUE(made.folder.IsValid());
}

TEST(FitsCommandLineTest, TheQuotedPathTheBlankTheParametersAndTheTerminatorFitTheLimit) {
    // 32,767 characters, the terminator included: "<file>" <parameters>.
    std::wstring file(100, L'f');
    EXPECT_TRUE(FitsCommandLine(file.c_str(), std::wstring(32767 - 104, L'p').c_str()));
    EXPECT_FALSE(FitsCommandLine(file.c_str(), std::wstring(32767 - 103, L'p').c_str()));
    EXPECT_TRUE(FitsCommandLine(file.c_str(), L""));
}

// ---- The package's write, the installer's start and the package's removal ----

class PackageStepsTest : public MakeRunFolderTest {
protected:
    void SetUp() override {
        MakeRunFolderTest::SetUp();
        ASSERT_FALSE(MakeUnder(scratch_ + L"\\", made_).Failed());
    }
    RunFolder made_;
};

TEST_F(PackageStepsTest, APackageThatDoesNotMatchItsDigestFailsAtTheCheckAndLeavesNothing) {
    std::string bytes = "MZ package bytes";
    PackageBytes package = PackageOf(bytes);
    package.digest ^= 1;
    StepResult<FileHandle> written = WritePackage(made_, package);
    ExpectFailure(written.failure, step::PACKAGE_CHECK, ERROR_CRC);
    EXPECT_FALSE(written.value.IsValid());
    EXPECT_TRUE(ListFolder(made_.path).empty());
}

TEST_F(PackageStepsTest, ACommandLineTooLongFailsWith206StartsNothingAndThePackageIsRemovedAfter) {
    std::string bytes = "MZ package bytes";
    StepResult<FileHandle> written = WritePackage(made_, PackageOf(bytes));
    ExpectNoFailure(written.failure);
    ASSERT_TRUE(written.value.IsValid());
    ASSERT_TRUE(FileExists(made_.packagePath));
    // The package is no program: were it started, the shell would answer with an error of
    // its own at step "launch".
    std::wstring parameters(32767, L'p');
    StepResult<int> run = RunInstaller(made_, static_cast<FileHandle&&>(written.value), parameters.c_str());
    ExpectFailure(run.failure, step::COMMAND_LINE, ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(-1, run.value);
    EXPECT_FALSE(written.value.IsValid());
    ExpectNoFailure(RemovePackage(made_));
    EXPECT_FALSE(FileExists(made_.packagePath));
}

TEST_F(PackageStepsTest, APackageFileThatIsHeldWithoutSharingDeletionFailsAtItsRemoval) {
    std::string bytes = "MZ package bytes";
    StepResult<FileHandle> written = WritePackage(made_, PackageOf(bytes));
    ASSERT_TRUE(written.value.IsValid());
    written.value.Reset();
    FileHandle holder(
        CreateFileW(made_.packagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.IsValid());
    ExpectFailure(RemovePackage(made_), step::PACKAGE_REMOVE, ERROR_SHARING_VIOLATION);
    holder.Reset();
    ExpectNoFailure(RemovePackage(made_));
}

// ---- The command line, the temporary-files path, the own path, the package ----

class RemoveSwitchTest : public FailingAllocatorTest {};

TEST_F(RemoveSwitchTest, TakesTheFirstSwitchInAnyCaseAndKeepsTheRest) {
    std::wstring line = std::wstring(L"/a ") + profile::BOOTSTRAP_SWITCH + L" /B";
    CharUpperW(&line[3]);
    RefString commandLine;
    ExpectNoFailure(RemoveSwitch(line.c_str(), commandLine));
    EXPECT_STREQ(L"/a  /B", commandLine.Text());
}

TEST_F(RemoveSwitchTest, ACopyThatRunsOutOfMemoryFailsAtTheCommandLine) {
    // The text heap's allocator is replaced by a counting double (a seam of the tests) that
    // fails one chosen allocation: the search copy's, then the folded copy's.
    std::wstring line = std::wstring(L"/a ") + profile::BOOTSTRAP_SWITCH;
    for (int failing = 1; failing <= 2; ++failing) {
        SCOPED_TRACE(failing);
        FailingAllocator::calls = 0;
        FailingAllocator::failOn = failing;
        RefString commandLine;
        ExpectFailure(RemoveSwitch(line.c_str(), commandLine), step::COMMAND_LINE, ERROR_NOT_ENOUGH_MEMORY);
    }
    EXPECT_EQ(2, Allocations());
}

TEST(ReadTempFolderTest, APathLongerThanAPathFailsWith206AndLeavesNone) {
    // The system's path follows TMP, which may name more than a path can hold.
    std::wstring longTmp = L"C:\\" + std::wstring(MAX_PATH, L't');
    ScopedEnvironment tmp(L"TMP", longTmp);
    StepResult<TempFolder> temp = ReadTempFolder();
    ExpectFailure(temp.failure, step::TEMP_PATH, ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(temp.value.tooLong);
    EXPECT_STREQ(L"", temp.value.path);
}

TEST(ReadTempFolderTest, IsTheSystemsPathEndingWithABackslash) {
    StepResult<TempFolder> temp = ReadTempFolder();
    ExpectNoFailure(temp.failure);
    EXPECT_FALSE(temp.value.tooLong);
    int length = lstrlenW(temp.value.path);
    ASSERT_GT(length, 0);
    EXPECT_EQ(L'\\', temp.value.path[length - 1]);
}

TEST(ReadOwnFileNameTest, IsTheProgramsFileNameWithoutItsFolder) {
    wchar_t own[MAX_PATH];
    ExpectNoFailure(ReadOwnFileName(own));
    EXPECT_STREQ(L"run_steps_tests.exe", own);
}

TEST(LocatePackageTest, AProgramWithoutAPackageFailsAtThePackageWithTheLookupsError) {
    StepResult<PackageBytes> located = LocatePackage(GetModuleHandleW(nullptr));
    EXPECT_EQ(step::PACKAGE, located.failure.step);
    // No resource section at all, or none of the package's type.
    EXPECT_TRUE(located.failure.error == ERROR_RESOURCE_DATA_NOT_FOUND ||
                located.failure.error == ERROR_RESOURCE_TYPE_NOT_FOUND)
        << located.failure.error;
    EXPECT_EQ(nullptr, located.value.data);
}

}  // namespace

// The run's steps on their own: where the run's folder is made, what is left when it cannot
// be, and that nothing is written without it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include <winternl.h>

#include "1-platform/SystemLibrary.h"
#include "1-platform/SystemRoutines.h"
#include "5-bootstrap/Launch.h"
#include "5-bootstrap/RunSteps.h"
#include "Profile.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr const wchar_t* OWN_FILE_NAME = L"MarrowlightSetup.exe";

TempFolder TempAt(const std::wstring& path) {
    TempFolder temp;
    lstrcpynW(temp.path, path.c_str(), MAX_PATH);
    return temp;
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
    RunFolder made = MakeRunFolder(TempAt(scratch_ + L"\\"), OWN_FILE_NAME);
    ASSERT_EQ(FolderOutcome::Made, made.outcome);
    EXPECT_TRUE(made.folder.IsValid());
    std::wstring path = made.path;
    EXPECT_EQ(0u, path.rfind(scratch_ + L"\\" + profile::FOLDER_PREFIX, 0)) << path.c_str();
    EXPECT_EQ(path + L"\\" + OWN_FILE_NAME, std::wstring(made.packagePath));
    // Held without sharing deletion: nobody takes it away while the run holds it.
    EXPECT_FALSE(RemoveDirectoryW(made.path));
    made.folder.Reset();
    EXPECT_TRUE(RemoveDirectoryW(made.path));
}

TEST_F(MakeRunFolderTest, AMissingTemporaryFolderLeavesTheRunToTheFallback) {
    RunFolder made = MakeRunFolder(TempAt(scratch_ + L"\\missing\\"), OWN_FILE_NAME);
    EXPECT_EQ(FolderOutcome::None, made.outcome);
    EXPECT_FALSE(made.folder.IsValid());
    EXPECT_TRUE(ListFolder(scratch_).empty());
}

TEST_F(MakeRunFolderTest, WithoutARootATemporaryPathTooLongGivesUp) {
    TempFolder temp;
    temp.tooLong = true;
    RunFolder made = MakeRunFolder(temp, OWN_FILE_NAME);
    EXPECT_EQ(FolderOutcome::GiveUp, made.outcome);
    EXPECT_FALSE(made.folder.IsValid());
}

TEST_F(MakeRunFolderTest, APackagePathThatWouldNotFitGivesUpAndTheFolderMadeForItGoes) {
    std::wstring deep = DeepFolder(scratch_);
    RunFolder made = MakeRunFolder(TempAt(deep + L"\\"), OWN_FILE_NAME);
    EXPECT_EQ(FolderOutcome::GiveUp, made.outcome);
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
    RunFolder made = MakeRunFolder(TempAt(scratch_ + L"\\"), OWN_FILE_NAME);
    SetRoutineLookup(previous);
    sys::routines.GetTokenInformation = realTokenInformation;

    EXPECT_EQ(FolderOutcome::None, made.outcome);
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
    RunFolder made = MakeRunFolder(TempAt(scratch_ + L"\\"), OWN_FILE_NAME);
    SetRoutineLookup(previous);
    EXPECT_EQ(FolderOutcome::Made, made.outcome);
    EXPECT_TRUE(made.folder.IsValid());
}

TEST(FitsCommandLineTest, TheQuotedPathTheBlankTheParametersAndTheTerminatorFitTheLimit) {
    // 32,767 characters, the terminator included: "<file>" <parameters>.
    std::wstring file(100, L'f');
    EXPECT_TRUE(FitsCommandLine(file.c_str(), std::wstring(32767 - 104, L'p').c_str()));
    EXPECT_FALSE(FitsCommandLine(file.c_str(), std::wstring(32767 - 103, L'p').c_str()));
    EXPECT_TRUE(FitsCommandLine(file.c_str(), L""));
}

TEST(WritePackageTest, WithoutAFolderOfTheRunsOwnNothingIsWritten) {
    // Before, a run without a folder tried a write at an empty path, and told its error.
    const char bytes[] = "MZ bytes";
    PackageBytes package;
    package.data = reinterpret_cast<const BYTE*>(bytes);
    package.size = sizeof(bytes);
    RunFolder none;
    PackageWrite written = WritePackage(none, package);
    EXPECT_EQ(WriteOutcome::NotWritten, written.outcome);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), written.error);
    EXPECT_FALSE(written.file.IsValid());
}

TEST(ReadOwnFileNameTest, IsTheProgramsFileNameWithoutItsFolder) {
    wchar_t own[MAX_PATH];
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ReadOwnFileName(own));
    EXPECT_STREQ(L"run_steps_tests.exe", own);
}

}  // namespace

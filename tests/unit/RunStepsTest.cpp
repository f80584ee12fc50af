// The run's steps on their own: where the run's folder is made, what is left when it cannot
// be, and that nothing is written without it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "5-bootstrap/Launch.h"
#include "5-bootstrap/RunSteps.h"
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
    EXPECT_EQ(0u, path.rfind(scratch_ + L"\\bwsetup-", 0)) << path.c_str();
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

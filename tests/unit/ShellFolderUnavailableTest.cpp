// The shell-folder lookup and the end-of-run file when the library that exports
// SHGetFolderPathW cannot be loaded: this program runs with that library disabled for it
// alone (Wine's per-program DllOverrides).
#include <gtest/gtest.h>

#include "1-platform/SystemLibrary.h"
#include "2-text/BoundedFormat.h"
#include "5-bootstrap/EndOfRunFile.h"
#include "4-folders/Folders.h"
#include "Profile.h"
#include "TestSupport.h"
#include "UserDataFolder.h"

using namespace testsupport;

namespace {

class ShellFolderUnavailableTest : public testing::Test {
protected:
    void SetUp() override {
        HMODULE library = LoadSystemLibrary(profile::FOLDER_PATH_LIBRARY);
        if (library) FreeLibrary(library);
        ASSERT_EQ(nullptr, library) << "the per-program override did not take";
    }
};

TEST_F(ShellFolderUnavailableTest, TheLookupAnswersOneAndLeavesOutUntouched) {
    wchar_t out[MAX_PATH] = L"untouched";
    EXPECT_EQ(1, GetShellFolderPath(CSIDL_COMMON_APPDATA, out));
    EXPECT_STREQ(L"untouched", out);
}

TEST_F(ShellFolderUnavailableTest, TheEndOfRunFileIsLookedForInTheTemporaryFilesFolder) {
    wchar_t file[MAX_PATH] = {};
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), ComposeEndOfRunFile(L"Marrowlight", L"C:\\temp\\", file));
    std::wstring text = file;
    ASSERT_EQ(0u, text.rfind(L"C:\\temp\\", 0));
    std::wstring name = text.substr(8);
    EXPECT_EQ(std::wstring::npos, name.find(L'\\'));
    EXPECT_NE(std::wstring::npos, name.find(L"Marrowlight"));

    // The same file name as in the common application-data folder.
    std::wstring common = SpecialFolderPath(CSIDL_COMMON_APPDATA);
    ASSERT_FALSE(common.empty());
    wchar_t commonFile[MAX_PATH] = {};
    ASSERT_TRUE(FormatInto(commonFile, profile::END_FILE_FORMAT_COMMON, common.c_str(), L"Marrowlight"));
    EXPECT_EQ(common + L"\\" + name, commonFile);
}

TEST_F(ShellFolderUnavailableTest, WithoutATemporaryFilesPathNoEndOfRunFileIsComposedOrDeleted) {
    // A root that serves lets a run go on without a temporary-files path. Before, the file's
    // name alone was composed then, and the file of that name in the current folder deleted.
    std::wstring scratch = MakeScratchFolder(L"end-of-run");
    wchar_t previous[MAX_PATH] = {};
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, previous));
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.c_str()));
    wchar_t file[MAX_PATH] = L"untouched";
    DWORD error = ComposeEndOfRunFile(L"Marrowlight", L"", file);
    std::wstring bystander = scratch + L"\\Marrowlight.bwend";
    bool written = WriteBytes(bystander, "the current folder's own");
    DeleteEndOfRunFile(file);
    SetCurrentDirectoryW(previous);

    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), error);
    EXPECT_STREQ(L"", file);
    ASSERT_TRUE(written);
    EXPECT_EQ("the current folder's own", ReadBytes(bystander));
    DeleteTree(scratch);
}

TEST_F(ShellFolderUnavailableTest, AnEndOfRunPathThatWouldNotFitIsNotComposed) {
    std::wstring temp = L"C:\\" + std::wstring(240, L't') + L"\\";
    wchar_t file[MAX_PATH] = L"untouched";
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE),
              ComposeEndOfRunFile(std::wstring(30, L'p').c_str(), temp.c_str(), file));
    EXPECT_STREQ(L"", file);
}

}  // namespace

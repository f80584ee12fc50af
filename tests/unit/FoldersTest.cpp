// Path and folder operations, the extraction fallback's paths and the end-of-run file,
// against the real file system and shell, on the Windows version Wine reports by default (6.1).
#include <gtest/gtest.h>

#include "2-text/TextHeap.h"
#include "5-bootstrap/EndOfRunFile.h"
#include "5-bootstrap/RunSteps.h"
#include "4-folders/Folders.h"
#include "Profile.h"
#include "TestSupport.h"
#include "UserDataFolder.h"

using namespace testsupport;

namespace {

// ---- GetShellFolderPath ----

TEST(GetShellFolderPathTest, FillsTheCommonApplicationDataFolder) {
    std::wstring expected = SpecialFolderPath(CSIDL_COMMON_APPDATA);
    ASSERT_FALSE(expected.empty());
    wchar_t out[MAX_PATH] = {};
    EXPECT_EQ(S_OK, GetShellFolderPath(CSIDL_COMMON_APPDATA, out));
    EXPECT_EQ(expected, out);
    EXPECT_NE(L'\\', expected.back());
    EXPECT_TRUE(FolderExists(out));
}

TEST(GetShellFolderPathTest, AFolderTheShellRefusesLeavesOutUntouched) {
    wchar_t out[MAX_PATH] = L"untouched";
    HRESULT status = GetShellFolderPath(0xFF, out);
    EXPECT_NE(S_OK, status);
    EXPECT_NE(1, status);
    EXPECT_STREQ(L"untouched", out);
}

// ---- GetUserDataFolder ----

class UserDataFolderTest : public testing::Test {
protected:
    ScopedUserDataFolder folder_{true};
};

TEST_F(UserDataFolderTest, IsTheKnownFolderAndTheSubfolderAndIsMade) {
    ASSERT_FALSE(folder_.Path().empty());
    ASSERT_FALSE(FolderExists(folder_.Path()));
    wchar_t out[MAX_PATH] = {};
    EXPECT_TRUE(GetUserDataFolder(out, MAX_PATH));
    EXPECT_EQ(folder_.Path(), out);
    EXPECT_NE(ExpectedUserDataFolder(false), out);
    EXPECT_TRUE(FolderExists(out));
}

TEST_F(UserDataFolderTest, AnExistingFolderIsKept) {
    ASSERT_TRUE(MakeFolderTree(folder_.Path()));
    ASSERT_TRUE(WriteBytes(folder_.Path() + L"\\kept", "x"));
    wchar_t out[MAX_PATH] = {};
    EXPECT_TRUE(GetUserDataFolder(out, MAX_PATH));
    EXPECT_EQ(folder_.Path(), out);
    EXPECT_TRUE(FileExists(folder_.Path() + L"\\kept"));
}

TEST_F(UserDataFolderTest, NeverWritesPastItsCapacity) {
    const int length = static_cast<int>(folder_.Path().size());
    const wchar_t GUARD = L'#';
    for (int capacity : {0, 1, length - 1, length, length + 1}) {
        SCOPED_TRACE(capacity);
        wchar_t out[MAX_PATH + 8];
        for (wchar_t& c : out) c = GUARD;
        bool result = GetUserDataFolder(out, capacity);
        for (int i = capacity; i < MAX_PATH + 8; ++i) ASSERT_EQ(GUARD, out[i]) << "written at " << i;
        if (capacity > length) {
            EXPECT_TRUE(result);
            EXPECT_EQ(folder_.Path(), out);
        } else {
            // A cut path would name another folder: nothing of it is handed out.
            EXPECT_FALSE(result);
            if (capacity > 0) EXPECT_EQ(L'\0', out[0]);
        }
    }
}

// A file where the folder, or the parent it needs, would be: the folder cannot be made, and
// no path is handed out.
TEST_F(UserDataFolderTest, AFolderThatCannotBeMadeIsNoAnswer) {
    const std::wstring& path = folder_.Path();
    ASSERT_FALSE(path.empty());
    const std::wstring parent = path.substr(0, path.find_last_of(L'\\'));
    for (const std::wstring& blocked : {path, parent}) {
        SCOPED_TRACE(std::string(blocked.begin(), blocked.end()));
        if (blocked == path) ASSERT_TRUE(MakeFolderTree(parent));
        ASSERT_TRUE(WriteBytes(blocked, "in the way"));
        wchar_t out[MAX_PATH] = L"untouched";
        EXPECT_FALSE(GetUserDataFolder(out, MAX_PATH));
        EXPECT_STREQ(L"", out);
        EXPECT_EQ("in the way", ReadBytes(blocked));
        DeleteFileW(blocked.c_str());
        RemoveDirectoryW(parent.c_str());
    }
}

// Fails every text-block allocation from the chosen one on, or (once) the chosen one alone.
struct FailingFromAllocator {
    static int calls;
    static int failFrom;
    static bool once;
    static TextBlockAllocator previous;
    static void* Allocate(size_t bytes) {
        ++calls;
        return (once ? calls == failFrom : calls >= failFrom) ? nullptr : previous(bytes);
    }
};
int FailingFromAllocator::calls = 0;
int FailingFromAllocator::failFrom = 0;
bool FailingFromAllocator::once = false;
TextBlockAllocator FailingFromAllocator::previous = nullptr;

TEST_F(UserDataFolderTest, RunningOutOfMemoryNeverHandsOutAnotherFolder) {
    // Once alone, too: a known folder's path that could not be copied once left the roaming
    // folder's to be asked next, another folder.
    bool sawFailure = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int failFrom = attempt % 4 + 1;
        SCOPED_TRACE(testing::Message() << failFrom << (attempt >= 4 ? " once" : " and after"));
        FailingFromAllocator::calls = 0;
        FailingFromAllocator::failFrom = failFrom;
        FailingFromAllocator::once = attempt >= 4;
        FailingFromAllocator::previous = SetTextBlockAllocator(FailingFromAllocator::Allocate);
        wchar_t out[MAX_PATH] = L"untouched";
        bool result = GetUserDataFolder(out, MAX_PATH);
        SetTextBlockAllocator(FailingFromAllocator::previous);
        if (result) {
            EXPECT_EQ(folder_.Path(), out);
        } else {
            sawFailure = true;
            EXPECT_STREQ(L"", out);
        }
    }
    EXPECT_TRUE(sawFailure);
}

TEST_F(UserDataFolderTest, TheFallbackMakesTheDataFolderAndLeavesNothingInIt) {
    std::string bytes = "MZ fallback package";
    PackageBytes package;
    package.data = reinterpret_cast<const BYTE*>(bytes.data());
    package.size = static_cast<DWORD>(bytes.size());
    StepFailure failure = RunExtractionFallback(package, L"MarrowlightSetup.exe", GetTickCount());
    EXPECT_FALSE(failure.Failed()) << failure.step << L", error " << failure.error;
    EXPECT_TRUE(FolderExists(folder_.Path()));
    EXPECT_TRUE(ListFolder(folder_.Path()).empty());
}

TEST_F(UserDataFolderTest, AFallbackWhoseDataFolderCannotBeMadeFailsAtTheFallbackAndWritesNothing) {
    const std::wstring& path = folder_.Path();
    const std::wstring parent = path.substr(0, path.find_last_of(L'\\'));
    ASSERT_TRUE(MakeFolderTree(parent));
    ASSERT_TRUE(WriteBytes(path, "in the way"));
    std::string bytes = "MZ fallback package";
    PackageBytes package;
    package.data = reinterpret_cast<const BYTE*>(bytes.data());
    package.size = static_cast<DWORD>(bytes.size());
    StepFailure failure = RunExtractionFallback(package, L"MarrowlightSetup.exe", GetTickCount());
    EXPECT_EQ(step::FALLBACK, failure.step);
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), failure.error);
    EXPECT_EQ("in the way", ReadBytes(path));
    DeleteFileW(path.c_str());
    RemoveDirectoryW(parent.c_str());
}

// ---- End-of-run file ----

TEST(EndOfRunFileTest, LiesInTheCommonApplicationDataFolderUnderTheProductsName) {
    std::wstring common = SpecialFolderPath(CSIDL_COMMON_APPDATA);
    ASSERT_FALSE(common.empty());
    wchar_t file[MAX_PATH] = {};
    ASSERT_FALSE(ComposeEndOfRunFile(L"Marrowlight", L"C:\\temp\\", file).Failed());
    std::wstring text = file;
    ASSERT_EQ(0u, text.rfind(common + L"\\", 0));
    std::wstring name = text.substr(common.size() + 1);
    EXPECT_EQ(std::wstring::npos, name.find(L'\\'));
    EXPECT_NE(std::wstring::npos, name.find(L"Marrowlight"));
}

TEST(EndOfRunFileTest, DeletesOnlyTheComposedFile) {
    std::wstring folder = MakeScratchFolder(L"end-of-run");
    std::wstring file = folder + L"\\Marrowlight.end";
    std::wstring other = folder + L"\\Marrowlight.other";
    ASSERT_TRUE(WriteBytes(file, "x"));
    ASSERT_TRUE(WriteBytes(other, "x"));
    EXPECT_FALSE(DeleteEndOfRunFile(file.c_str()).Failed());
    EXPECT_FALSE(FileExists(file));
    EXPECT_TRUE(FileExists(other));
    // No file, or no path: nothing to tell.
    EXPECT_FALSE(DeleteEndOfRunFile(file.c_str()).Failed());
    EXPECT_FALSE(DeleteEndOfRunFile(L"").Failed());
    EXPECT_TRUE(FileExists(other));
    DeleteTree(folder);
}

TEST(EndOfRunFileTest, AFileThatStaysIsTheStepsFailureWithTheSystemsError) {
    std::wstring folder = MakeScratchFolder(L"end-of-run-held");
    std::wstring file = folder + L"\\Marrowlight.end";
    ASSERT_TRUE(WriteBytes(file, "x"));
    // Held open without sharing deletion, as a program of the installer's might hold it.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    StepFailure failure = DeleteEndOfRunFile(file.c_str());
    CloseHandle(held);
    EXPECT_STREQ(step::END_FILE, failure.step);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), failure.error);
    EXPECT_TRUE(FileExists(file));
    DeleteTree(folder);
}

}  // namespace

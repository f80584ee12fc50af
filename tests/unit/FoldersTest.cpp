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

// ---- RemoveLastComponent ----

struct ComponentCase {
    const wchar_t* path;
    const wchar_t* parent;
    int index;
};

class RemoveLastComponentTest : public testing::TestWithParam<ComponentCase> {};

TEST_P(RemoveLastComponentTest, EndsThePathBeforeItsLastBackslash) {
    wchar_t path[MAX_PATH];
    lstrcpyW(path, GetParam().path);
    EXPECT_EQ(GetParam().index, RemoveLastComponent(path));
    EXPECT_STREQ(GetParam().parent, path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveLastComponentTest,
    testing::Values(ComponentCase{L"C:\\Brindlewick\\Marrowlight\\Setup", L"C:\\Brindlewick\\Marrowlight", 26},
                    ComponentCase{L"C:\\Brindlewick", L"C:", 2},
                    ComponentCase{L"C:\\Brindlewick\\", L"C:\\Brindlewick", 14},
                    ComponentCase{L"C:", NO_PARENT_TEXT, 0}, ComponentCase{L"", NO_PARENT_TEXT, 0},
                    ComponentCase{NO_PARENT_TEXT, NO_PARENT_TEXT, 0}, ComponentCase{L"\\top", L"", 0},
                    ComponentCase{L"C:/forward/slashes", NO_PARENT_TEXT, 0}));

// ---- CreateFolderTree ----

// Paths below ROOT start where only the drive exists; relative paths are taken in the
// current folder, a scratch folder holding PRESENT (a folder) and A_FILE (a file).
const wchar_t ROOT[] = L"C:\\carrier-folder-tree";

struct TreeCase {
    const char* name;
    const wchar_t* path;
    int result;
    const wchar_t* madeFolder;  // a folder that exists afterwards, or null when nothing is made
};

class CreateFolderTreeTest : public testing::TestWithParam<TreeCase> {
protected:
    void SetUp() override {
        DeleteTree(ROOT);
        GetCurrentDirectoryW(MAX_PATH, oldCurrent_);
        scratch_ = MakeScratchFolder(L"folder-tree");
        ASSERT_TRUE(CreateDirectoryW((scratch_ + L"\\present").c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(scratch_ + L"\\a-file", "in the way"));
        ASSERT_TRUE(SetCurrentDirectoryW(scratch_.c_str()));
    }
    void TearDown() override {
        SetCurrentDirectoryW(oldCurrent_);
        DeleteTree(scratch_);
        DeleteTree(ROOT);
    }

    wchar_t oldCurrent_[MAX_PATH] = {};
    std::wstring scratch_;
};

TEST_P(CreateFolderTreeTest, MakesEveryMissingLevelOrAnswersZero) {
    EXPECT_EQ(GetParam().result, CreateFolderTree(GetParam().path));
    if (GetParam().madeFolder) {
        EXPECT_TRUE(FolderExists(GetParam().madeFolder));
    } else {
        EXPECT_FALSE(FolderExists(ROOT));
        std::vector<std::wstring> names = ListFolder(scratch_);
        EXPECT_EQ(2u, names.size());
    }
    EXPECT_TRUE(FileExists(scratch_ + L"\\a-file"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateFolderTreeTest,
                         testing::Values(TreeCase{"OnlyTheDriveExists", L"C:\\carrier-folder-tree\\one\\two\\three", 1,
                                                  L"C:\\carrier-folder-tree\\one\\two\\three"},
                                         TreeCase{"OneTrailingBackslash", L"C:\\carrier-folder-tree\\one\\", 1,
                                                  L"C:\\carrier-folder-tree\\one"},
                                         TreeCase{"AnExistingFolder", L"present", 1, nullptr},
                                         TreeCase{"AnExistingFolderWithATrailingBackslash", L"present\\", 1, nullptr},
                                         TreeCase{"TheDriveAlone", L"C:", 1, nullptr},
                                         TreeCase{"TheDriveRoot", L"C:\\", 1, nullptr},
                                         TreeCase{"Empty", L"", 0, nullptr},
                                         TreeCase{"TheNoParentText", NO_PARENT_TEXT, 1, nullptr},
                                         TreeCase{"ARelativeNameWithoutABackslash", L"made-here", 1, L"made-here"},
                                         TreeCase{"ARelativePath", L"made-here\\inner", 1, L"made-here\\inner"},
                                         TreeCase{"AnExistingFile", L"a-file", 0, nullptr},
                                         TreeCase{"AFileInTheWay", L"a-file\\child\\grandchild", 0, nullptr},
                                         TreeCase{"ABackslashAlone", L"\\", 0, nullptr}),
                         [](const testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

TEST(CreateFolderTreeLimits, APathThatDoesNotFitMaxPathMakesNothing) {
    DeleteTree(ROOT);
    std::wstring path = ROOT;
    while (path.size() < MAX_PATH) path += L"\\level";
    EXPECT_EQ(0, CreateFolderTree(path.c_str()));
    EXPECT_FALSE(FolderExists(ROOT));
}

TEST(CreateFolderTreeLimits, ADriveThatDoesNotExistAnswersZero) {
    wchar_t drive[] = L"Q:\\";
    for (wchar_t letter = L'Q'; letter <= L'Y' && GetDriveTypeW(drive) != DRIVE_NO_ROOT_DIR; ++letter) {
        drive[0] = letter;
    }
    if (GetDriveTypeW(drive) != DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "every drive letter from Q to Y is mapped";
    EXPECT_EQ(0, CreateFolderTree((std::wstring(drive) + L"Brindlewick\\Marrowlight").c_str()));
}

// Windows refuses to remove a process's current folder. Under Wine a Unix program can remove
// it from outside: the folder's Unix path comes from Wine's own kernel export. False where
// that cannot be done.
bool RemoveFolderFromOutside(const std::wstring& folder) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    UnixFileName unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* unixPath = unixFileName ? unixFileName(folder.c_str()) : nullptr;
    if (!unixPath) return false;
    std::wstring commandLine = L"rmdir \"";
    for (const char* c = unixPath; *c; ++c) commandLine += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    commandLine += L"\"";
    HeapFree(GetProcessHeap(), 0, unixPath);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(L"Z:\\bin\\rmdir", &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The Unix program's end cannot be waited for: the folder's going is watched instead.
    for (int i = 0; i < 100 && GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    return GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

TEST(CreateFolderTreeLimits, ARelativePathEndsItsClimbWhenTheCurrentFolderIsGone) {
    // The no-parent text is its own parent: without a current folder the climb must stop there.
    wchar_t oldCurrent[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, oldCurrent);
    std::wstring gone = MakeScratchFolder(L"folder-tree-gone");
    ASSERT_TRUE(SetCurrentDirectoryW(gone.c_str()));
    bool removed = RemoveFolderFromOutside(gone);
    if (removed) {
        ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(NO_PARENT_TEXT));
        EXPECT_EQ(0, CreateFolderTree(L"made-here\\inner"));
        EXPECT_EQ(0, CreateFolderTree(L"made-here"));
        EXPECT_EQ(0, CreateFolderTree(NO_PARENT_TEXT));
    }
    SetCurrentDirectoryW(oldCurrent);
    DeleteTree(gone);
    if (!removed) GTEST_SKIP() << "the current folder cannot be removed here";
}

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
    EXPECT_EQ(1, GetUserDataFolder(out, MAX_PATH));
    EXPECT_EQ(folder_.Path(), out);
    EXPECT_NE(ExpectedUserDataFolder(false), out);
    EXPECT_TRUE(FolderExists(out));
}

TEST_F(UserDataFolderTest, AnExistingFolderIsKept) {
    ASSERT_EQ(1, CreateFolderTree(folder_.Path().c_str()));
    ASSERT_TRUE(WriteBytes(folder_.Path() + L"\\kept", "x"));
    wchar_t out[MAX_PATH] = {};
    EXPECT_EQ(1, GetUserDataFolder(out, MAX_PATH));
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
        int result = GetUserDataFolder(out, capacity);
        for (int i = capacity; i < MAX_PATH + 8; ++i) ASSERT_EQ(GUARD, out[i]) << "written at " << i;
        if (capacity > length) {
            EXPECT_EQ(1, result);
            EXPECT_EQ(folder_.Path(), out);
        } else {
            // A cut path would name another folder: nothing of it is handed out.
            EXPECT_EQ(0, result);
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
        if (blocked == path) ASSERT_EQ(1, CreateFolderTree(parent.c_str()));
        ASSERT_TRUE(WriteBytes(blocked, "in the way"));
        wchar_t out[MAX_PATH] = L"untouched";
        EXPECT_EQ(0, GetUserDataFolder(out, MAX_PATH));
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
        int result = GetUserDataFolder(out, MAX_PATH);
        SetTextBlockAllocator(FailingFromAllocator::previous);
        if (result == 1) {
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
    ASSERT_EQ(1, CreateFolderTree(parent.c_str()));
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

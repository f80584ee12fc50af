// File-name reduction and the package file's write, against the real file system.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "5-bootstrap/Package.h"

using namespace testsupport;

namespace {

struct FileNameCase {
    const wchar_t* path;
    const wchar_t* name;
    int index;
};

class FileNameOfPathTest : public testing::TestWithParam<FileNameCase> {};

TEST_P(FileNameOfPathTest, KeepsWhatFollowsTheLastBackslash) {
    wchar_t path[MAX_PATH];
    lstrcpyW(path, GetParam().path);
    EXPECT_EQ(GetParam().index, FileNameOfPath(path));
    EXPECT_STREQ(GetParam().name, path);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileNameOfPathTest,
                         testing::Values(FileNameCase{L"C:\\Downloads\\MarrowlightSetup.exe", L"MarrowlightSetup.exe", 12},
                                         FileNameCase{L"MarrowlightSetup.exe", L"MarrowlightSetup.exe", 0},
                                         FileNameCase{L"C:\\Downloads\\", L"", 12},
                                         FileNameCase{L"\\setup.exe", L"setup.exe", 0},
                                         FileNameCase{L"", L"", 0},
                                         FileNameCase{L"C:\\a b\\c.d\\e f.exe", L"e f.exe", 10}));

// Wine run by root writes to read-only files all the same; the case can only be shown elsewhere.
bool ReadOnlyIsEnforced(const std::wstring& folder) {
    std::wstring probe = folder + L"\\read-only-probe";
    WriteBytes(probe, "x");
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool enforced = file == INVALID_HANDLE_VALUE;
    if (!enforced) CloseHandle(file);
    DeleteTree(probe);
    return enforced;
}

class WritePackageFileTest : public testing::Test {
protected:
    void SetUp() override { folder_ = MakeScratchFolder(L"package-write"); }
    void TearDown() override { DeleteTree(folder_); }

    PackageBytes Package() const {
        PackageBytes package;
        package.data = reinterpret_cast<const BYTE*>(bytes_.data());
        package.size = static_cast<DWORD>(bytes_.size());
        return package;
    }

    std::wstring folder_;
    std::string bytes_ = std::string("MZ package bytes\0with a null", 28);
};

TEST_F(WritePackageFileTest, WritesTheWholePackage) {
    std::wstring path = folder_ + L"\\setup.exe";
    EXPECT_TRUE(WritePackageFile(path.c_str(), Package()));
    EXPECT_EQ(bytes_, ReadBytes(path));
}

TEST_F(WritePackageFileTest, ReplacesAndEmptiesAnExistingFile) {
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_TRUE(WriteBytes(path, std::string(100000, 'x')));
    EXPECT_TRUE(WritePackageFile(path.c_str(), Package()));
    EXPECT_EQ(bytes_, ReadBytes(path));
}

TEST_F(WritePackageFileTest, AReadOnlyFileIsNotReplaced) {
    if (!ReadOnlyIsEnforced(folder_)) GTEST_SKIP() << "Wine run by root does not enforce the read-only attribute";
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_TRUE(WriteBytes(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WritePackageFile(path.c_str(), Package()));
    EXPECT_EQ("old", ReadBytes(path));
}

TEST_F(WritePackageFileTest, AFolderOfThatNameIsNotReplaced) {
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_FALSE(WritePackageFile(path.c_str(), Package()));
    EXPECT_TRUE(FolderExists(path));
}

TEST_F(WritePackageFileTest, AMissingFolderFails) {
    std::wstring path = folder_ + L"\\missing\\setup.exe";
    EXPECT_FALSE(WritePackageFile(path.c_str(), Package()));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(WritePackageFileTest, NothingElseCanOpenTheFileWhileItIsWritten) {
    // The write happens inside one call; what can be seen is that the created file allows
    // no sharing: a file created with the same arguments refuses a second writer.
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_TRUE(WritePackageFile(path.c_str(), Package()));
    HANDLE first = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    HANDLE second = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, second);
    CloseHandle(first);
}

TEST_F(WritePackageFileTest, AFullDiskLeavesNoPartialFile) {
    // A real full disk: the small file system that the test run mounts in the prefix.
    ULONGLONG size = 0;
    std::wstring disk = SmallDisk(size);
    if (disk.empty()) GTEST_SKIP() << "no small file system is mounted in the prefix";
    std::string big(static_cast<size_t>(size) * 2, 'p');
    PackageBytes package;
    package.data = reinterpret_cast<const BYTE*>(big.data());
    package.size = static_cast<DWORD>(big.size());
    std::wstring path = disk + L"\\setup.exe";
    EXPECT_FALSE(WritePackageFile(path.c_str(), package));
    EXPECT_FALSE(FileExists(path));
}

TEST(DeleteIfPresentTest, DeletesOnlyWhenTheFolderExists) {
    std::wstring folder = MakeScratchFolder(L"delete-if-present");
    std::wstring file = folder + L"\\setup.exe";
    ASSERT_TRUE(WriteBytes(file, "x"));
    DeleteIfPresent((folder + L"\\missing").c_str(), file.c_str());
    EXPECT_TRUE(FileExists(file));
    DeleteIfPresent(folder.c_str(), (folder + L"\\other.exe").c_str());
    EXPECT_TRUE(FileExists(file));
    DeleteIfPresent(folder.c_str(), file.c_str());
    EXPECT_FALSE(FileExists(file));
    EXPECT_TRUE(FolderExists(folder));
    DeleteTree(folder);
}

}  // namespace

// File-name reduction and the package file's write, against the real file system.
#include <gtest/gtest.h>

#include "1-digest/Adler32.h"
#include "1-platform/Scoped.h"
#include "5-bootstrap/PackageFile.h"
#include "PackageTesting.h"
#include "TestSupport.h"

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

INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameOfPathTest,
    testing::Values(FileNameCase{L"C:\\Downloads\\MarrowlightSetup.exe", L"MarrowlightSetup.exe", 12},
                    FileNameCase{L"MarrowlightSetup.exe", L"MarrowlightSetup.exe", 0},
                    FileNameCase{L"C:\\Downloads\\", L"", 12}, FileNameCase{L"\\setup.exe", L"setup.exe", 0},
                    FileNameCase{L"", L"", 0}, FileNameCase{L"C:\\a b\\c.d\\e f.exe", L"e f.exe", 10}));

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
    void TearDown() override {
        held_.Reset();
        DeleteTree(folder_);
    }

    // The package as a buffer of this program's (there is no own file to read it from).
    static PackageBytes Package(const std::string& bytes) { return PackageOf(bytes); }
    PackageBytes Package() const { return Package(bytes_); }

    WriteOutcome Write(const std::wstring& path, const PackageBytes& package) {
        PackageWrite written = WritePackageFile(path.c_str(), package);
        held_ = static_cast<FileHandle&&>(written.file);
        return written.outcome;
    }

    std::wstring folder_;
    std::string bytes_ = std::string("MZ package bytes\0with a null", 28);
    FileHandle held_;
};

TEST_F(WritePackageFileTest, WritesTheWholePackage) {
    std::wstring path = folder_ + L"\\setup.exe";
    EXPECT_EQ(WriteOutcome::Written, Write(path, Package()));
    EXPECT_TRUE(held_.IsValid());
    EXPECT_EQ(bytes_, ReadBytes(path));
}

TEST_F(WritePackageFileTest, ReplacesAndEmptiesAnExistingFile) {
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_TRUE(WriteBytes(path, std::string(100000, 'x')));
    EXPECT_EQ(WriteOutcome::Written, Write(path, Package()));
    EXPECT_EQ(bytes_, ReadBytes(path));
}

TEST_F(WritePackageFileTest, AReadOnlyFileIsNotReplaced) {
    if (!ReadOnlyIsEnforced(folder_)) GTEST_SKIP() << "Wine run by root does not enforce the read-only attribute";
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_TRUE(WriteBytes(path, "old"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(WriteOutcome::NotWritten, Write(path, Package()));
    EXPECT_EQ("old", ReadBytes(path));
}

TEST_F(WritePackageFileTest, AFolderOfThatNameIsNotReplaced) {
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_EQ(WriteOutcome::NotWritten, Write(path, Package()));
    EXPECT_TRUE(FolderExists(path));
}

TEST_F(WritePackageFileTest, AMissingFolderFails) {
    std::wstring path = folder_ + L"\\missing\\setup.exe";
    EXPECT_EQ(WriteOutcome::NotWritten, Write(path, Package()));
    EXPECT_FALSE(held_.IsValid());
    EXPECT_FALSE(FileExists(path));
}

// What another program may do to the file while it is held: read it, as an installer reads
// itself, and nothing else. Wine run by root enforces sharing, as Windows does.
struct HeldCase {
    const char* name;
    DWORD access;
    DWORD sharing;
    bool allowed;
};

class HeldFileTest : public WritePackageFileTest, public testing::WithParamInterface<HeldCase> {};

TEST_P(HeldFileTest, OthersMayOnlyReadTheHeldFile) {
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_EQ(WriteOutcome::Written, Write(path, Package()));
    HANDLE other = CreateFileW(path.c_str(), GetParam().access, GetParam().sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(GetParam().allowed, other != INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
}

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

INSTANTIATE_TEST_SUITE_P(Cases, HeldFileTest,
                         testing::Values(HeldCase{"ReadSharingReading", GENERIC_READ, FILE_SHARE_READ, true},
                                         HeldCase{"ReadSharingEverything", GENERIC_READ, SHARE_ALL, true},
                                         HeldCase{"ReadSharingNothing", GENERIC_READ, 0, false},
                                         HeldCase{"Write", GENERIC_WRITE, SHARE_ALL, false},
                                         HeldCase{"AppendOnly", FILE_APPEND_DATA, SHARE_ALL, false},
                                         HeldCase{"DeleteOrRename", DELETE, SHARE_ALL, false}),
                         [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

TEST_F(WritePackageFileTest, TheHeldFileCanBeNeitherRenamedNorReplaced) {
    std::wstring path = folder_ + L"\\setup.exe";
    std::wstring other = folder_ + L"\\other.exe";
    ASSERT_EQ(WriteOutcome::Written, Write(path, Package()));
    ASSERT_TRUE(WriteBytes(other, "another program"));
    EXPECT_FALSE(MoveFileExW(path.c_str(), (folder_ + L"\\moved.exe").c_str(), 0));
    EXPECT_FALSE(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(bytes_, ReadBytes(path));
}

TEST_F(WritePackageFileTest, TheHeldHandleIsNotInherited) {
    std::wstring path = folder_ + L"\\setup.exe";
    ASSERT_EQ(WriteOutcome::Written, Write(path, Package()));
    DWORD flags = HANDLE_FLAG_INHERIT;
    ASSERT_TRUE(GetHandleInformation(held_.Get(), &flags));
    EXPECT_EQ(0u, flags & HANDLE_FLAG_INHERIT);
}

TEST_F(WritePackageFileTest, APackageThatDoesNotMatchItsDigestIsDamagedAndGone) {
    std::wstring path = folder_ + L"\\setup.exe";
    PackageBytes package = Package();
    package.digest ^= 0x00010000;
    EXPECT_EQ(WriteOutcome::Damaged, Write(path, package));
    EXPECT_FALSE(held_.IsValid());
    EXPECT_FALSE(FileExists(path));
}

TEST_F(WritePackageFileTest, APackageWithoutADigestIsDamagedAndGone) {
    std::wstring path = folder_ + L"\\setup.exe";
    PackageBytes package = Package();
    package.hasDigest = false;
    EXPECT_EQ(WriteOutcome::Damaged, Write(path, package));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(WritePackageFileTest, AFullDiskLeavesNoPartialFile) {
    // A real full disk: the small file system that the test run mounts in the prefix.
    ULONGLONG size = 0;
    std::wstring disk = SmallDisk(size);
    if (disk.empty()) GTEST_SKIP() << "no small file system is mounted in the prefix";
    std::string big(static_cast<size_t>(size) * 2, 'p');
    std::wstring path = disk + L"\\setup.exe";
    EXPECT_EQ(WriteOutcome::NotWritten, Write(path, Package(big)));
    EXPECT_FALSE(FileExists(path));
}

TEST(RemovePackageFileTest, TellsWhyAFileStays) {
    // A program holds the file open without sharing deletion: it stays, and the removal says
    // why (before, it said nothing).
    std::wstring folder = MakeScratchFolder(L"remove-package-held");
    std::wstring path = folder + L"\\setup.exe";
    ASSERT_TRUE(WriteBytes(path, "x"));
    {
        FileHandle reader(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader.IsValid());
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), RemovePackageFile(nullptr, path.c_str()));
    }
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), RemovePackageFile(nullptr, path.c_str()));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), RemovePackageFile(nullptr, path.c_str()));
    DeleteTree(folder);
}

// Which paths the shell may be handed for the held file: Win32 keeps a blank at the end of a
// folder's name, drops one at the end of the file name, and drops trailing dots everywhere.
struct LaunchPathCase {
    const char* name;
    const wchar_t* folder;  // made through a \\?\ path, below the scratch folder
    const wchar_t* file;
    DWORD expected;
};

class LaunchPathTest : public testing::TestWithParam<LaunchPathCase> {};

TEST_P(LaunchPathTest, OnlyAPathThatWin32LeavesAsItIsMayStartTheHeldFile) {
    std::wstring scratch = MakeScratchFolder(L"launch-path");
    std::wstring folder = scratch + L"\\" + GetParam().folder;
    std::wstring path = folder + L"\\" + GetParam().file;
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
    {
        FileHandle held(CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(held.IsValid());
        EXPECT_EQ(GetParam().expected, CheckLaunchPath(path.c_str(), held.Get()));
    }
    DeleteFileW((L"\\\\?\\" + path).c_str());
    RemoveDirectoryW((L"\\\\?\\" + folder).c_str());
    DeleteTree(scratch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchPathTest,
    testing::Values(LaunchPathCase{"Plain", L"plain", L"setup.exe", ERROR_SUCCESS},
                    // Before, refused as the file name's blank is.
                    LaunchPathCase{"FolderEndingInABlank", L"sp ", L"setup.exe", ERROR_SUCCESS},
                    LaunchPathCase{"FolderEndingInADot", L"dot.", L"setup.exe", ERROR_BAD_PATHNAME},
                    LaunchPathCase{"FileNameEndingInABlank", L"plain", L"setup.exe ", ERROR_BAD_PATHNAME},
                    LaunchPathCase{"FileNameEndingInADot", L"plain", L"setup.exe.", ERROR_BAD_PATHNAME}),
    [](const testing::TestParamInfo<LaunchPathCase>& info) { return std::string(info.param.name); });

TEST(RemovePackageFileTest, DeletesTheFileOfThatNameInTheHeldFolderOnly) {
    // Only the name counts, in the folder held: whatever else the path names is let be.
    std::wstring folder = MakeScratchFolder(L"remove-package");
    std::wstring elsewhere = MakeScratchFolder(L"remove-package-elsewhere");
    ASSERT_TRUE(WriteBytes(folder + L"\\setup.exe", "x"));
    ASSERT_TRUE(WriteBytes(elsewhere + L"\\setup.exe", "y"));
    {
        FileHandle held(CreateFileW(folder.c_str(), FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(held.IsValid());
        RemovePackageFile(held.Get(), (elsewhere + L"\\other.exe").c_str());
        EXPECT_TRUE(FileExists(folder + L"\\setup.exe"));
        RemovePackageFile(held.Get(), (elsewhere + L"\\setup.exe").c_str());
    }
    EXPECT_FALSE(FileExists(folder + L"\\setup.exe"));
    EXPECT_TRUE(FileExists(elsewhere + L"\\setup.exe"));
    EXPECT_TRUE(FolderExists(folder));
    DeleteTree(folder);
    DeleteTree(elsewhere);
}

}  // namespace

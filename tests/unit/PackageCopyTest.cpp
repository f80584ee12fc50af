// The package copy through its one buffer, from the bootstrapper's own file or from the mapped
// resource, and how the package's place in the own file is found and trusted.
#include <gtest/gtest.h>

#include <string>

#include "1-digest/Adler32.h"
#include "1-platform/ImageFile.h"
#include "5-bootstrap/PackageCopy.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// Bytes that lie in this program's own file: a constant of its read-only data.
const char OWN_BYTES[] = "These bytes lie in the read-only data of the test program's own file.";

std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::string Pattern(size_t length, int seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + seed + i / 4099);
    return bytes;
}

DWORD DigestOf(const std::string& bytes) {
    return UpdateAdler32(ADLER32_START, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

class CopyPackageTest : public testing::Test {
protected:
    void SetUp() override { folder_ = MakeScratchFolder(L"package-copy"); }
    void TearDown() override { DeleteTree(folder_); }

    // Copies mapped (the resource's bytes), reading from a file holding sourceBytes where
    // sourceBytes is given; what reached the target file, or "(failed)".
    std::string Copy(const std::string& mapped, const std::string* sourceBytes, DWORD& digest) {
        FileHandle source;
        if (sourceBytes) {
            std::wstring sourcePath = folder_ + L"\\source.bin";
            if (!WriteBytes(sourcePath, *sourceBytes)) return "(failed)";
            source.Reset(
                CreateFileW(sourcePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        }
        std::wstring targetPath = folder_ + L"\\target.exe";
        PackageBytes package;
        package.data = reinterpret_cast<const BYTE*>(mapped.data());
        package.size = static_cast<DWORD>(mapped.size());
        bool copied = false;
        {
            FileHandle target(CreateFileW(targetPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            copied = CopyPackage(target.Get(), package, source.Get(), digest);
        }
        return copied ? ReadBytes(targetPath) : "(failed)";
    }

    std::wstring folder_;
};

const DWORD BUFFER = PACKAGE_COPY_BUFFER_BYTES;

TEST_F(CopyPackageTest, ReadsTheBytesFromTheSourceFile) {
    // The source here differs from the mapped bytes, to show where each byte came from; in
    // a run they are the same bytes.
    std::string mapped = Pattern(BUFFER * 2 + 12345, 1);
    std::string file = Pattern(mapped.size(), 2);
    DWORD digest = 0;
    EXPECT_TRUE(Copy(mapped, &file, digest) == file);
    EXPECT_EQ(DigestOf(file), digest);
}

TEST_F(CopyPackageTest, WithoutASourceTakesTheMappedBytes) {
    std::string mapped = Pattern(BUFFER + 1, 3);
    DWORD digest = 0;
    EXPECT_TRUE(Copy(mapped, nullptr, digest) == mapped);
    EXPECT_EQ(DigestOf(mapped), digest);
}

TEST_F(CopyPackageTest, ASourceThatComesUpShortIsLeftForTheMappedBytes) {
    // The first buffer comes whole from the file; the second read comes up short, and from
    // there on every byte is the mapped one.
    std::string mapped = Pattern(BUFFER * 2 + 100, 4);
    std::string file = Pattern(BUFFER + BUFFER / 2, 5);
    std::string expected = file.substr(0, BUFFER) + mapped.substr(BUFFER);
    DWORD digest = 0;
    EXPECT_TRUE(Copy(mapped, &file, digest) == expected);
    EXPECT_EQ(DigestOf(expected), digest);
}

TEST_F(CopyPackageTest, AnEmptyPackageWritesNothing) {
    DWORD digest = 0;
    EXPECT_EQ("", Copy("", nullptr, digest));
    EXPECT_EQ(ADLER32_START, digest);
}

TEST(ImageFileTest, TheSectionTableGivesWhereBytesLieInTheOwnFile) {
    HMODULE self = GetModuleHandleW(nullptr);
    DWORD offset = 0;
    ASSERT_TRUE(FindFileOffset(self, reinterpret_cast<const BYTE*>(OWN_BYTES), sizeof(OWN_BYTES), offset));
    std::string file = ReadBytes(OwnPath());
    ASSERT_LE(offset + sizeof(OWN_BYTES), file.size());
    EXPECT_EQ(std::string(OWN_BYTES, sizeof(OWN_BYTES)), file.substr(offset, sizeof(OWN_BYTES)));
}

TEST(ImageFileTest, BytesOutsideTheImageHaveNoPlaceInTheFile) {
    std::string heap(100, 'h');
    DWORD offset = 0;
    EXPECT_FALSE(FindFileOffset(GetModuleHandleW(nullptr), reinterpret_cast<const BYTE*>(heap.data()), 100, offset));
    EXPECT_FALSE(FindFileOffset(nullptr, reinterpret_cast<const BYTE*>(OWN_BYTES), sizeof(OWN_BYTES), offset));
}

TEST(ImageFileTest, OnlyTheImagesOwnFileIsTakenForIt) {
    // A copy holds the same bytes and is still another file: one put in the place of a
    // renamed bootstrapper would be such a copy, with another installer in it.
    std::wstring folder = MakeScratchFolder(L"package-source");
    std::wstring copy = folder + L"\\copy.exe";
    ASSERT_TRUE(CopyFileW(OwnPath().c_str(), copy.c_str(), FALSE));
    HMODULE self = GetModuleHandleW(nullptr);
    for (const std::wstring& path : {OwnPath(), copy}) {
        FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file.IsValid());
        EXPECT_EQ(path == OwnPath(), IsImageFile(self, file.Get())) << path.c_str();
    }
    DeleteTree(folder);
}

TEST(ImageFileTest, TheOwnFileIsOpenedAtTheBytes) {
    FileHandle source =
        OpenImageBytes(GetModuleHandleW(nullptr), reinterpret_cast<const BYTE*>(OWN_BYTES), sizeof(OWN_BYTES));
    ASSERT_TRUE(source.IsValid());
    char read[sizeof(OWN_BYTES)] = {};
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(source.Get(), read, sizeof(read), &count, nullptr));
    EXPECT_EQ(std::string(OWN_BYTES, sizeof(OWN_BYTES)), std::string(read, count));
}

}  // namespace

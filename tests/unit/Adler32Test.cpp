// The package digest against zlib's own Adler-32 values (taken from Python's zlib.adler32),
// on both paths, at the lengths where the vector steps and the reductions change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1-digest/Adler32.h"

namespace {

enum class Fill { AllOnes, Mixed, Zero };

std::vector<BYTE> Bytes(size_t length, Fill fill) {
    std::vector<BYTE> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = fill == Fill::AllOnes ? 0xFF : fill == Fill::Mixed ? static_cast<BYTE>(i * 131 + 7) : 0;
    }
    return bytes;
}

struct KnownDigest {
    DWORD length;
    DWORD allOnes;  // every byte 0xFF: the largest sums, where an overflow would show
    DWORD mixed;    // byte i is (i * 131 + 7) mod 256
    DWORD zero;
};

const KnownDigest KNOWN[] = {
    {0, 0x00000001, 0x00000001, 0x00000001},       {1, 0x01000100, 0x00080008, 0x00010001},
    {15, 0x77970EF2, 0x25E70525, 0x000F0001},      {16, 0x87880FF1, 0x2BC005D9, 0x00100001},
    {17, 0x987810F0, 0x31D00610, 0x00110001},      {31, 0xEE3E1EE2, 0xBFCF0DCD, 0x001F0001},
    {32, 0x0E2E1FE1, 0xCE800EB1, 0x00200001},      {33, 0x2F0E20E0, 0xDD980F18, 0x00210001},
    {63, 0xD8C83EC2, 0x8BCC1D1D, 0x003F0001},      {64, 0x18983FC1, 0xA92D1D61, 0x00400001},
    {5535, 0x24348A9D, 0x8CD5C423, 0x159F0001},    {5536, 0xAFD08B9C, 0x516BC487, 0x15A00001},
    {5537, 0x3C7A8C9B, 0x16E8C56E, 0x15A10001},    {5551, 0x56039A8D, 0x23E0CCCB, 0x15AF0001},
    {5552, 0xF18F9B8C, 0xF13FCD5F, 0x15B00001},    {5553, 0x8E299C8B, 0xBEC4CD76, 0x15B10001},
    {11072, 0x08831746, 0xA940891C, 0x2B400001},   {11104, 0xFF6F3726, 0xFE2E99CC, 0x2B600001},
    {11105, 0x37A33825, 0x983099F3, 0x2B610001},   {65539, 0xAA6711EF, 0x00CC8810, 0x00120001},
    {1048581, 0x4919F40C, 0x764978CA, 0x00F50001},
};

using Path = DWORD (*)(DWORD, const BYTE*, DWORD);

struct PathCase {
    const char* name;
    Path path;
    bool (*available)();
};

bool Always() { return true; }

class Adler32Test : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        if (!GetParam().available()) GTEST_SKIP() << "this processor or system does not offer that path";
    }
    DWORD Digest(const std::vector<BYTE>& bytes, size_t from = 0) const {
        return GetParam().path(ADLER32_START, bytes.data() + from, static_cast<DWORD>(bytes.size() - from));
    }
};

TEST_P(Adler32Test, GivesZlibsValues) {
    for (const KnownDigest& known : KNOWN) {
        SCOPED_TRACE(testing::Message() << "length " << known.length);
        EXPECT_EQ(known.allOnes, Digest(Bytes(known.length, Fill::AllOnes)));
        EXPECT_EQ(known.mixed, Digest(Bytes(known.length, Fill::Mixed)));
        EXPECT_EQ(known.zero, Digest(Bytes(known.length, Fill::Zero)));
    }
}

TEST_P(Adler32Test, AnyAlignmentOfTheBytesGivesTheSameValue) {
    // The package's bytes may start anywhere in memory (the mapped resource).
    std::vector<BYTE> bytes = Bytes(11105 + 15, Fill::Mixed);
    std::vector<BYTE> aligned = Bytes(11105, Fill::Mixed);
    for (size_t shift = 1; shift < 16; ++shift) {
        std::vector<BYTE> shifted(shift, 0xAA);
        shifted.insert(shifted.end(), aligned.begin(), aligned.end());
        EXPECT_EQ(0x983099F3u, Digest(shifted, shift)) << "shift " << shift;
    }
}

TEST_P(Adler32Test, SplittingTheBytesChangesNothing) {
    // The copy feeds the digest one buffer at a time; the cuts fall anywhere.
    std::vector<BYTE> bytes = Bytes(1048581, Fill::AllOnes);
    for (DWORD piece : {1u, 31u, 33u, 5552u, 65536u, 1000003u}) {
        DWORD adler = ADLER32_START;
        for (DWORD done = 0; done < bytes.size();) {
            DWORD count = std::min<DWORD>(piece, static_cast<DWORD>(bytes.size()) - done);
            adler = GetParam().path(adler, bytes.data() + done, count);
            done += count;
        }
        EXPECT_EQ(0x4919F40Cu, adler) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Adler32Test,
                         testing::Values(PathCase{"Plain", UpdateAdler32Plain, Always},
                                         PathCase{"Vector", UpdateAdler32Vector, HasVectorAdler32},
                                         PathCase{"Wide", UpdateAdler32Wide, HasWideAdler32},
                                         PathCase{"Chosen", UpdateAdler32, Always}),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace

// RegKey against the real (Wine) registry, under a key of the tests' own.
#include <gtest/gtest.h>

#include <string>

#include "3-registry/RegKey.h"
#include "TestSupport.h"

namespace {

const wchar_t* const TEST_ROOT = L"Software\\CarrierTests\\RegKey";

class RegKeyTest : public testing::Test {
protected:
    RegKeyTest() : scoped_(HKEY_CURRENT_USER, TEST_ROOT) {}
    void SetUp() override {
        ASSERT_EQ(
            0, RegCreateKeyExW(HKEY_CURRENT_USER, TEST_ROOT, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw_, nullptr));
    }
    void TearDown() override { RegCloseKey(raw_); }

    // Stores a value byte for byte, as another program might have written it.
    void Store(const wchar_t* name, DWORD type, const void* bytes, DWORD size) {
        ASSERT_EQ(0, RegSetValueExW(raw_, name, 0, type, static_cast<const BYTE*>(bytes), size));
    }
    void CreateSubkey(const wchar_t* name) {
        HKEY key = nullptr;
        ASSERT_EQ(0, RegCreateKeyExW(raw_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    // The stored type and size of a value, as the platform sees it; false when it is missing.
    bool Stored(const wchar_t* name, DWORD& type, DWORD& size) {
        size = 0;
        return RegQueryValueExW(raw_, name, nullptr, &type, nullptr, &size) == 0;
    }
    // A holder opened on the test key.
    void OpenTestKey(RegKey& key, REGSAM access = KEY_READ | KEY_WRITE) {
        ASSERT_EQ(0, key.Open(HKEY_CURRENT_USER, TEST_ROOT, access));
    }

    testsupport::ScopedRegistryKey scoped_;
    HKEY raw_ = nullptr;
};

// A closed key handle answers ERROR_INVALID_HANDLE.
bool IsClosed(HKEY handle) {
    DWORD size = 0;
    return RegQueryValueExW(handle, L"", nullptr, nullptr, nullptr, &size) == ERROR_INVALID_HANDLE;
}

TEST_F(RegKeyTest, CloseOfAnEmptyHolderAnswersZeroAndLeavesItEmpty) {
    RegKey key;
    EXPECT_EQ(0, key.Close());
    EXPECT_EQ(nullptr, key.Handle());
    EXPECT_EQ(0, key.Close());
    EXPECT_EQ(nullptr, key.Handle());
}

TEST_F(RegKeyTest, CloseReleasesTheKeyAndEmptiesTheHolder) {
    RegKey key;
    OpenTestKey(key);
    HKEY held = key.Handle();
    EXPECT_EQ(0, key.Close());
    EXPECT_EQ(nullptr, key.Handle());
    EXPECT_TRUE(IsClosed(held));
}

TEST_F(RegKeyTest, DestructionClosesTheKey) {
    HKEY held = nullptr;
    {
        RegKey key;
        OpenTestKey(key);
        held = key.Handle();
        ASSERT_FALSE(IsClosed(held));
    }
    EXPECT_TRUE(IsClosed(held));
}

TEST_F(RegKeyTest, OpenOfAMissingKeyKeepsTheOldKeyUsable) {
    Store(L"kept", REG_SZ, L"old", 8);
    RegKey key;
    OpenTestKey(key);
    HKEY held = key.Handle();
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.Open(HKEY_CURRENT_USER, L"Software\\CarrierTests\\RegKey\\Missing", KEY_READ));
    EXPECT_EQ(held, key.Handle());
    wchar_t text[16];
    DWORD length = 16;
    EXPECT_EQ(0, key.QueryText(L"kept", text, length));
    EXPECT_STREQ(L"old", text);
}

TEST_F(RegKeyTest, OpenBelowTheHeldKeyReplacesItAndClosesTheOldOne) {
    CreateSubkey(L"Child");
    HKEY child = nullptr;
    ASSERT_EQ(0, RegOpenKeyExW(raw_, L"Child", 0, KEY_WRITE, &child));
    ASSERT_EQ(0, RegSetValueExW(child, L"mark", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"child"), 12));
    RegCloseKey(child);

    RegKey key;
    OpenTestKey(key);
    HKEY parent = key.Handle();
    EXPECT_EQ(0, key.Open(key.Handle(), L"Child", KEY_READ));
    EXPECT_NE(parent, key.Handle());
    EXPECT_TRUE(IsClosed(parent));
    wchar_t text[16];
    DWORD length = 16;
    EXPECT_EQ(0, key.QueryText(L"mark", text, length));
    EXPECT_STREQ(L"child", text);
}

TEST_F(RegKeyTest, CreateMakesTheMissingKeysOnThePathThenOpensTheExistingOne) {
    RegKey key;
    DWORD disposition = 0;
    ASSERT_EQ(0, key.Create(HKEY_CURRENT_USER, L"Software\\CarrierTests\\RegKey\\A\\B", nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    HKEY first = key.Handle();
    EXPECT_EQ(0, key.SetDword(L"n", 7));
    ASSERT_EQ(0, key.Create(HKEY_CURRENT_USER, L"Software\\CarrierTests\\RegKey\\A\\B", nullptr, 0,
                            KEY_READ | KEY_WRITE, nullptr, &disposition));
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    EXPECT_TRUE(IsClosed(first));
    DWORD value = 0;
    EXPECT_EQ(0, key.QueryDword(L"n", value));
    EXPECT_EQ(7u, value);
    // No disposition pointer: the call goes on without one.
    EXPECT_EQ(0, key.Create(HKEY_CURRENT_USER, L"Software\\CarrierTests\\RegKey\\C", nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, nullptr));
}

TEST_F(RegKeyTest, FailedCreateKeepsTheOldKeyAndTheDisposition) {
    RegKey key;
    OpenTestKey(key);
    HKEY held = key.Handle();
    DWORD disposition = 99;
    EXPECT_NE(0, key.Create(nullptr, L"Nowhere", nullptr, 0, KEY_READ, nullptr, &disposition));
    EXPECT_EQ(99u, disposition);
    EXPECT_EQ(held, key.Handle());
    EXPECT_FALSE(IsClosed(held));
}

// ---- Text values --------------------------------------------------------------------

struct TextCase {
    const char* name;
    DWORD type;
    // The stored bytes, as UTF-16 units. The platform counts in a terminator that the writer
    // left out when the unit after the bytes is zero, so an unterminated text is followed by X.
    std::wstring stored;
    DWORD storedBytes;  // how many bytes of stored are written (may cut the terminator or halve a unit)
    DWORD capacity;     // the buffer's capacity in characters
    LONG status;
    DWORD length;         // characters delivered, terminator included
    const wchar_t* text;  // the buffer afterwards
};

class QueryTextTest : public RegKeyTest, public testing::WithParamInterface<TextCase> {};

TEST_P(QueryTextTest, DeliversTerminatedTextsAndRefusesTheRest) {
    const TextCase& c = GetParam();
    Store(L"value", c.type, c.stored.c_str(), c.storedBytes);
    RegKey key;
    OpenTestKey(key, KEY_QUERY_VALUE);
    wchar_t buffer[8];
    for (wchar_t& unit : buffer) unit = L'#';
    DWORD length = c.capacity;
    EXPECT_EQ(c.status, key.QueryText(L"value", buffer, length));
    EXPECT_EQ(c.length, length);
    EXPECT_STREQ(c.text, buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Values, QueryTextTest,
    testing::Values(TextCase{"NoBytes", REG_SZ, L"", 0, 8, 0, 0, L""},
                    TextCase{"TerminatorAlone", REG_SZ, L"", 2, 8, 0, 1, L""},
                    TextCase{"Text", REG_SZ, L"abc", 8, 8, 0, 4, L"abc"},
                    TextCase{"ExactFit", REG_SZ, L"abcdefg", 16, 8, 0, 8, L"abcdefg"},
                    TextCase{"ExpandableAsStored", REG_EXPAND_SZ, L"%TMP%", 12, 8, 0, 6, L"%TMP%"},
                    TextCase{"WithoutTerminator", REG_SZ, L"abcX", 6, 8, ERROR_INVALID_DATA, 0, L""},
                    // Fills the buffer to its last unit without a terminator: nothing may be read past it.
                    TextCase{"WithoutTerminatorFillingTheBuffer", REG_SZ, L"abcdefghX", 16, 8, ERROR_INVALID_DATA, 0,
                             L""},
                    TextCase{"OddByteCount", REG_SZ, L"abcX", 7, 8, ERROR_INVALID_DATA, 0, L""},
                    TextCase{"LargerThanTheBuffer", REG_SZ, L"abcdefghij", 22, 8, ERROR_MORE_DATA, 0, L""},
                    TextCase{"Number", REG_DWORD, L"ab", 4, 8, ERROR_INVALID_DATA, 0, L""},
                    TextCase{"Binary", REG_BINARY, L"ab", 6, 8, ERROR_INVALID_DATA, 0, L""}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST_F(RegKeyTest, QueryTextOfAMissingValuePassesTheStatusOnAndEmptiesTheBuffer) {
    RegKey key;
    OpenTestKey(key);
    wchar_t buffer[8] = L"junk";
    DWORD length = 8;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.QueryText(L"missing", buffer, length));
    EXPECT_EQ(0u, length);
    EXPECT_STREQ(L"", buffer);
}

TEST_F(RegKeyTest, QueryTextWithoutABufferAsksForTheSize) {
    Store(L"value", REG_SZ, L"abcdefghij", 22);
    RegKey key;
    OpenTestKey(key);
    DWORD length = 0;
    EXPECT_EQ(0, key.QueryText(L"value", nullptr, length));
    EXPECT_EQ(11u, length);
}

TEST_F(RegKeyTest, AnEmptyValueNameReadsTheDefaultValue) {
    Store(L"", REG_SZ, L"default", 16);
    RegKey key;
    OpenTestKey(key);
    wchar_t buffer[16];
    DWORD length = 16;
    EXPECT_EQ(0, key.QueryText(L"", buffer, length));
    EXPECT_STREQ(L"default", buffer);
}

// ---- Number values ------------------------------------------------------------------

TEST_F(RegKeyTest, QueryDwordReadsNumbersAndRefusesOtherTypes) {
    DWORD stored = 0xFEEDF00D;
    Store(L"number", REG_DWORD, &stored, 4);
    Store(L"text", REG_SZ, L"7", 4);
    Store(L"long", REG_SZ, L"12345", 12);
    RegKey key;
    OpenTestKey(key);
    DWORD value = 0;
    EXPECT_EQ(0, key.QueryDword(L"number", value));
    EXPECT_EQ(0xFEEDF00Du, value);
    EXPECT_EQ(ERROR_INVALID_DATA, key.QueryDword(L"text", value));
    EXPECT_EQ(ERROR_MORE_DATA, key.QueryDword(L"long", value));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, key.QueryDword(L"missing", value));
}

// A number value of another size than four bytes is of the wrong shape, and the caller's
// number stays as it was, as it does for a value of another type.
TEST_F(RegKeyTest, QueryDwordRefusesANumberOfAnotherSizeAndKeepsTheCallersNumber) {
    const BYTE bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    const wchar_t* names[] = {L"size0", L"size1", L"size2", L"size3", L"size4", L"size5", L"size6", L"size7", L"size8"};
    for (DWORD size = 0; size <= 8; ++size) Store(names[size], REG_DWORD, bytes, size);
    Store(L"text", REG_SZ, L"7", 4);
    RegKey key;
    OpenTestKey(key);
    for (DWORD size = 0; size <= 8; ++size) {
        SCOPED_TRACE(size);
        DWORD value = 0xFEEDF00D;
        if (size == 4) {
            EXPECT_EQ(0, key.QueryDword(names[size], value));
            EXPECT_EQ(0x04030201u, value);
        } else {
            EXPECT_EQ(ERROR_INVALID_DATA, key.QueryDword(names[size], value));
            EXPECT_EQ(0xFEEDF00Du, value);
        }
    }
    DWORD value = 0xFEEDF00D;
    EXPECT_EQ(ERROR_INVALID_DATA, key.QueryDword(L"text", value));
    EXPECT_EQ(0xFEEDF00Du, value);
}

TEST_F(RegKeyTest, SetDwordWritesFourBytes) {
    RegKey key;
    OpenTestKey(key);
    EXPECT_EQ(0, key.SetDword(L"number", 617));
    DWORD type = 0, size = 0, value = 0;
    ASSERT_TRUE(Stored(L"number", type, size));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(0, key.QueryDword(L"number", value));
    EXPECT_EQ(617u, value);
}

// ---- Writing texts ------------------------------------------------------------------

TEST_F(RegKeyTest, SetTextWritesTheTerminatorToo) {
    RegKey key;
    OpenTestKey(key);
    DWORD type = 0, size = 0;
    EXPECT_EQ(0, key.SetText(L"empty", L"", REG_SZ));
    ASSERT_TRUE(Stored(L"empty", type, size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(2u, size);
    EXPECT_EQ(0, key.SetText(L"text", L"Marrowlight", REG_SZ));
    ASSERT_TRUE(Stored(L"text", type, size));
    EXPECT_EQ(24u, size);
}

TEST_F(RegKeyTest, SetTextOfANullTextWritesNothing) {
    RegKey key;
    OpenTestKey(key);
    EXPECT_EQ(ERROR_INVALID_DATA, key.SetText(L"nothing", nullptr, REG_SZ));
    DWORD type = 0, size = 0;
    EXPECT_FALSE(Stored(L"nothing", type, size));
}

// ---- Subkeys ------------------------------------------------------------------------

TEST_F(RegKeyTest, EnumKeyNamesEverySubkeyThenAnswersNoMoreItems) {
    CreateSubkey(L"First");
    CreateSubkey(L"Second");
    CreateSubkey(L"Third");
    RegKey key;
    OpenTestKey(key, KEY_READ);
    std::wstring seen;
    for (DWORD index = 0; index < 3; ++index) {
        wchar_t name[16];
        DWORD length = 16;
        ASSERT_EQ(0, key.EnumKey(index, name, length, nullptr));
        EXPECT_EQ(static_cast<DWORD>(lstrlenW(name)), length);
        seen += std::wstring(name) + L";";
    }
    EXPECT_NE(std::wstring::npos, seen.find(L"First;"));
    EXPECT_NE(std::wstring::npos, seen.find(L"Second;"));
    EXPECT_NE(std::wstring::npos, seen.find(L"Third;"));
    wchar_t name[16];
    DWORD length = 16;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, key.EnumKey(3, name, length, nullptr));
}

TEST_F(RegKeyTest, EnumKeyReportsANameLongerThanTheBufferAndGivesTheWriteTime) {
    CreateSubkey(L"AVeryLongSubkeyName");
    RegKey key;
    OpenTestKey(key, KEY_READ);
    wchar_t name[8];
    DWORD length = 8;
    EXPECT_EQ(ERROR_MORE_DATA, key.EnumKey(0, name, length, nullptr));
    wchar_t whole[32];
    length = 32;
    FILETIME written = {};
    EXPECT_EQ(0, key.EnumKey(0, whole, length, &written));
    EXPECT_STREQ(L"AVeryLongSubkeyName", whole);
    EXPECT_TRUE(written.dwLowDateTime != 0 || written.dwHighDateTime != 0);
}

// ---- An empty holder ----------------------------------------------------------------

TEST(RegKeyEmptyTest, EveryValueOperationOnAnEmptyHolderFailsAndChangesNothing) {
    RegKey key;
    wchar_t buffer[8] = L"kept";
    DWORD length = 8;
    EXPECT_NE(0, key.QueryText(L"value", buffer, length));
    EXPECT_EQ(0u, length);
    DWORD value = 42;
    EXPECT_NE(0, key.QueryDword(L"value", value));
    EXPECT_NE(0, key.SetDword(L"value", 1));
    EXPECT_NE(0, key.SetText(L"value", L"text", REG_SZ));
    DWORD nameLength = 8;
    EXPECT_NE(0, key.EnumKey(0, buffer, nameLength, nullptr));
    EXPECT_EQ(nullptr, key.Handle());
}

}  // namespace

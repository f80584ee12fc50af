// The key writer, on a key of its own in the real registry.
#include <gtest/gtest.h>

#include <string>

#include "3-registry/RegKey.h"
#include "RegistryValues.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

const wchar_t* const ROOT = L"Software\\CarrierTests\\KeyWriter";

class RegKeyWriterTest : public testing::Test {
protected:
    ScopedRegistryKey key_{HKEY_CURRENT_USER, ROOT};
};

bool SetText(RegKeyWriter& writer, const wchar_t* name, const std::wstring& text, size_t units) {
    return writer.SetValue(name, REG_SZ, text.c_str(), static_cast<DWORD>(units * sizeof(wchar_t)));
}

TEST_F(RegKeyWriterTest, CreatesAMissingKeyWithItsParents) {
    std::wstring path = std::wstring(ROOT) + L"\\a\\b";
    {
        RegKeyWriter writer(HKEY_CURRENT_USER, path.c_str());
        EXPECT_TRUE(SetText(writer, L"Name", L"text", 5));
    }
    EXPECT_EQ(std::wstring(L"text") + L'\0', ReadStoredValue(HKEY_CURRENT_USER, path, L"Name").Units());
}

TEST_F(RegKeyWriterTest, OpensAnExistingKeyAndKeepsItsOtherValues) {
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, ROOT, L"Other", L"kept"));
    {
        RegKeyWriter writer(HKEY_CURRENT_USER, ROOT);
        EXPECT_TRUE(SetText(writer, L"Name", L"first", 6));
        EXPECT_TRUE(SetText(writer, L"Name", L"second", 7));
        EXPECT_TRUE(writer.SetValue(L"Number", REG_DWORD, "\x01\x02\x03\x04", 4));
    }
    EXPECT_EQ(std::wstring(L"second") + L'\0', ReadStoredValue(HKEY_CURRENT_USER, ROOT, L"Name").Units());
    EXPECT_EQ(std::wstring(L"kept") + L'\0', ReadStoredValue(HKEY_CURRENT_USER, ROOT, L"Other").Units());
    StoredValue number = ReadStoredValue(HKEY_CURRENT_USER, ROOT, L"Number");
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), number.type);
    EXPECT_EQ("\x01\x02\x03\x04", number.bytes);
}

TEST_F(RegKeyWriterTest, ASizeWithoutTheTerminatorStoresTheTextWithoutIt) {
    {
        RegKeyWriter writer(HKEY_CURRENT_USER, ROOT);
        // Not followed by a null: the registry adds a terminator that directly follows the data.
        EXPECT_TRUE(SetText(writer, L"Name", L"text!", 4));
    }
    StoredValue value = ReadStoredValue(HKEY_CURRENT_USER, ROOT, L"Name");
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), value.type);
    EXPECT_EQ(8u, value.bytes.size());
}

TEST_F(RegKeyWriterTest, WhereTheKeyCannotBeMadeEveryWriteFails) {
    // Below a volatile key the registry refuses to create a lasting one.
    HKEY volatileKey = nullptr;
    std::wstring volatilePath = std::wstring(ROOT) + L"\\Volatile";
    ASSERT_EQ(0, RegCreateKeyExW(HKEY_CURRENT_USER, volatilePath.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE,
                                 nullptr, &volatileKey, nullptr));
    RegCloseKey(volatileKey);
    std::wstring path = volatilePath + L"\\Lasting";
    {
        RegKeyWriter writer(HKEY_CURRENT_USER, path.c_str());
        EXPECT_FALSE(SetText(writer, L"Name", L"text", 5));
        EXPECT_FALSE(SetText(writer, L"", L"text", 5));
    }
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
    EXPECT_FALSE(ReadStoredValue(HKEY_CURRENT_USER, volatilePath, L"Name").present);
}

TEST_F(RegKeyWriterTest, AFailedWriteLeavesTheWriterUsable) {
    RegKeyWriter writer(HKEY_CURRENT_USER, ROOT);
    // A value name longer than the registry allows is refused.
    std::wstring tooLong(20000, L'n');
    EXPECT_FALSE(SetText(writer, tooLong.c_str(), L"text", 5));
    EXPECT_TRUE(SetText(writer, L"Name", L"text", 5));
}

}  // namespace

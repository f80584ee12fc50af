// The Windows-only cases' own machinery, under Wine, which reads no Software Restriction
// Policies: whether the machine has rules of its own is judged by its rules (Windows keeps an
// empty CodeIdentifiers key of its own, which must not stop the policy case), and the rule goes
// again with the machine's key and values as they were. On Windows it skips: there these are the
// machine's own policies, which Windows enforces.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "RegistryValues.h"
#include "TestSupport.h"
#include "WindowsCases.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

const wchar_t SAFER[] = L"SOFTWARE\\Policies\\Microsoft\\Windows\\Safer\\CodeIdentifiers";

class SaferRulesTest : public testing::Test {
protected:
    void SetUp() override {
        if (!UnderWine())
            GTEST_SKIP() << "writes the machine's own Software Restriction Policies, which Windows enforces";
        Clear();
    }
    void TearDown() override { Clear(); }
    static void Clear() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, SAFER);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, SAFER, KEY_WOW64_64KEY, 0);
    }
    // Makes key below the policy key, with one number if name is given.
    static void Make(const std::wstring& key, const wchar_t* name = nullptr, DWORD number = 0) {
        HKEY made = nullptr;
        std::wstring path = std::wstring(SAFER) + (key.empty() ? L"" : L"\\" + key);
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                                 KEY_WRITE | KEY_WOW64_64KEY, nullptr, &made, nullptr));
        if (name) RegSetValueExW(made, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
        RegCloseKey(made);
    }
};

TEST_F(SaferRulesTest, TheMachineHasRulesOfItsOwnOnlyWhenItHoldsOneOrRestrictsByDefault) {
    EXPECT_FALSE(MachineHasSaferRules()) << "no key";
    Make(L"", L"DefaultLevel", 0x40000);
    Make(L"0\\Paths");
    EXPECT_FALSE(MachineHasSaferRules()) << "a key without rules, unrestricted by default";
    Make(L"262144\\Hashes\\{00000000-0000-0000-0000-000000000001}");
    EXPECT_TRUE(MachineHasSaferRules()) << "a hash rule";
    Clear();
    Make(L"", L"DefaultLevel", 0);
    EXPECT_TRUE(MachineHasSaferRules()) << "everything disallowed by default";
}

// A number stored under the policy key, or -1 when there is none.
long long Number(const wchar_t* name) {
    StoredValue value = ReadStoredValue(HKEY_LOCAL_MACHINE, SAFER, name);
    if (!value.present || value.bytes.size() != sizeof(DWORD)) return -1;
    return *reinterpret_cast<const DWORD*>(value.bytes.data());
}

TEST_F(SaferRulesTest, TheRuleGoesAndTheMachinesOwnKeyKeepsItsValues) {
    Make(L"", L"AuthenticodeEnabled", 7);
    {
        ScopedDisallowedPath rule(L"C:\\carrier-tests\\ruled");
        ASSERT_TRUE(rule.MachineHadNone());
        ASSERT_TRUE(rule.Set());
        EXPECT_EQ(0, Number(L"AuthenticodeEnabled"));
        EXPECT_TRUE(MachineHasSaferRules());
    }
    EXPECT_EQ(7, Number(L"AuthenticodeEnabled"));
    EXPECT_EQ(-1, Number(L"DefaultLevel")) << "a value the machine did not have stays away";
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(SAFER) + L"\\0"));
    EXPECT_FALSE(MachineHasSaferRules());
}

TEST_F(SaferRulesTest, WhereThereWasNoKeyNoneStays) {
    {
        ScopedDisallowedPath rule(L"C:\\carrier-tests\\ruled");
        ASSERT_TRUE(rule.Set());
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, SAFER));
}

}  // namespace

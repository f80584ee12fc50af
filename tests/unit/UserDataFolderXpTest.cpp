// The per-user data folder on an older Windows: this program runs with Wine's Windows
// version set to XP for it alone, so the known-folder lookup is never asked for.
#include <gtest/gtest.h>

#include "4-folders/Folders.h"
#include "4-folders/PrivateFolder.h"
#include "Profile.h"
#include "RegistryValues.h"
#include "TestSupport.h"
#include "UserDataFolder.h"

using namespace testsupport;

namespace {

TEST(UserDataFolderXpTest, IsTheRoamingFolderWithTheSuffixAndTheSubfolderAndIsMade) {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExW(&version));
    ASSERT_EQ(5u, version.dwMajorVersion) << "the per-program Windows version did not take";

    ScopedUserDataFolder folder(false);
    std::wstring roaming = SpecialFolderPath(CSIDL_APPDATA);
    ASSERT_FALSE(roaming.empty());
    ASSERT_EQ(roaming + profile::USER_DATA_SUFFIX + profile::USER_DATA_SUBFOLDER, folder.Path());
    ASSERT_FALSE(FolderExists(folder.Path()));

    wchar_t out[MAX_PATH] = {};
    EXPECT_TRUE(GetUserDataFolder(out, MAX_PATH));
    EXPECT_EQ(folder.Path(), out);
    EXPECT_TRUE(FolderExists(out));
    EXPECT_NE(ExpectedUserDataFolder(true), out);
}

TEST(UserDataFolderXpTest, NeverWritesPastItsCapacity) {
    ScopedUserDataFolder folder(false);
    const int length = static_cast<int>(folder.Path().size());
    wchar_t out[MAX_PATH + 8];
    for (wchar_t& c : out) c = L'#';
    EXPECT_FALSE(GetUserDataFolder(out, length));
    EXPECT_EQ(L'\0', out[0]);
    for (int i = length; i < MAX_PATH + 8; ++i) ASSERT_EQ(L'#', out[i]) << "written at " << i;
}

// The user's roaming folder set to a drive that does not exist, for this process alone: its
// current-user hive is a scratch key for the test, whose shell folder setting the shell
// reads. The shell then gives no folder, and the subfolder text alone would name a folder
// at the root of the current drive: a run that is not elevated hands out none. An elevated
// run (as every run under Wine is) never asks for the user's setting: it takes the folder's
// default place in the profile.
TEST(UserDataFolderXpTest, WithoutAShellFolderNoFolderIsHandedOutAndAnElevatedRunKeepsToTheProfile) {
    wchar_t drive[] = L"Q:\\";
    for (wchar_t letter = L'Q'; letter <= L'Y' && GetDriveTypeW(drive) != DRIVE_NO_ROOT_DIR; ++letter) {
        drive[0] = letter;
    }
    if (GetDriveTypeW(drive) != DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "every drive letter from Q to Y is mapped";
    ScopedUserDataFolder made(false);
    const std::wstring scratchPath = L"Software\\CarrierTests\\NoShellFolder";
    ScopedRegistryKey scratch(HKEY_CURRENT_USER, scratchPath);
    std::wstring roaming = std::wstring(drive) + L"Marrowlight\\Roaming";
    ASSERT_TRUE(WriteRawValue(
        HKEY_CURRENT_USER,
        scratchPath + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", L"AppData",
        REG_EXPAND_SZ, roaming.c_str(), static_cast<DWORD>((roaming.size() + 1) * sizeof(wchar_t))));
    HKEY hive = nullptr;
    ASSERT_EQ(0, RegOpenKeyExW(HKEY_CURRENT_USER, scratchPath.c_str(), 0, KEY_ALL_ACCESS, &hive));
    ASSERT_EQ(0, RegOverridePredefKey(HKEY_CURRENT_USER, hive));

    wchar_t found[MAX_PATH] = {};
    BOOL shellFolder = SHGetSpecialFolderPathW(nullptr, found, CSIDL_APPDATA, TRUE);
    wchar_t out[MAX_PATH] = L"untouched";
    bool result = GetUserDataFolder(out, MAX_PATH);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(hive);

    ASSERT_FALSE(shellFolder) << "the shell still gives the roaming folder";
    if (RunsElevated()) {
        EXPECT_TRUE(result);
        EXPECT_EQ(ExpectedUserDataFolder(false), out);
    } else {
        EXPECT_FALSE(result);
        EXPECT_STREQ(L"", out);
    }
}

}  // namespace

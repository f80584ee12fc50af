// The per-user data folder on an older generation: this program runs with Wine's Windows
// version set to XP for it alone, so the known-folder lookup is never asked for.
#include <gtest/gtest.h>

#include "Profile.h"
#include "TestSupport.h"
#include "UserDataFolder.h"
#include "5-bootstrap/Folders.h"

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
    EXPECT_EQ(1, GetUserDataFolder(out, MAX_PATH));
    EXPECT_EQ(folder.Path(), out);
    EXPECT_TRUE(FolderExists(out));
    EXPECT_NE(ExpectedUserDataFolder(true), out);
}

TEST(UserDataFolderXpTest, NeverWritesPastItsCapacity) {
    ScopedUserDataFolder folder(false);
    const int length = static_cast<int>(folder.Path().size());
    wchar_t out[MAX_PATH + 8];
    for (wchar_t& c : out) c = L'#';
    EXPECT_EQ(0, GetUserDataFolder(out, length));
    EXPECT_EQ(L'\0', out[0]);
    for (int i = length; i < MAX_PATH + 8; ++i) ASSERT_EQ(L'#', out[i]) << "written at " << i;
}

}  // namespace

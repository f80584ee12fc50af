// The extraction folder's security descriptor, as the platform builds it from the text the
// bootstrapper gives. Wine keeps no DACL of a file or folder of its own (it maps one onto
// the Unix mode bits and makes one up from them when asked), so what the folder is created
// with is checked here, and what Wine keeps of it by the system tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SecurityTesting.h"
#include "3-sessions/ProcessOwner.h"
#include "5-bootstrap/PrivateFolder.h"

using namespace testsupport;

namespace {

const ACCESS_MASK READ_AND_EXECUTE = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
const BYTE INHERITED_BY_ALL = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

void ExpectFolderEntries(PSECURITY_DESCRIPTOR descriptor, const std::wstring& account, ACCESS_MASK accountRights) {
    bool isProtected = false;
    std::vector<AllowedEntry> entries = AllowedEntries(descriptor, isProtected);
    EXPECT_TRUE(isProtected) << "the temporary-files folder's entries would come in";
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(L"S-1-5-18", entries[0].sid);
    EXPECT_EQ(L"S-1-5-32-544", entries[1].sid);
    EXPECT_EQ(account, entries[2].sid);
    EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), entries[0].rights);
    EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), entries[1].rights);
    EXPECT_EQ(accountRights, entries[2].rights);
    for (const AllowedEntry& entry : entries) EXPECT_EQ(INHERITED_BY_ALL, entry.flags) << "the package file inherits them";
}

class FolderSecurityTest : public testing::TestWithParam<bool> {};

TEST_P(FolderSecurityTest, SystemAndAdministratorsHaveFullControlAndTheAccountWhatItsLevelAllows) {
    // Both levels, whatever this process's own: a process that is not elevated cannot be had
    // under Wine, where every process is.
    const std::wstring account = L"S-1-5-21-1010-2020-3030-1001";
    wchar_t text[FOLDER_SECURITY_CAPACITY];
    ASSERT_TRUE(FormatFolderSecurity(account.c_str(), GetParam(), text));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, nullptr));
    ExpectFolderEntries(descriptor, account, GetParam() ? READ_AND_EXECUTE : static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    LocalFree(descriptor);
}

INSTANTIATE_TEST_SUITE_P(Levels, FolderSecurityTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Elevated" : "NotElevated");
                         });

TEST(PrivateFolderSecurityTest, ThisProcessGetsTheElevatedFormForItsOwnAccount) {
    // Every process under Wine holds Administrators enabled.
    bool elevated = false;
    ASSERT_TRUE(WritesThroughAdministrators(elevated));
    EXPECT_TRUE(elevated);
    wchar_t account[OWNER_SID_CAPACITY];
    ASSERT_TRUE(GetOwnerSidText(GetCurrentProcess(), account));
    PrivateFolderSecurity security;
    ASSERT_TRUE(security.IsValid());
    ExpectFolderEntries(security.Descriptor(), account, READ_AND_EXECUTE);
}

}  // namespace

// The extraction folder's protection on XP (Wine's per-program Version=winxp), which has no
// elevation and no integrity labels: an administrator counts as elevated by membership.
#include <gtest/gtest.h>

#include <vector>

#include "SecurityTesting.h"

#include "4-folders/PrivateFolder.h"

namespace {

TEST(PrivateFolderXpTest, AnAdministratorIsElevatedByMembershipAndTheFolderHasNoLabel) {
    RunLevel level;
    ASSERT_TRUE(ReadRunLevel(level));
    EXPECT_TRUE(level.elevated);
    EXPECT_TRUE(level.administrators);
    EXPECT_FALSE(level.labels);
    PrivateFolderSecurity security;
    ASSERT_TRUE(security.IsValid());
    bool isProtected = false;
    std::vector<testsupport::AllowedEntry> entries = testsupport::AllowedEntries(security.Descriptor(), isProtected);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE), entries[2].rights);
    BOOL present = TRUE;
    BOOL defaulted = FALSE;
    PACL sacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorSacl(security.Descriptor(), &present, &sacl, &defaulted));
    EXPECT_FALSE(present) << "a label, which XP would refuse";
}

}  // namespace

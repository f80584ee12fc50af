// On XP-era Windows (this program runs with Wine's per-program XP setting) the store is the
// current user's, and the session is never asked, whoever the session's user is.
#include <gtest/gtest.h>

#include "1-platform/WindowsVersion.h"
#include "4-tasks/UserStore.h"
#include "Profile.h"
#include "SessionUserDouble.h"

namespace {

TEST(StoreOnXp, TheStoreIsTheCurrentUsersAndNoSessionQueryRuns) {
    ASSERT_FALSE(IsVistaOrLater()) << "the per-program Version setting did not take";
    // A session user who differs from any account name this process could have.
    ScopedSessionUser someoneElse(L"someone-else");
    UserKeyLocation location = LocateInHive(LocateUserHive(), RefString(profile::USER_ENTRIES_PATH));
    EXPECT_EQ(HKEY_CURRENT_USER, location.root);
    EXPECT_STREQ(profile::USER_ENTRIES_PATH, location.path.Text());
    EXPECT_EQ(0, ScopedSessionUser::Calls());
}

}  // namespace

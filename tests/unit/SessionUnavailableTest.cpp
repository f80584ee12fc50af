// The session queries with the terminal-services library made unloadable for this program
// (Wine's per-program DllOverrides): they answer false and leave their outputs alone, so the
// callers stay with the current user's hive.
#include <gtest/gtest.h>

#include "3-sessions/SessionUser.h"
#include "ProcessTesting.h"

namespace {

class SessionUnavailableTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testsupport::SystemLibraryLoads(L"wtsapi32.dll"))
            << "wtsapi32.dll must be disabled for this program";
    }
};

TEST_F(SessionUnavailableTest, SessionUserDiffersLeavesTheFlagUntouched) {
    for (bool before : {false, true}) {
        bool differs = before;
        EXPECT_FALSE(SessionUserDiffers(differs));
        EXPECT_EQ(before, differs);
    }
}

TEST_F(SessionUnavailableTest, GetSessionUserNameLeavesItsStringAsItWas) {
    RefString name(L"as it was");
    EXPECT_FALSE(GetSessionUserName(name));
    EXPECT_STREQ(L"as it was", name.Text());
    RefString empty;
    EXPECT_FALSE(GetSessionUserName(empty));
    EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace

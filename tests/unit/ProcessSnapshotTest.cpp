// The process list with the process status library made unloadable for this program (Wine's
// per-program DllOverrides): the list falls back to the tool-help snapshot, which reads no
// owners, and so the session user's SID comes out empty and is never kept.
#include <gtest/gtest.h>

#include <string>

#include "ProcessTesting.h"
#include "SessionUserDouble.h"
#include "3-sessions/ProcessList.h"
#include "3-sessions/SessionUser.h"

namespace {

class ProcessSnapshotTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testsupport::SystemLibraryLoads(L"psapi.dll")) << "psapi.dll must be disabled for this program";
    }
};

TEST_F(ProcessSnapshotTest, ListsThisProcessWithItsNameAndNoOwners) {
    ProcessList list;
    ASSERT_TRUE(list.Refresh());
    int own = -1;
    for (int i = 0; i < list.Count(); ++i) {
        if (list.At(i).Pid() == GetCurrentProcessId()) own = i;
        EXPECT_STREQ(L"", list.At(i).OwnerSid()) << list.At(i).Name();
    }
    ASSERT_GE(own, 0);
    EXPECT_TRUE(testsupport::EndsWithName(list.At(own).Name(), testsupport::OwnFileName())) << list.At(own).Name();
}

TEST_F(ProcessSnapshotTest, RefreshTwiceDoesNotDoubleTheRecords) {
    ProcessList list;
    ASSERT_TRUE(list.Refresh());
    int first = list.Count();
    ASSERT_GT(first, 1);
    ASSERT_TRUE(list.Refresh());
    EXPECT_LT(list.Count(), 2 * first);
    int own = 0;
    for (int i = 0; i < list.Count(); ++i) own += list.At(i).Pid() == GetCurrentProcessId();
    EXPECT_EQ(1, own);
}

// The only test of this program that calls FindSessionUserSid.
TEST_F(ProcessSnapshotTest, TheSessionUsersSidIsEmptyAndNotKept) {
    RefString sid;
    EXPECT_TRUE(FindSessionUserSid(sid));
    EXPECT_TRUE(sid.IsEmpty());
    // The next call searches again: a session user who owns nothing now finds nothing.
    ScopedSessionUser nobody(L"marrowlight-user");
    RefString again(L"as it was");
    EXPECT_FALSE(FindSessionUserSid(again));
    EXPECT_STREQ(L"as it was", again.Text());
    EXPECT_EQ(1, ScopedSessionUser::Calls());
}

}  // namespace

// The process list with the process status library made unloadable for this program (Wine's
// per-program DllOverrides): the list falls back to the tool-help snapshot, which reads no
// owners: the session user's SID then comes from the session's own account alone.
#include <gtest/gtest.h>

#include <string>

#include "3-sessions/ProcessList.h"
#include "3-sessions/SessionUser.h"
#include "ProcessTesting.h"
#include "SessionUserDouble.h"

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

// The only test of this program that calls FindSessionUserSid. The session's own account
// names its user even where no process's owner can be read, as on Windows for a process that
// runs under another account than the session's user (Wine, with its one user, cannot show
// that refusal: here the list reads no owners instead).
TEST_F(ProcessSnapshotTest, TheSessionsAccountNamesTheUserThoughTheListReadsNoOwners) {
    {
        // A session that names no domain leaves the process walk, whose answer is empty here
        // and so is not kept: the next call searches again.
        ScopedSessionUser noDomain(testsupport::OwnUserName().c_str());
        RefString sid;
        EXPECT_TRUE(FindSessionUserSid(sid));
        EXPECT_TRUE(sid.IsEmpty());
    }
    {
        ScopedSessionUser nobody(L"marrowlight-user");
        RefString again(L"as it was");
        EXPECT_FALSE(FindSessionUserSid(again));
        EXPECT_STREQ(L"as it was", again.Text());
        EXPECT_EQ(1, ScopedSessionUser::Calls());
    }
    RefString sid;
    EXPECT_TRUE(FindSessionUserSid(sid));
    EXPECT_EQ(testsupport::OwnSidText(), sid.Text());
    EXPECT_TRUE(testsupport::UsersKeyExists(sid.Text())) << sid.Text();
}

}  // namespace

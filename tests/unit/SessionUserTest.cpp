// The account queries under Wine: a process's owner, the session user, whether that user
// differs from this process's account, and the session user's SID with its answer cache.
// Wine runs one user, so a session user other than this process's account comes from the
// session query's test double (SessionUserDouble.h).
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "1-platform/SystemRoutines.h"
#include "3-sessions/ProcessList.h"
#include "3-sessions/SessionUser.h"
#include "ProcessTesting.h"
#include "Profile.h"
#include "SessionUserDouble.h"
#include "WineCheck.h"

namespace {

using testsupport::OwnSidText;
using testsupport::OwnUserName;
using testsupport::RunningSleeper;

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// ---- GetProcessOwnerName --------------------------------------------------------------

TEST(GetProcessOwnerNameTest, NamesTheAccountThatOwnsThisProcess) {
    wchar_t owner[ACCOUNT_NAME_CAPACITY] = {};
    EXPECT_TRUE(GetProcessOwnerName(GetCurrentProcess(), owner));
    EXPECT_EQ(OwnUserName(), owner);
}

// ---- The session user -----------------------------------------------------------------

TEST(SessionUserTest, UnderWineTheSessionUserIsThisProcessesAccount) {
    // Wine runs one user; on Windows the session's user is another account whenever the
    // program runs under other credentials (the kit's run as a standard user of its own).
    if (!testsupport::UnderWine())
        GTEST_SKIP() << "Wine's one user; on Windows the session's user may be another account";
    RefString name(L"before");
    EXPECT_TRUE(GetSessionUserName(name));
    EXPECT_EQ(OwnUserName(), name.Text());
    bool differs = true;
    EXPECT_TRUE(SessionUserDiffers(differs));
    EXPECT_FALSE(differs);
}

TEST(SessionUserTest, AFailedSessionQueryLeavesTheNameAndTheFlag) {
    ScopedSessionUser nobody(nullptr);
    RefString name(L"kept");
    EXPECT_FALSE(GetSessionUserName(name));
    EXPECT_STREQ(L"kept", name.Text());
    for (bool before : {false, true}) {
        bool differs = before;
        EXPECT_FALSE(SessionUserDiffers(differs));
        EXPECT_EQ(before, differs);
    }
}

struct DiffersCase {
    const char* name;
    std::wstring (*sessionUser)();
    bool differs;
};

class SessionUserDiffersTest : public testing::TestWithParam<DiffersCase> {};

TEST_P(SessionUserDiffersTest, ComparesTheNamesCaseSensitively) {
    std::wstring sessionUser = GetParam().sessionUser();
    ScopedSessionUser session(sessionUser.c_str());
    bool differs = !GetParam().differs;
    EXPECT_TRUE(SessionUserDiffers(differs));
    EXPECT_EQ(GetParam().differs, differs);
    RefString name;
    EXPECT_TRUE(GetSessionUserName(name));
    EXPECT_EQ(sessionUser, name.Text());
}

INSTANTIATE_TEST_SUITE_P(Names, SessionUserDiffersTest,
                         testing::Values(DiffersCase{"SameName", [] { return OwnUserName(); }, false},
                                         DiffersCase{"SameNameInUpperCase", [] { return Upper(OwnUserName()); }, true},
                                         DiffersCase{"SameNameAndMore", [] { return OwnUserName() + L"2"; }, true},
                                         DiffersCase{"AnotherUser", [] { return std::wstring(L"marrowlight-user"); },
                                                     true},
                                         DiffersCase{"NoUser", [] { return std::wstring(); }, true}),
                         [](const testing::TestParamInfo<DiffersCase>& info) { return std::string(info.param.name); });

// The own user name cannot be made to fail for real: the routine table's entry is swapped for
// a stand-in that fails after filling the buffer with a name that has no terminator.
class FailingUserName {
public:
    FailingUserName() : previous_(sys::GetUserNameW) { sys::GetUserNameW = Fail; }
    ~FailingUserName() { sys::GetUserNameW = previous_; }

private:
    static BOOL WINAPI Fail(LPWSTR buffer, LPDWORD length) {
        for (DWORD i = 0; i < *length; ++i) buffer[i] = L'x';
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    decltype(&::GetUserNameW) previous_;
};

TEST(SessionUserTest, AnOwnNameThatCannotBeHadCountsAsEmpty) {
    FailingUserName failing;
    {
        ScopedSessionUser session(L"");
        bool differs = true;
        EXPECT_TRUE(SessionUserDiffers(differs));
        EXPECT_FALSE(differs);
    }
    {
        ScopedSessionUser session(L"marrowlight-user");
        bool differs = false;
        EXPECT_TRUE(SessionUserDiffers(differs));
        EXPECT_TRUE(differs);
    }
}

// ---- Choosing the session user's process ----------------------------------------------

TEST(ProcessProfileTest, TheExcludedTextIsInTheFoldedCaseAndTheTextsAreShort) {
    // A text in another case than the folded names would never be found in them.
    RefString folded(profile::EXCLUDED_PROCESS_TEXT);
    ASSERT_TRUE(folded.FoldCase());
    EXPECT_STREQ(profile::EXCLUDED_PROCESS_TEXT, folded.Text());
    EXPECT_LE(lstrlenW(profile::EXCLUDED_PROCESS_TEXT), 13);
    EXPECT_LE(lstrlenW(profile::DEFAULT_PROCESS_NAME), 3);
}

// Two sleepers of this user: one whose name holds the excluded text in mixed case, one plain.
class SessionRecordTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::wstring(testsupport::MakeScratchFolder(L"session-record"));
        // Mixed case: the name is folded before it is searched.
        std::wstring excludedName = L"Run-" + Upper(profile::EXCLUDED_PROCESS_TEXT) + L"-7.exe";
        excluded_ = new RunningSleeper(*folder_, excludedName);
        plain_ = new RunningSleeper(*folder_, L"plain-sleeper.exe");
    }
    static void TearDownTestSuite() {
        delete excluded_;
        delete plain_;
        testsupport::DeleteTree(*folder_);
        delete folder_;
    }
    void SetUp() override {
        ASSERT_TRUE(excluded_->Started());
        ASSERT_TRUE(plain_->Started());
    }
    static void Add(RecordList& records, const RunningSleeper& sleeper, const wchar_t* sidMark) {
        ProcessRecord* record = records.Append(sleeper.Path().c_str(), sleeper.Pid());
        ASSERT_NE(nullptr, record);
        lstrcpyW(record->OwnerSidBuffer(), sidMark);
    }

    static std::wstring* folder_;
    static RunningSleeper* excluded_;
    static RunningSleeper* plain_;
};
std::wstring* SessionRecordTest::folder_ = nullptr;
RunningSleeper* SessionRecordTest::excluded_ = nullptr;
RunningSleeper* SessionRecordTest::plain_ = nullptr;

TEST_F(SessionRecordTest, AProcessNamedWithTheExcludedTextIsNeverChosen) {
    RefString user(OwnUserName().c_str());
    RecordList records;
    Add(records, *excluded_, L"excluded");
    Add(records, *plain_, L"plain");
    EXPECT_EQ(1, FindSessionUserRecord(records, user));

    RecordList alone;
    Add(alone, *excluded_, L"excluded");
    EXPECT_EQ(-1, FindSessionUserRecord(alone, user));
}

TEST_F(SessionRecordTest, TheExcludedProcessIsListedUnderItsOwnName) {
    // The real listing names it so: it is the name, not a missing record, that keeps it out.
    bool listed = false;
    for (int attempt = 0; attempt < 50 && !listed; ++attempt) {
        ProcessList list;
        list.Refresh();
        for (int i = 0; i < list.Count(); ++i) {
            if (list.At(i).Pid() != excluded_->Pid()) continue;
            RefString folded(list.At(i).Name());
            ASSERT_TRUE(folded.FoldCase());
            EXPECT_GE(folded.Find(profile::EXCLUDED_PROCESS_TEXT), 0) << list.At(i).Name();
            listed = true;
        }
        if (!listed) Sleep(100);
    }
    EXPECT_TRUE(listed);
}

TEST_F(SessionRecordTest, TheFirstListedProcessOfTheUserAnswers) {
    RefString user(OwnUserName().c_str());
    RecordList records;
    Add(records, *plain_, L"first");
    Add(records, *excluded_, L"excluded");
    Add(records, *plain_, L"second");
    EXPECT_EQ(0, FindSessionUserRecord(records, user));
}

TEST_F(SessionRecordTest, OwnerNamesAreComparedCaseSensitively) {
    RecordList records;
    Add(records, *plain_, L"plain");
    EXPECT_EQ(-1, FindSessionUserRecord(records, RefString(Upper(OwnUserName()).c_str())));
    EXPECT_EQ(-1, FindSessionUserRecord(records, RefString(L"marrowlight-user")));
}

// A sleeper whose token nobody may query: a process whose owner cannot be read, as Windows
// has them in other sessions and under other accounts.
class OwnerlessSleeper {
public:
    explicit OwnerlessSleeper(const std::wstring& folder) : sleeper_(folder, L"ownerless-sleeper.exe") {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, sleeper_.Pid());
        HANDLE token = nullptr;
        PSECURITY_DESCRIPTOR none = nullptr;
        locked_ = process && OpenProcessToken(process, WRITE_DAC, &token) &&
                  ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &none, nullptr) &&
                  SetKernelObjectSecurity(token, DACL_SECURITY_INFORMATION, none);
        if (none) LocalFree(none);
        if (token) CloseHandle(token);
        wchar_t owner[ACCOUNT_NAME_CAPACITY] = {};
        HANDLE again = process ? OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, sleeper_.Pid()) : nullptr;
        locked_ = locked_ && again && !GetProcessOwnerName(again, owner);
        if (again) CloseHandle(again);
        if (process) CloseHandle(process);
    }
    bool Locked() const { return locked_; }
    const RunningSleeper& Sleeper() const { return sleeper_; }

private:
    RunningSleeper sleeper_;
    bool locked_ = false;
};

TEST_F(SessionRecordTest, AnEmptySessionUserOwnsNoProcessNotEvenOneWhoseOwnerCannotBeRead) {
    OwnerlessSleeper ownerless(*folder_);
    ASSERT_TRUE(ownerless.Sleeper().Started());
    ASSERT_TRUE(ownerless.Locked()) << "the sleeper's owner could still be read";
    RecordList records;
    Add(records, ownerless.Sleeper(), L"");
    Add(records, *plain_, L"plain");
    EXPECT_EQ(-1, FindSessionUserRecord(records, RefString()));
    EXPECT_EQ(1, FindSessionUserRecord(records, RefString(OwnUserName().c_str())));
}

TEST_F(SessionRecordTest, AProcessThatCannotBeOpenedIsPassedOver) {
    RecordList records;
    ASSERT_NE(nullptr, records.Append(L"gone.exe", 0xFFFFFFF0));
    Add(records, *plain_, L"plain");
    EXPECT_EQ(1, FindSessionUserRecord(records, RefString(OwnUserName().c_str())));
}

// ---- FindSessionUserSid ---------------------------------------------------------------

// One test for the whole life of the answer cache, which lasts as long as this program.
// No other test of this program may call FindSessionUserSid.
TEST(FindSessionUserSidTest, FindsThePrefixUsersSidThenAnswersFromItsCache) {
    {
        // In session 0 the session has no user name; a query that fails leaves none. Neither
        // is a user, even with a process running whose owner cannot be read (an empty name).
        std::wstring folder = testsupport::MakeScratchFolder(L"session-nobody");
        {
            OwnerlessSleeper ownerless(folder);
            ASSERT_TRUE(ownerless.Locked());
            for (const wchar_t* name : {L"", static_cast<const wchar_t*>(nullptr)}) {
                ScopedSessionUser session(name, L"MARROWLIGHT-PC");
                RefString sid(L"as it was");
                EXPECT_FALSE(FindSessionUserSid(sid)) << (name ? "empty name" : "failed query");
                EXPECT_STREQ(L"as it was", sid.Text());
            }
        }
        testsupport::DeleteTree(folder);
    }
    {
        // The own name in another letter case owns no process: nothing is found or kept.
        std::wstring upper = Upper(OwnUserName());
        ScopedSessionUser session(upper.c_str());
        RefString sid(L"as it was");
        EXPECT_FALSE(FindSessionUserSid(sid));
        EXPECT_STREQ(L"as it was", sid.Text());
    }
    RefString sid;
    EXPECT_TRUE(FindSessionUserSid(sid));
    EXPECT_EQ(OwnSidText(), sid.Text());
    EXPECT_TRUE(testsupport::UsersKeyExists(sid.Text())) << sid.Text();
    {
        // Answered without asking the session or looking at processes again.
        ScopedSessionUser nobody(L"marrowlight-user");
        RefString again;
        EXPECT_TRUE(FindSessionUserSid(again));
        EXPECT_STREQ(sid.Text(), again.Text());
        EXPECT_EQ(0, ScopedSessionUser::Calls());
    }
}

}  // namespace

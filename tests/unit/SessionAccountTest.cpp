// The session user's SID from the session's own account (its domain and user name looked up
// together), and the process walk that stands in when that lookup finds no user account.
// Wine runs one user: the account lookup and the walk find the same SID here, and a process
// of the session user that this account may not open, the case on Windows that the lookup is
// for, cannot be produced. The walk is reached through the session query's test double.
#include <gtest/gtest.h>

#include <string>

#include "3-sessions/SessionUser.h"
#include "ProcessTesting.h"
#include "SessionUserDouble.h"

namespace {

using testsupport::OwnSidText;
using testsupport::OwnUserName;

std::wstring ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &length);
    return name;
}

// The domain of this process's own account, as the system names it: under Wine and for a
// local account the computer's name, for a domain account on Windows the domain's.
std::wstring OwnAccountDomain() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    BYTE buffer[256];
    DWORD size = 0;
    BOOL read = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
    CloseHandle(token);
    if (!read) return L"";
    wchar_t user[256], domain[256];
    DWORD userLength = 256, domainLength = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, user, &userLength, domain,
                           &domainLength, &use)) {
        return L"";
    }
    return domain;
}

TEST(FindUserAccountSidTest, TheSessionsDomainAndUserNameTheUsersHive) {
    RefString name;
    ASSERT_TRUE(GetSessionUserName(name));
    // The session's user is this account, in its own domain.
    std::wstring domain = OwnAccountDomain();
    ASSERT_FALSE(domain.empty());
    RefString sid;
    EXPECT_TRUE(FindUserAccountSid(RefString(domain.c_str()), name, sid));
    EXPECT_EQ(OwnSidText(), sid.Text());
    EXPECT_TRUE(testsupport::UsersKeyExists(sid.Text())) << sid.Text();
}

struct AccountCase {
    const char* name;
    std::wstring (*domain)();
    std::wstring (*user)();
};

class RefusedAccountTest : public testing::TestWithParam<AccountCase> {};

// Only a user account has a hive: a group, an alias or a domain is no answer, nor is an
// account that does not exist. Wine finds a local user of the name whatever domain is put
// before it, so a domain that tells two accounts of one name apart cannot be shown here.
TEST_P(RefusedAccountTest, IsNoAnswerAndLeavesTheTextAsItWas) {
    RefString sid(L"as it was");
    EXPECT_FALSE(FindUserAccountSid(RefString(GetParam().domain().c_str()), RefString(GetParam().user().c_str()), sid));
    EXPECT_STREQ(L"as it was", sid.Text());
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, RefusedAccountTest,
    testing::Values(AccountCase{"AnAlias", [] { return std::wstring(L"BUILTIN"); },
                                [] { return std::wstring(L"Administrators"); }},
                    // DOMAIN\ alone would name the domain itself.
                    AccountCase{"NoUserName", [] { return std::wstring(L"BUILTIN"); }, [] { return std::wstring(); }},
                    AccountCase{"NoDomain", [] { return std::wstring(); }, [] { return OwnUserName(); }},
                    AccountCase{"NoSuchUser", ComputerName, [] { return std::wstring(L"marrowlight-user"); }}),
    [](const testing::TestParamInfo<AccountCase>& info) { return std::string(info.param.name); });

// One test for the whole life of the answer cache, which lasts as long as this program.
// No other test of this program may call FindSessionUserSid.
TEST(SessionUserSidFallbackTest, TheWalkStandsInForALookupThatFindsNoUserThenTheCacheAnswers) {
    {
        // Neither the account nor any process's owner is this user: nothing found or kept.
        ScopedSessionUser nobody(L"marrowlight-user", ComputerName().c_str());
        RefString sid(L"as it was");
        EXPECT_FALSE(FindSessionUserSid(sid));
        EXPECT_STREQ(L"as it was", sid.Text());
        EXPECT_EQ(1, ScopedSessionUser::Calls());
    }
    {
        // A session that names no domain: this user's processes give the SID.
        std::wstring own = OwnUserName();
        ScopedSessionUser session(own.c_str());
        RefString sid;
        EXPECT_TRUE(FindSessionUserSid(sid));
        EXPECT_EQ(OwnSidText(), sid.Text());
    }
    {
        // Kept: answered without asking the session again.
        ScopedSessionUser nobody(L"marrowlight-user", ComputerName().c_str());
        RefString sid;
        EXPECT_TRUE(FindSessionUserSid(sid));
        EXPECT_EQ(OwnSidText(), sid.Text());
        EXPECT_EQ(0, ScopedSessionUser::Calls());
    }
}

}  // namespace

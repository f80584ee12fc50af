// The process list under Wine with the process status library present: the module-list
// back-end, the records, the owner SID texts, and both back-ends driven directly.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <map>

#include <string>

#include "3-sessions/ProcessEnumerator.h"
#include "3-sessions/ProcessList.h"
#include "3-sessions/ProcessOwner.h"
#include "3-sessions/SessionUser.h"
#include "ProcessTesting.h"
#include "Profile.h"

namespace {

using testsupport::EndsWithName;
using testsupport::OwnFileName;
using testsupport::OwnSidText;

// The index of the record of pid, or -1; fails the test when pid is listed more than once.
int IndexOfPid(const RecordList& records, DWORD pid) {
    int found = -1;
    for (int i = 0; i < records.Count(); ++i) {
        if (records.At(i).Pid() != pid) continue;
        EXPECT_EQ(-1, found) << "pid " << pid << " listed twice";
        found = i;
    }
    return found;
}

TEST(ProcessListTest, ListsThisProcessWithItsNameAndOwner) {
    ProcessList list;
    ASSERT_TRUE(list.Refresh());
    int own = IndexOfPid(list.Records(), GetCurrentProcessId());
    ASSERT_GE(own, 0);
    const ProcessRecord& record = list.At(own);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(0, _wcsicmp(path, record.Name())) << record.Name();
    // The module-list back-end reads owners: the text names this user's hive.
    std::wstring sid = record.OwnerSid();
    EXPECT_EQ(OwnSidText(), sid);
    EXPECT_EQ(0u, sid.find(L"S-1-5-21-")) << sid;
    EXPECT_TRUE(testsupport::UsersKeyExists(sid)) << sid;
}

TEST(ProcessListTest, EveryRecordHasANameAndTheOthersOfThisUserAnOwner) {
    ProcessList list;
    ASSERT_TRUE(list.Refresh());
    EXPECT_GT(list.Count(), 1);
    int owned = 0;
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_NE(L'\0', list.At(i).Name()[0]);
        if (OwnSidText() == list.At(i).OwnerSid()) ++owned;
    }
    // Wine's own processes (services, the device host, ...) run as the prefix's user too.
    EXPECT_GT(owned, 1);
}

// Each record's owner is that of its own process, and the records keep the order in which
// the system lists the processes, checked against the system's own listing and token reads.
TEST(ProcessListTest, RecordsKeepTheSystemsOrderAndEachProcesssOwnOwner) {
    ProcessList list;
    ASSERT_TRUE(list.Refresh());
    DWORD ids[1024];
    DWORD bytes = 0;
    ASSERT_TRUE(EnumProcesses(ids, sizeof(ids), &bytes));
    std::map<DWORD, DWORD> position;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) position[ids[i]] = i;
    int listed = 0;
    int owners = 0;
    DWORD last = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const ProcessRecord& record = list.At(i);
        // A process that ended between the two listings is in the first one only.
        auto found = position.find(record.Pid());
        if (found == position.end()) continue;
        if (listed++ > 0) EXPECT_GT(found->second, last) << record.Name();
        last = found->second;
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, record.Pid());
        if (!process) continue;
        wchar_t expected[OWNER_SID_CAPACITY] = {};
        bool read = GetOwnerSidText(process, expected);
        CloseHandle(process);
        if (!read) continue;
        EXPECT_STREQ(expected, record.OwnerSid()) << record.Name();
        ++owners;
    }
    EXPECT_GT(owners, 1);
}

// On 64-bit Windows (the 64-bit prefix) most of the system's processes are 64-bit: this
// 32-bit process can open them and read their tokens, but not list their modules. Every one
// of them that opens must still be listed, with a name and its owner's SID text. The system's
// own snapshot comes first, and only a process that still runs after the list was made is
// looked for: it ran all through the making (one started in between is not in the snapshot).
TEST(ProcessListTest, ListsThe64BitProcessesOf64BitWindows) {
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    if (!wow64) GTEST_SKIP() << "a 32-bit system: no 64-bit processes to list";
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(INVALID_HANDLE_VALUE, snapshot);
    ProcessList list;
    ASSERT_TRUE(list.Refresh());
    int seen = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        if (!process) continue;
        BOOL processWow64 = TRUE;
        DWORD code = 0;
        bool native64 = IsWow64Process(process, &processWow64) && !processWow64 && GetExitCodeProcess(process, &code) &&
                        code == STILL_ACTIVE;
        CloseHandle(process);
        if (!native64) continue;
        ++seen;
        const ProcessRecord* record = nullptr;
        for (int i = 0; i < list.Count(); ++i) {
            if (list.At(i).Pid() == entry.th32ProcessID) record = &list.At(i);
        }
        ASSERT_NE(nullptr, record) << "64-bit process " << entry.th32ProcessID << " is not listed";
        EXPECT_TRUE(EndsWithName(record->Name(), entry.szExeFile)) << entry.th32ProcessID;
        EXPECT_EQ(0, wcsncmp(record->OwnerSid(), L"S-1-", 4)) << entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    EXPECT_GT(seen, 0) << "no 64-bit process was running";
}

TEST(ProcessListTest, RefreshTwiceDoesNotDoubleTheRecords) {
    ProcessList list;
    ASSERT_TRUE(list.Refresh());
    int first = list.Count();
    ASSERT_TRUE(list.Refresh());
    EXPECT_LT(list.Count(), 2 * first);
    EXPECT_GE(IndexOfPid(list.Records(), GetCurrentProcessId()), 0);
}

TEST(ProcessListTest, TheModuleListBackEndReplacesTheRecordsItIsGiven) {
    RecordList records;
    ASSERT_NE(nullptr, records.Append(L"stale.exe", 0xFFFFFFF0));
    ModuleListEnumerator enumerator(records);
    ASSERT_TRUE(enumerator.EnumerateProcesses());
    EXPECT_EQ(-1, IndexOfPid(records, 0xFFFFFFF0));
    EXPECT_GE(IndexOfPid(records, GetCurrentProcessId()), 0);
}

TEST(ProcessListTest, TheSnapshotBackEndAppendsNamesAndIdsWithoutOwners) {
    RecordList records;
    ASSERT_NE(nullptr, records.Append(L"kept.exe", 0xFFFFFFF0));
    SnapshotEnumerator enumerator(records);
    ASSERT_TRUE(enumerator.EnumerateProcesses());
    EXPECT_EQ(0, IndexOfPid(records, 0xFFFFFFF0));
    int own = IndexOfPid(records, GetCurrentProcessId());
    ASSERT_GE(own, 0);
    EXPECT_TRUE(EndsWithName(records.At(own).Name(), OwnFileName())) << records.At(own).Name();
    for (int i = 0; i < records.Count(); ++i) EXPECT_STREQ(L"", records.At(i).OwnerSid());
}

TEST(ProcessListTest, FillDetailsReadsTheOwnerOfARecordByItsPid) {
    RecordList records;
    ProcessRecord* own = records.Append(L"any name", GetCurrentProcessId());
    ProcessRecord* gone = records.Append(L"gone", 0xFFFFFFF0);
    ASSERT_NE(nullptr, own);
    ASSERT_NE(nullptr, gone);
    ModuleListEnumerator enumerator(records);
    EXPECT_TRUE(enumerator.FillDetails(*own));
    EXPECT_EQ(OwnSidText(), own->OwnerSid());
    EXPECT_TRUE(enumerator.FillDetails(*gone));
    EXPECT_STREQ(L"", gone->OwnerSid());
}

// ---- Records -------------------------------------------------------------------------

struct RecordCase {
    const char* name;
    const wchar_t* given;
    std::wstring expected;
};

class ProcessRecordTest : public testing::TestWithParam<RecordCase> {};

TEST_P(ProcessRecordTest, KeepsACopyOfTheNameOrTheDefault) {
    ProcessRecord record(GetParam().given, 42);
    EXPECT_EQ(GetParam().expected, std::wstring(record.Name()));
    EXPECT_EQ(42u, record.Pid());
    EXPECT_STREQ(L"", record.OwnerSid());
}

const std::wstring LONG_NAME(400, L'n');

INSTANTIATE_TEST_SUITE_P(Names, ProcessRecordTest,
                         testing::Values(RecordCase{"Name", L"C:\\Marrowlight\\ml.exe", L"C:\\Marrowlight\\ml.exe"},
                                         RecordCase{"Null", nullptr, profile::DEFAULT_PROCESS_NAME},
                                         RecordCase{"Empty", L"", profile::DEFAULT_PROCESS_NAME},
                                         // No name longer than a path buffer is read.
                                         RecordCase{"LongerThanAPath", LONG_NAME.c_str(),
                                                    std::wstring(MAX_PATH - 1, L'n')}),
                         [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(ProcessRecordTest, TheCopyIsTheRecordsOwn) {
    wchar_t name[] = L"first.exe";
    ProcessRecord record(name, 1);
    name[0] = L'X';
    EXPECT_STREQ(L"first.exe", record.Name());
}

TEST(RecordListTest, KeepsTheOrderAddedThroughGrowthAndDeletesAll) {
    RecordList records;
    for (DWORD pid = 0; pid < 300; ++pid) ASSERT_NE(nullptr, records.Append(L"p.exe", pid));
    ASSERT_EQ(300, records.Count());
    for (int i = 0; i < 300; ++i) EXPECT_EQ(static_cast<DWORD>(i), records.At(i).Pid());
    records.DeleteAll();
    EXPECT_EQ(0, records.Count());
    EXPECT_NE(nullptr, records.Append(L"again.exe", 7));
    EXPECT_EQ(7u, records.At(0).Pid());
}

// ---- SID texts -----------------------------------------------------------------------

// A SID laid out by hand: any authority, up to 15 sub-authorities.
struct HandSid {
    BYTE revision;
    BYTE subAuthorityCount;
    BYTE authority[6];
    DWORD subAuthorities[15];
};

struct SidCase {
    const char* name;
    BYTE authority[6];
    int count;
    DWORD subAuthorities[15];
    const wchar_t* expected;
};

class SidToTextTest : public testing::TestWithParam<SidCase> {};

TEST_P(SidToTextTest, WritesTheStringForm) {
    const SidCase& c = GetParam();
    HandSid sid = {SID_REVISION, static_cast<BYTE>(c.count), {}, {}};
    CopyMemory(sid.authority, c.authority, 6);
    CopyMemory(sid.subAuthorities, c.subAuthorities, c.count * sizeof(DWORD));
    wchar_t text[OWNER_SID_CAPACITY];
    EXPECT_TRUE(SidToText(&sid, text));
    EXPECT_STREQ(c.expected, text);
}

INSTANTIATE_TEST_SUITE_P(
    Sids, SidToTextTest,
    testing::Values(
        SidCase{"Authority5With21And500", {0, 0, 0, 0, 0, 5}, 2, {21, 500}, L"S-1-5-21-500"},
        SidCase{"AboveTheSignedRangeWrittenUnsigned",
                {0, 0, 0, 0, 0, 5},
                3,
                {21, 2147483648u, 4294967295u},
                L"S-1-5-21-2147483648-4294967295"},
        SidCase{"NoSubAuthorities", {0, 0, 0, 0, 0, 1}, 0, {}, L"S-1-1"},
        SidCase{"MandatoryLabel", {0, 0, 0, 0, 0, 16}, 1, {12288}, L"S-1-16-12288"},
        // Only the lowest byte of the authority is written.
        SidCase{"OnlyTheLowestAuthorityByte", {0, 0, 0, 0, 1, 7}, 1, {9}, L"S-1-7-9"},
        SidCase{"FifteenOfTheLongest",
                {0, 0, 0, 0, 0, 255},
                15,
                {4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u,
                 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u, 4294967295u},
                L"S-1-255-4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-"
                L"4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-4294967295-4294967295"}),
    [](const testing::TestParamInfo<SidCase>& info) { return std::string(info.param.name); });

TEST(SidToTextTest, AgreesWithThePlatformForAnAllocatedSid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 5, 21, 1004336348, 1177238915, 682003330, 512, 0, 0, 0, &sid));
    wchar_t text[OWNER_SID_CAPACITY];
    EXPECT_TRUE(SidToText(sid, text));
    wchar_t* platform = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(sid, &platform));
    EXPECT_STREQ(platform, text);
    EXPECT_STREQ(L"S-1-5-21-1004336348-1177238915-682003330-512", text);
    LocalFree(platform);
    FreeSid(sid);
}

TEST(ProcessOwnerTest, ReadsThisProcessesSid) {
    wchar_t text[OWNER_SID_CAPACITY] = {};
    EXPECT_TRUE(GetOwnerSidText(GetCurrentProcess(), text));
    EXPECT_EQ(OwnSidText(), text);
}

TEST(ProcessOwnerTest, WithoutATokenBothOwnerQueriesLeaveTheirBuffersAsPrepared) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t sid[OWNER_SID_CAPACITY] = L"prepared";
    EXPECT_FALSE(GetOwnerSidText(event, sid));
    EXPECT_STREQ(L"prepared", sid);
    wchar_t owner[ACCOUNT_NAME_CAPACITY] = L"prepared";
    EXPECT_FALSE(GetProcessOwnerName(event, owner));
    EXPECT_STREQ(L"prepared", owner);
    CloseHandle(event);
}

}  // namespace

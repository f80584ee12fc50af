// One whole run: an installer that installs the product for real (every machine-wide value,
// the runtime's version text, the end-of-run file) and ends with 0; the real bootstrapper then
// runs all seven follow-up tasks, and the test checks what each left, and their order.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "5-bootstrap/FollowUpTasks.h"
#include "ProbeProgram.h"
#include "Profile.h"
#include "RegistryValues.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

const wchar_t SETUP[] = L"whole_run_setup.exe";
const wchar_t PRODUCT[] = L"Marrowlight Whole";  // text resource 1 of SETUP
const wchar_t VALUE_NAME[] = L"Notes";           // text resource 2 of SETUP
// A bootstrapper whose texts lie outside ASCII (one character beyond U+FFFF).
const wchar_t INTL_SETUP[] = L"whole_run_intl_setup.exe";
const wchar_t INTL_PRODUCT[] = L"Marrowlight Größe 安装 \U0001D11E";
const wchar_t INTL_VALUE_NAME[] = L"Nöte";
const std::wstring STORE = profile::USER_ENTRIES_PATH;

unsigned long long LastWriteTime(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return 0;
    FILETIME written = {};
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &written);
    RegCloseKey(key);
    return (static_cast<unsigned long long>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

std::wstring Text(const wchar_t* path, const wchar_t* name) {
    std::wstring units = ReadStoredValue(HKEY_CURRENT_USER, path, name).Units();
    if (!units.empty() && units.back() == L'\0') units.pop_back();
    return units;
}

std::wstring Text(const std::wstring& path, const wchar_t* name) { return Text(path.c_str(), name); }

// A REG_DWORD value of the user's hive; 0xFFFFFFFF when there is none.
DWORD Number(const std::wstring& path, const wchar_t* name) {
    StoredValue value = ReadStoredValue(HKEY_CURRENT_USER, path, name);
    if (value.type != REG_DWORD || value.bytes.size() != sizeof(DWORD)) return 0xFFFFFFFF;
    DWORD number = 0;
    CopyMemory(&number, value.bytes.data(), sizeof(number));
    return number;
}

class WholeRunTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(probe_.Copied());
        wchar_t common[MAX_PATH] = {};
        ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common));
        commonFolder_ = common;
        endOfRunFile_ = commonFolder_ + L"\\" + PRODUCT + L".bwend";
        DeleteFileW(endOfRunFile_.c_str());
        // An entry that an earlier version of the product left, at an old location.
        ASSERT_TRUE(
            WriteText(HKEY_CURRENT_USER, Entry(L"{OLD}"), profile::ENTRY_IDENTITY_VALUE, profile::SWEEP_IDENTITY_TEXT));
        ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, Entry(L"{OLD}"), profile::ENTRY_LOCATION_VALUE,
                              LocationOf(profile::KNOWN_LOCATION_HOSTS[0])));
    }

    void TearDown() override { DeleteFileW(endOfRunFile_.c_str()); }

    static std::wstring Entry(const std::wstring& name) { return STORE + L"\\" + name; }

    void InstallerWrites(const std::vector<std::pair<std::wstring, std::wstring>>& values) {
        ASSERT_TRUE(probe_.WriteInstallerValues(valuesFile_, values));
    }

    ScopedRegistryKey machine_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"};
    ScopedRegistryKey user_{HKEY_CURRENT_USER, L"Software\\Brindlewick"};
    ProbeProgram probe_{L"whole-run"};
    std::wstring valuesFile_ = probe_.Folder() + L"\\values.txt";
    ScopedEnvironment valuesVariable_{L"CARRIER_PRODUCT_VALUES", valuesFile_};
    std::wstring commonFolder_;
    std::wstring endOfRunFile_;
};

TEST_F(WholeRunTest, AfterTheInstallEverySevenTasksLeaveTheirWorkInOrder) {
    InstallerWrites({{L"commands", L"\"{probe}\" one|\"{probe}\" two"},
                     {L"program", L"{probe}"},
                     {L"companion", L"{probe}"},
                     {L"named", L"Shared text"},
                     {L"fixed", L"Studio"},
                     {L"identity", L"Marrowlight Whole"},
                     {L"location", L"relay.brindlewick.example"},
                     {L"text1", L"dark"},
                     {L"text2", L"slate-4"},
                     {L"number1", L"3"},
                     {L"number2", L"45"},
                     {L"generation", L"8.4"},
                     {L"file", endOfRunFile_}});

    RunResult run = RunProgram(BinaryFolder() + L"\\" + SETUP, PRODUCT);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(0u, run.exitCode);

    // Tasks 1, 2 and 7: the list left to right, the program, the program that exists.
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two", profile::PROGRAM_TASK.parameters,
                                         profile::COMPANION_TASK.parameters}),
              probe_.StartedParameters());
    std::vector<ProbeStart> starts = probe_.Starts();
    ASSERT_EQ(4u, starts.size());

    // Tasks 3 and 4: the two texts in the user's hive.
    EXPECT_EQ(L"Shared text", Text(profile::NAMED_VALUE_TASK.destinationPath, VALUE_NAME));
    EXPECT_EQ(L"Studio", Text(profile::FIXED_VALUE_TASK.destinationPath, profile::FIXED_VALUE_TASK.destinationName));

    // Task 5: the old entry rewritten; generation 8 forces the early setting.
    EXPECT_EQ(LocationOf(profile::NEW_LOCATION_HOST), Text(Entry(L"{OLD}"), profile::ENTRY_LOCATION_VALUE));
    EXPECT_EQ(profile::ENTRY_CODE, Number(Entry(L"{OLD}"), profile::ENTRY_CODE_VALUE));
    EXPECT_EQ(profile::ENTRY_RESET_TEXT, Text(Entry(L"{OLD}"), profile::ENTRY_RESET_TEXT_VALUE));
    EXPECT_EQ(profile::EARLY_GEN_TEXT, Text(Entry(L"{OLD}"), profile::EARLY_GEN_VALUE));

    // Task 6: no entry carried the product's identity, so one was created with every setting.
    std::wstring created = Text(STORE, profile::CREATED_ENTRY_VALUE);
    ASSERT_EQ(38u, created.size());
    EXPECT_EQ(2u, Subkeys(HKEY_CURRENT_USER, STORE).size());
    EXPECT_EQ(L"Marrowlight Whole", Text(Entry(created), profile::ENTRY_IDENTITY_VALUE));
    EXPECT_EQ(L"relay.brindlewick.example", Text(Entry(created), profile::ENTRY_LOCATION_VALUE));
    EXPECT_EQ(L"dark", Text(Entry(created), profile::COPIED_TEXT_VALUE_1));
    EXPECT_EQ(L"slate-4", Text(Entry(created), profile::COPIED_TEXT_VALUE_2));
    EXPECT_EQ(3u, Number(Entry(created), profile::COPIED_NUMBER_VALUE_1));
    EXPECT_EQ(45u, Number(Entry(created), profile::COPIED_NUMBER_VALUE_2));
    EXPECT_TRUE(Text(STORE, profile::SELECTED_ENTRY_VALUE).empty());

    // After the tasks, the end-of-run file is gone.
    EXPECT_FALSE(FileExists(endOfRunFile_));

    // The order of the seven is the runner's table's: each task left its work (the creation
    // time of what it started last, the last write time of the key it wrote last) after the
    // task of the row before it, or in the same tick of the clock: Windows keeps both times at
    // its timer's resolution (about 15.6 ms), within which several tasks may end.
    const std::pair<FollowUpTask, unsigned long long> left[] = {
        {RunRegisteredCommandList, starts[1].created},
        {LaunchRegisteredProgram, starts[2].created},
        {CopyNamedProductValue, LastWriteTime(HKEY_CURRENT_USER, profile::NAMED_VALUE_TASK.destinationPath)},
        {CopyFixedProductValue, LastWriteTime(HKEY_CURRENT_USER, profile::FIXED_VALUE_TASK.destinationPath)},
        {SweepUserEntries, LastWriteTime(HKEY_CURRENT_USER, Entry(L"{OLD}"))},
        {RegisterProductEntry, LastWriteTime(HKEY_CURRENT_USER, STORE)},
        {LaunchCompanionIfPresent, starts[3].created},
    };
    ASSERT_EQ(std::size(left), std::size(FOLLOW_UP_TASKS));
    unsigned long long before = 0;
    for (size_t row = 0; row < std::size(FOLLOW_UP_TASKS); ++row) {
        auto task = std::find_if(std::begin(left), std::end(left),
                                 [&](const auto& each) { return each.first == FOLLOW_UP_TASKS[row]; });
        ASSERT_NE(std::end(left), task) << "row " << row;
        EXPECT_LE(before, task->second) << "row " << row;
        before = task->second;
    }
}

TEST_F(WholeRunTest, AProductTextOutsideAsciiSelectsTheProductsOwnKeys) {
    std::wstring endOfRunFile = commonFolder_ + L"\\" + INTL_PRODUCT + L".bwend";
    InstallerWrites({{L"named", L"Geteilter Text"}, {L"fixed", L"Studio"}, {L"file", endOfRunFile}});
    RunResult run = RunProgram(BinaryFolder() + L"\\" + INTL_SETUP, INTL_PRODUCT);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(0u, run.exitCode);
    EXPECT_EQ(L"Geteilter Text", Text(profile::NAMED_VALUE_TASK.destinationPath, INTL_VALUE_NAME));
    EXPECT_EQ(L"Studio", Text(profile::FIXED_VALUE_TASK.destinationPath, profile::FIXED_VALUE_TASK.destinationName));
    bool left = FileExists(endOfRunFile);
    DeleteFileW(endOfRunFile.c_str());
    EXPECT_FALSE(left);
}

TEST_F(WholeRunTest, AnInstallThatFailedRunsNoTaskAndKeepsTheEndOfRunFile) {
    InstallerWrites({{L"commands", L"\"{probe}\" one"},
                     {L"program", L"{probe}"},
                     {L"named", L"Shared text"},
                     {L"identity", L"Marrowlight Whole"},
                     {L"location", L"relay.brindlewick.example"},
                     {L"file", endOfRunFile_}});
    ScopedEnvironment exitCode(L"CARRIER_PRODUCT_EXIT", L"1603");
    RunResult run = RunProgram(BinaryFolder() + L"\\" + SETUP, PRODUCT);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(1603u, run.exitCode);
    EXPECT_TRUE(probe_.StartedParameters(500).empty());
    EXPECT_TRUE(Text(profile::NAMED_VALUE_TASK.destinationPath, VALUE_NAME).empty());
    EXPECT_EQ(LocationOf(profile::KNOWN_LOCATION_HOSTS[0]), Text(Entry(L"{OLD}"), profile::ENTRY_LOCATION_VALUE));
    EXPECT_EQ(1u, Subkeys(HKEY_CURRENT_USER, STORE).size());
    EXPECT_TRUE(FileExists(endOfRunFile_));
}

}  // namespace

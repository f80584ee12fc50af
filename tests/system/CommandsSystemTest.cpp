// A real bootstrapper whose installer writes the product's machine-wide values, as a real
// one does: what its follow-up tasks then start (the probe) and copy into the user's hive.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ProbeProgram.h"
#include "Profile.h"
#include "RegistryValues.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

const wchar_t* const SETUP_A = L"commands_setup_a.exe";
const wchar_t* const PRODUCT_A = L"Marrowlight Commands A";
const wchar_t* const VALUE_NAME_A = L"SetupNote";  // text resource 2 of SETUP_A
const wchar_t* const SETUP_B = L"commands_setup_b.exe";
const wchar_t* const PRODUCT_B = L"Marrowlight Commands B";  // text resource 2 of SETUP_B is empty

using Values = std::vector<std::pair<std::wstring, std::wstring>>;

class CommandsSystemTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(probe_.Copied()); }

    // What the installer writes: role and text, {probe} and {folder} standing for the probe's
    // path and its folder.
    void InstallerWrites(const Values& values) { ASSERT_TRUE(probe_.WriteInstallerValues(valuesFile_, values)); }

    // The installer is handed the product text through the bootstrapper's command line.
    RunResult RunSetup(const wchar_t* setup, const wchar_t* product) {
        return RunProgram(BinaryFolder() + L"\\" + setup, product);
    }

    static StoredValue UserValue(const wchar_t* path, const wchar_t* name) {
        return ReadStoredValue(HKEY_CURRENT_USER, path, name);
    }

    ScopedRegistryKey machine_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"};
    ScopedRegistryKey user_{HKEY_CURRENT_USER, L"Software\\Brindlewick"};
    ProbeProgram probe_{L"commands-system"};
    std::wstring valuesFile_ = probe_.Folder() + L"\\values.txt";
    ScopedEnvironment valuesVariable_{L"CARRIER_PRODUCT_VALUES", valuesFile_};
};

// Every value of the product, each task's program being the probe.
const Values EVERY_VALUE = {{L"commands", L"\"{probe}\" one"},
                            {L"program", L"{probe}"},
                            {L"companion", L"{probe}"},
                            {L"named", L"Shared text"},
                            {L"fixed", L"Studio"}};

std::wstring Terminated(const std::wstring& text) { return text + L'\0'; }

TEST_F(CommandsSystemTest, AfterASuccessfulInstallEveryTaskRunsInItsOrder) {
    Values values = EVERY_VALUE;
    values[0].second = L"|\"{probe}\" one||{folder}\\missing.exe|'{probe}' two|";
    InstallerWrites(values);
    ASSERT_TRUE(
        WriteText(HKEY_CURRENT_USER, profile::NAMED_VALUE_TASK.destinationPath, VALUE_NAME_A, L"an older text"));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, profile::NAMED_VALUE_TASK.destinationPath, L"Other", L"kept"));

    RunResult run = RunSetup(SETUP_A, PRODUCT_A);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0u, run.exitCode);

    // The list left to right (its refused item did not stop the next), then the program,
    // and last the program that exists.
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two", profile::PROGRAM_TASK.parameters,
                                         profile::COMPANION_TASK.parameters}),
              probe_.StartedParameters());

    StoredValue named = UserValue(profile::NAMED_VALUE_TASK.destinationPath, VALUE_NAME_A);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), named.type);
    EXPECT_EQ(2 * std::wstring(L"Shared text").size() + 2, named.bytes.size());
    EXPECT_EQ(Terminated(L"Shared text"), named.Units());
    EXPECT_EQ(Terminated(L"kept"), UserValue(profile::NAMED_VALUE_TASK.destinationPath, L"Other").Units());
    StoredValue fixed = UserValue(profile::FIXED_VALUE_TASK.destinationPath, profile::FIXED_VALUE_TASK.destinationName);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), fixed.type);
    EXPECT_EQ(Terminated(L"Studio"), fixed.Units());
}

TEST_F(CommandsSystemTest, MissingDestinationKeysAreCreatedWithTheirParents) {
    InstallerWrites({{L"named", L"Shared text"}, {L"fixed", L"Studio"}});
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Brindlewick"));
    RunResult run = RunSetup(SETUP_A, PRODUCT_A);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0u, run.exitCode);
    StoredValue named = UserValue(profile::NAMED_VALUE_TASK.destinationPath, VALUE_NAME_A);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), named.type);
    EXPECT_EQ(Terminated(L"Shared text"), named.Units());
    StoredValue fixed = UserValue(profile::FIXED_VALUE_TASK.destinationPath, profile::FIXED_VALUE_TASK.destinationName);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), fixed.type);
    EXPECT_EQ(Terminated(L"Studio"), fixed.Units());
    EXPECT_TRUE(probe_.Running().empty());
}

TEST_F(CommandsSystemTest, TwoProductTextsReadTwoKeys) {
    // Product A's values are in place too; the bootstrapper of product B reads only B's.
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::COMMAND_LIST_TASK.source.keyFormat, PRODUCT_A),
                          profile::COMMAND_LIST_TASK.source.valueName, probe_.Expanded(L"\"{probe}\" A-list")));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::PROGRAM_TASK.source.keyFormat, PRODUCT_A),
                          profile::PROGRAM_TASK.source.valueName, probe_.Expanded(L"{probe}")));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::NAMED_VALUE_TASK.source.keyFormat, PRODUCT_A),
                          profile::NAMED_VALUE_TASK.source.valueName, L"A text"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::FIXED_VALUE_TASK.source.keyFormat, PRODUCT_A),
                          profile::FIXED_VALUE_TASK.source.valueName, L"A edition"));
    InstallerWrites({{L"commands", L"\"{probe}\" B-list"}, {L"named", L"B text"}, {L"fixed", L"B edition"}});

    RunResult run = RunSetup(SETUP_B, PRODUCT_B);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(std::vector<std::wstring>{L"B-list"}, probe_.StartedParameters());
    // Text resource 2 of this bootstrapper is empty: the copy is the key's default value.
    StoredValue named = UserValue(profile::NAMED_VALUE_TASK.destinationPath, nullptr);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), named.type);
    EXPECT_EQ(Terminated(L"B text"), named.Units());
    EXPECT_FALSE(UserValue(profile::NAMED_VALUE_TASK.destinationPath, VALUE_NAME_A).present);
    EXPECT_EQ(Terminated(L"B edition"),
              UserValue(profile::FIXED_VALUE_TASK.destinationPath, profile::FIXED_VALUE_TASK.destinationName).Units());
}

TEST_F(CommandsSystemTest, TasksNamingAMissingProgramOrAFileOfNoKnownTypeShowNothingAndEnd) {
    // On the tests' virtual display, a box of the shell's ("not found", "open with") would
    // wait for an answer that an unattended run never gets.
    ASSERT_TRUE(WriteBytes(probe_.Folder() + L"\\notes.bwnotype", "no program opens this"));
    InstallerWrites({{L"commands", L"\"{folder}\\missing.exe\" one|{folder}\\notes.bwnotype"},
                     {L"program", L"{folder}\\missing-program.exe"},
                     {L"companion", L"{folder}\\notes.bwnotype"}});
    RunResult run = RunProgram(BinaryFolder() + L"\\" + SETUP_A, PRODUCT_A, -1, NOTHING_SHOWN_WAIT_MS);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.ended) << "the run was still waiting";
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_TRUE(probe_.Starts().empty());
}

class FailedInstallTest : public CommandsSystemTest, public testing::WithParamInterface<int> {};

TEST_P(FailedInstallTest, RunsNoTask) {
    InstallerWrites(EVERY_VALUE);
    ScopedEnvironment exitCode(L"CARRIER_PRODUCT_EXIT", std::to_wstring(GetParam()));
    RunResult run = RunSetup(SETUP_A, PRODUCT_A);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(static_cast<DWORD>(GetParam()), run.exitCode);
    // Whatever a task started would still be running.
    EXPECT_TRUE(probe_.Running().empty());
    EXPECT_TRUE(probe_.Starts().empty());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Brindlewick"));
}

INSTANTIATE_TEST_SUITE_P(ExitCodes, FailedInstallTest, testing::Values(1, 3010, -5));

// The last task's existence test, with what the shell then starts. The shell opens a folder
// with the folder class's command, which the test points at the probe.
struct CompanionCase {
    const char* name;
    const wchar_t* path;  // {probe} and {folder} as above
    bool makeFolder;
    std::vector<std::wstring> started;
};

std::ostream& operator<<(std::ostream& out, const CompanionCase& present) { return out << present.name; }

const wchar_t* const FOLDER_COMMAND_KEY = L"Software\\Classes\\Folder\\shell\\open\\command";

class CompanionIfPresentTest : public CommandsSystemTest, public testing::WithParamInterface<CompanionCase> {};

TEST_P(CompanionIfPresentTest, StartsOnlyWhatExists) {
    if (KeyExists(HKEY_LOCAL_MACHINE, FOLDER_COMMAND_KEY)) GTEST_SKIP() << "the prefix has a folder command of its own";
    ScopedRegistryKey folderCommand(HKEY_LOCAL_MACHINE, FOLDER_COMMAND_KEY);
    ASSERT_TRUE(
        WriteText(HKEY_LOCAL_MACHINE, FOLDER_COMMAND_KEY, nullptr, probe_.Expanded(L"\"{probe}\" folder \"%1\"")));
    if (GetParam().makeFolder) ASSERT_TRUE(CreateDirectoryW((probe_.Folder() + L"\\Companion").c_str(), nullptr));
    InstallerWrites({{L"companion", GetParam().path}});

    RunResult run = RunSetup(SETUP_A, PRODUCT_A);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(0u, run.exitCode);
    std::vector<std::wstring> expected;
    for (const std::wstring& parameters : GetParam().started) expected.push_back(probe_.Expanded(parameters));
    EXPECT_EQ(expected, probe_.StartedParameters());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CompanionIfPresentTest,
    testing::Values(CompanionCase{"File", L"{probe}", false, {profile::COMPANION_TASK.parameters}},
                    CompanionCase{"Folder", L"{folder}\\Companion", true, {L"folder \"{folder}\\Companion\""}},
                    CompanionCase{"Nothing", L"{folder}\\Companion", false, {}},
                    CompanionCase{"NoFileOfThatName", L"{folder}\\missing.exe", false, {}},
                    // The shell would complete this name to the probe's; no entry bears it.
                    CompanionCase{"ANameOnlyTheShellCompletes", L"{folder}\\the probe", false, {}}),
    [](const testing::TestParamInfo<CompanionCase>& info) { return std::string(info.param.name); });

}  // namespace

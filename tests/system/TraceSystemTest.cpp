// The lines that a bootstrapper writes for a debugger, read by carrier-trace.exe as a support
// engineer would: each failing run names its step and error, and a run with the trace
// attached ends and works as without it.
//
// Wine cannot show every case: its shell gives the error of a refused launch as 1400, where
// Windows documents the shell's own error (2 for a missing file, 1260 for a program that a
// policy blocks), so no case here judges the launch's number; and no policy can block a
// program under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ProbeProgram.h"
#include "1-platform/Scoped.h"
#include "2-text/DebugSteps.h"
#include "Profile.h"
#include "SpineRun.h"
#include "TestSupport.h"
#include "TracedRun.h"
#include "WindowsAnswers.h"

using namespace testsupport;

namespace {

const wchar_t COMMANDS_SETUP[] = L"commands_setup_a.exe";
const wchar_t COMMANDS_PRODUCT[] = L"Marrowlight Commands A";

class TraceRun : public TracedRun {
protected:
    // The product installer of COMMANDS_SETUP writes these values, with the probe as the
    // program that the tasks start, and the product's keys go again after the test.
    void InstallerWrites(const std::vector<std::pair<std::wstring, std::wstring>>& values) {
        machine_.reset(new ScopedRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"));
        user_.reset(new ScopedRegistryKey(HKEY_CURRENT_USER, L"Software\\Brindlewick"));
        probe_.reset(new ProbeProgram(L"trace-probe"));
        ASSERT_TRUE(probe_->Copied());
        std::wstring file = probe_->Folder() + L"\\values.txt";
        valuesVariable_.reset(new ScopedEnvironment(L"CARRIER_PRODUCT_VALUES", file));
        ASSERT_TRUE(probe_->WriteInstallerValues(file, values));
    }

    void TearDown() override {
        probe_.reset();
        valuesVariable_.reset();
        user_.reset();
        machine_.reset();
        TracedRun::TearDown();
    }

    std::unique_ptr<ScopedRegistryKey> machine_;
    std::unique_ptr<ScopedRegistryKey> user_;
    std::unique_ptr<ProbeProgram> probe_;
    std::unique_ptr<ScopedEnvironment> valuesVariable_;
};

// ---- Failing runs ----

class FailureTest;

struct FailureCase {
    const char* name;
    // Makes the run fail; gives the bootstrapper to run and its arguments.
    std::function<void(FailureTest& test, std::wstring& bootstrapper, std::wstring& arguments)> prepare;
    DWORD exitCode;
    std::wstring line;
};

class FailureTest : public TraceRun, public testing::WithParamInterface<FailureCase> {
public:
    // The test's own scratch folder and temporary-files folder, for the cases to use.
    const std::wstring& Scratch() const { return scratch_; }
    const std::wstring& Tmp() const { return tmp_; }
    void UseTemporaryFolder(const std::wstring& folder) {
        tmpOverride_.reset(new ScopedEnvironment(L"TMP", folder));
        tempOverride_.reset(new ScopedEnvironment(L"TEMP", folder));
    }
    using TraceRun::InstallerWrites;
    std::wstring ProbeFolder() const { return probe_->Folder(); }

protected:
    void TearDown() override {
        tmpOverride_.reset();
        tempOverride_.reset();
        TraceRun::TearDown();
    }

private:
    std::unique_ptr<ScopedEnvironment> tmpOverride_;
    std::unique_ptr<ScopedEnvironment> tempOverride_;
};

TEST_P(FailureTest, TheTraceShowsTheStepAndItsErrorAndEndsWithTheBootstrappersExitCode) {
    std::wstring bootstrapper = BinaryFolder() + L"\\" + SETUP;
    std::wstring arguments = L"/q";
    GetParam().prepare(*this, bootstrapper, arguments);
    if (HasFatalFailure()) return;
    Trace trace = RunTraced(bootstrapper, arguments);
    ASSERT_TRUE(trace.run.started);
    EXPECT_EQ(GetParam().exitCode, trace.run.exitCode);
    EXPECT_TRUE(trace.stamped);
    std::wstring printed;
    for (const std::wstring& line : trace.lines) printed += L"\n  " + line;
    EXPECT_TRUE(trace.Has(GetParam().line))
        << "no line " << testing::PrintToString(GetParam().line) << " among:" << testing::PrintToString(printed);
    // The bootstrapper's lines, then the exit code; nothing else.
    ASSERT_FALSE(trace.lines.empty());
    wchar_t last[64];
    swprintf(last, 64, L"exit code %ld (0x%08lX)", static_cast<long>(GetParam().exitCode), GetParam().exitCode);
    EXPECT_EQ(last, trace.lines.back());
    for (size_t i = 0; i + 1 < trace.lines.size(); ++i) {
        EXPECT_EQ(0u, trace.lines[i].rfind(profile::DEBUG_LINE_PREFIX, 0)) << testing::PrintToString(trace.lines[i]);
    }
    // A run that gives up says why once: an unusable temporary-files folder was followed by
    // a line of a write that was never to be tried.
    if (GetParam().exitCode == 0xFFFFFFFFu) EXPECT_EQ(2u, trace.lines.size()) << testing::PrintToString(printed);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailureTest,
    testing::Values(FailureCase{"DamagedPackage",
                                [](FailureTest& self, std::wstring& bootstrapper, std::wstring&) {
                                    std::string damaged = DamagedBootstrapper(0.5);
                                    ASSERT_FALSE(damaged.empty());
                                    bootstrapper = self.Scratch() + L"\\bw_trace_damaged.exe";
                                    ASSERT_TRUE(WriteBytes(bootstrapper, damaged));
                                },
                                0xFFFFFFFFu, Line(step::PACKAGE_CHECK, ERROR_CRC)},
                    FailureCase{"PackagePathDoesNotFit",
                                [](FailureTest& self, std::wstring&, std::wstring&) {
                                    // The folder's path fits; with the file name it would not.
                                    std::wstring deep = self.Tmp();
                                    while (deep.size() < 230) {
                                        deep += L"\\deeper-folder";
                                        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
                                    }
                                    self.UseTemporaryFolder(deep);
                                },
                                0xFFFFFFFFu, Line(step::PACKAGE_PATH, ERROR_FILENAME_EXCED_RANGE)},
                    FailureCase{"UnusableTemporaryFolder",
                                [](FailureTest& self, std::wstring&, std::wstring&) {
                                    self.UseTemporaryFolder(self.Scratch() + L"\\missing\\");
                                },
                                0xFFFFFFFFu, Line(step::FOLDER, ERROR_FILE_NOT_FOUND)},
                    FailureCase{"MissingPackage",
                                [](FailureTest&, std::wstring& bootstrapper, std::wstring&) {
                                    bootstrapper = BinaryFolder() + L"\\" + NO_PACKAGE;
                                },
                                0xFFFFFFFFu, Line(step::PACKAGE, ERROR_RESOURCE_TYPE_NOT_FOUND)},
                    FailureCase{"FollowUpProgramMissing",
                                [](FailureTest& self, std::wstring& bootstrapper, std::wstring& arguments) {
                                    self.InstallerWrites({{L"program", L"{folder}\\missing.exe"}});
                                    bootstrapper = BinaryFolder() + L"\\" + COMMANDS_SETUP;
                                    arguments = COMMANDS_PRODUCT;
                                },
                                0u, Line(step::PROGRAM_START, ERROR_FILE_NOT_FOUND)},
                    FailureCase{"FollowUpProgramFolderMissing",
                                [](FailureTest& self, std::wstring& bootstrapper, std::wstring& arguments) {
                                    self.InstallerWrites({{L"program", L"{folder}\\missing\\program.exe"}});
                                    bootstrapper = BinaryFolder() + L"\\" + COMMANDS_SETUP;
                                    arguments = COMMANDS_PRODUCT;
                                },
                                0u, Line(step::PROGRAM_START, ERROR_PATH_NOT_FOUND)},
                    // The line carries the shell's error (GetLastError after ShellExecuteExW), as the table
                    // gives it for this system: on Windows ERROR_NO_ASSOCIATION, never hInstApp's
                    // SE_ERR_NOASSOC (31).
                    FailureCase{"FollowUpDocumentThatNoProgramOpens",
                                [](FailureTest& self, std::wstring& bootstrapper, std::wstring& arguments) {
                                    self.InstallerWrites({{L"program", L"{folder}\\notes.bwnoassoc"}});
                                    ASSERT_TRUE(
                                        WriteBytes(self.ProbeFolder() + L"\\notes.bwnoassoc", "nothing opens this"));
                                    bootstrapper = BinaryFolder() + L"\\" + COMMANDS_SETUP;
                                    arguments = COMMANDS_PRODUCT;
                                },
                                0u, Line(step::PROGRAM_START, ThisSystemsAnswer("shell-no-association"))},
                    FailureCase{"ParametersThatWouldBeCut",
                                [](FailureTest& self, std::wstring&, std::wstring& arguments) {
                                    // "<package path>" and the parameters would pass the system's limit.
                                    std::wstring deep = self.Tmp();
                                    while (deep.size() < 190) {
                                        deep += L"\\long-folder";
                                        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
                                    }
                                    self.UseTemporaryFolder(deep);
                                    size_t shortest =
                                        deep.size() + wcslen(profile::FOLDER_PREFIX) + wcslen(L"\\0\\") + wcslen(SETUP);
                                    arguments = L"/q " + std::wstring(32764 - shortest - 3, L'p');
                                },
                                0xFFFFFFFFu, Line(step::COMMAND_LINE, ERROR_FILENAME_EXCED_RANGE)}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Opens the package that the installer recorded as its own, reading and sharing reading only,
// once the installer says it is ready, then lets it end; holds the file until it goes.
class PackageReader {
public:
    PackageReader(const std::wstring& name, const std::wstring& record)
        : ready_(CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str())),
          go_(CreateEventW(nullptr, TRUE, FALSE, (name + L"-go").c_str())),
          record_(record) {
        thread_.Reset(CreateThread(nullptr, 0, Read, this, 0, nullptr));
    }
    ~PackageReader() { WaitForSingleObject(thread_.Get(), INFINITE); }
    bool Held() const { return held_.IsValid(); }
    void Let() { held_.Reset(); }

private:
    static DWORD WINAPI Read(void* self) {
        PackageReader* reader = static_cast<PackageReader*>(self);
        if (WaitForSingleObject(reader->ready_.Get(), 60000) == WAIT_OBJECT_0) {
            std::vector<std::wstring> lines = ReadLines(reader->record_);
            if (lines.size() > 2) {
                reader->held_.Reset(
                    CreateFileW(lines[2].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
            }
        }
        SetEvent(reader->go_.Get());
        return 0;
    }

    KernelHandle ready_;
    KernelHandle go_;
    std::wstring record_;
    KernelHandle thread_;
    FileHandle held_;
};

TEST_F(TraceRun, APackageThatAReaderKeepsIsTold) {
    // A program opens the package while the installer runs, without sharing deletion, and
    // keeps it open past the run: the removal cannot even open it. Before, nothing said so.
    std::wstring name = L"carrier-trace-reader-" + std::to_wstring(GetCurrentProcessId());
    ScopedEnvironment wait(L"CARRIER_FIXTURE_WAIT", name);
    Trace trace;
    {
        PackageReader reader(name, record_);
        trace = RunTraced(BinaryFolder() + L"\\" + SETUP, L"/q");
        EXPECT_TRUE(reader.Held());
        reader.Let();
    }
    ASSERT_TRUE(trace.run.started);
    EXPECT_EQ(0u, trace.run.exitCode);
    EXPECT_TRUE(trace.Has(Line(step::PACKAGE_REMOVE, ERROR_SHARING_VIOLATION))) << testing::PrintToString(trace.lines);
}

// ---- Runs with the trace attached ----

class ExitCodeTest : public TraceRun, public testing::WithParamInterface<DWORD> {};

TEST_P(ExitCodeTest, TheTraceEndsWithTheInstallersExitCodeAndTheInstallerRan) {
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", std::to_wstring(GetParam()));
    Trace trace = RunTraced(BinaryFolder() + L"\\" + SETUP, L"-bwrelay /quiet");
    ASSERT_TRUE(trace.run.started);
    EXPECT_EQ(GetParam(), trace.run.exitCode);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    EXPECT_EQ(L"/quiet", recorded.parameters);
    EXPECT_FALSE(FileExists(recorded.path));
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCodeTest, testing::Values(0u, 3010u, static_cast<DWORD>(-5)));

// ---- Lines longer than the trace reads ----

class LongLineTest : public TraceRun, public testing::WithParamInterface<size_t> {};

TEST_P(LongLineTest, WhatFitsIsPrintedAndTheCutIsSaid) {
    // Before, a line longer than the trace's buffer came out empty.
    const size_t length = GetParam();
    Trace trace = RunTraced(BinaryFolder() + L"\\fixture_sleeper.exe", L"0 " + std::to_wstring(length));
    ASSERT_TRUE(trace.run.started);
    EXPECT_EQ(0u, trace.run.exitCode);
    ASSERT_FALSE(trace.lines.empty());
    const std::wstring& line = trace.lines[0];
    const std::wstring mark = L" [line cut]";
    if (length < 2000) {
        EXPECT_EQ(std::wstring(length, L'x'), line);
        return;
    }
    ASSERT_GT(line.size(), mark.size() + 2000);
    EXPECT_EQ(mark, line.substr(line.size() - mark.size()));
    EXPECT_EQ(std::wstring(line.size() - mark.size(), L'x'), line.substr(0, line.size() - mark.size()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLineTest, testing::Values(100u, 2047u, 3000u, 10000u));

TEST_F(TraceRun, EveryFollowUpTaskDoesWhatItDoesWithoutTheTrace) {
    InstallerWrites({{L"commands", L"\"{probe}\" one|{folder}\\missing.exe|'{probe}' two"},
                     {L"program", L"{probe}"},
                     {L"companion", L"{probe}"},
                     {L"named", L"Shared text"},
                     {L"fixed", L"Studio"}});
    if (HasFatalFailure()) return;
    Trace trace = RunTraced(BinaryFolder() + L"\\" + COMMANDS_SETUP, COMMANDS_PRODUCT);
    ASSERT_TRUE(trace.run.started);
    EXPECT_EQ(0u, trace.run.exitCode);
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two", profile::PROGRAM_TASK.parameters,
                                         profile::COMPANION_TASK.parameters}),
              probe_->StartedParameters());
    wchar_t text[MAX_PATH] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_CURRENT_USER, profile::FIXED_VALUE_TASK.destinationPath,
                           profile::FIXED_VALUE_TASK.destinationName, RRF_RT_REG_SZ, nullptr, text, &size));
    EXPECT_STREQ(L"Studio", text);
    // The one refused item of the list is told; the tasks that read their values are not.
    EXPECT_TRUE(trace.HasStep(step::COMMAND));
    for (const char* step : {step::COMMAND_LIST, step::PROGRAM, step::PROGRAM_START, step::NAMED_VALUE,
                             step::FIXED_VALUE, step::COMPANION, step::COMPANION_START}) {
        EXPECT_FALSE(trace.HasStep(step)) << step;
    }
}

}  // namespace

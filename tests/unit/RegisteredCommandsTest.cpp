// Reading a product value from the real registry, and the three tasks that start what the
// product registered, with the probe as the started program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1-platform/SystemRoutines.h"
#include "4-tasks/RegisteredCommands.h"
#include "ProbeProgram.h"
#include "Profile.h"
#include "RegistryValues.h"
#include "TestSupport.h"
#include "TaskTesting.h"
#include "TextBlockTesting.h"

using namespace testsupport;

namespace {

const wchar_t* const PRODUCT = L"Marrowlight Unit";
const wchar_t* const VALUE_NAME = L"Probe";
const wchar_t* const FORMAT = L"%s%s\\Probe Values";
const profile::ProductValue SOURCE = {FORMAT, VALUE_NAME};

std::string Bytes(const std::wstring& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
}

std::string Terminated(const std::wstring& text) { return Bytes(text + L'\0'); }

// ---- ReadProductValue -------------------------------------------------------------------

struct ReadCase {
    const char* name;
    DWORD type;
    std::string bytes;
    bool read;
    std::wstring text;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& read) { return out << read.name; }

// The value buffer with guards on both sides, all filled with a mark before the read.
struct GuardedBuffer {
    wchar_t before[8];
    wchar_t value[MAX_PATH];
    wchar_t after[8];

    GuardedBuffer() {
        for (wchar_t& ch : before) ch = 0xABCD;
        for (wchar_t& ch : value) ch = 0xABCD;
        for (wchar_t& ch : after) ch = 0xABCD;
    }
    bool GuardsKept() const {
        for (wchar_t ch : before) {
            if (ch != 0xABCD) return false;
        }
        for (wchar_t ch : after) {
            if (ch != 0xABCD) return false;
        }
        return true;
    }
    bool AllZero() const {
        for (wchar_t ch : value) {
            if (ch != 0) return false;
        }
        return true;
    }
};

class ReadProductValueTest : public testing::TestWithParam<ReadCase> {
protected:
    ScopedRegistryKey machine_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"};
};

TEST_P(ReadProductValueTest, YieldsATextThatEndsInsideTheBuffer) {
    const ReadCase& read = GetParam();
    ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, ProductKeyPath(FORMAT, PRODUCT), VALUE_NAME, read.type,
                              read.bytes.data(), static_cast<DWORD>(read.bytes.size())));
    GuardedBuffer buffer;
    EXPECT_EQ(read.read, ReadProductValue(SOURCE, PRODUCT, buffer.value));
    EXPECT_TRUE(buffer.GuardsKept());
    if (read.read) {
        EXPECT_EQ(read.text, std::wstring(buffer.value));
    } else {
        EXPECT_TRUE(buffer.AllZero());
    }
}

INSTANTIATE_TEST_SUITE_P(
    StoredValues, ReadProductValueTest,
    testing::Values(
        ReadCase{"Text", REG_SZ, Terminated(L"C:\\Brindlewick\\tool.exe"), true, L"C:\\Brindlewick\\tool.exe"},
        ReadCase{"ExpandableTextAsStored", REG_EXPAND_SZ, Terminated(L"%TEMP%\\x"), true, L"%TEMP%\\x"},
        ReadCase{"NoBytes", REG_SZ, "", true, L""}, ReadCase{"TerminatorAlone", REG_SZ, Terminated(L""), true, L""},
        ReadCase{"NoTerminator", REG_SZ, Bytes(L"abc"), true, L"abc"},
        ReadCase{"Length259", REG_SZ, Terminated(std::wstring(259, L'x')), true, std::wstring(259, L'x')},
        ReadCase{"Length259NoTerminator", REG_SZ, Bytes(std::wstring(259, L'x')), true, std::wstring(259, L'x')},
        ReadCase{"Length260", REG_SZ, Terminated(std::wstring(260, L'x')), false, L""},
        ReadCase{"Length260NoTerminator", REG_SZ, Bytes(std::wstring(260, L'x')), false, L""},
        ReadCase{"Length261", REG_SZ, Terminated(std::wstring(261, L'x')), false, L""},
        ReadCase{"Length261NoTerminator", REG_SZ, Bytes(std::wstring(261, L'x')), false, L""},
        // A last byte of an odd count is half a character and is not taken.
        ReadCase{"OddByteCount", REG_SZ, Bytes(L"ab") + "c", true, L"ab"},
        ReadCase{"OddByteCountFillingTheBuffer", REG_SZ, Bytes(std::wstring(259, L'x')) + "y", true,
                 std::wstring(259, L'x')},
        // Another type is not refused: its bytes up to the first null.
        ReadCase{"Binary", REG_BINARY, Bytes(std::wstring(L"hi") + L'\0' + L"x"), true, L"hi"},
        ReadCase{"BinaryFillingTheBufferWithAnEarlyNull", REG_BINARY,
                 Bytes(std::wstring(L"ab") + L'\0' + std::wstring(257, L'x')), true, L"ab"},
        ReadCase{"BinaryFillingTheBufferWithoutNull", REG_BINARY, Bytes(std::wstring(260, L'x')), false, L""},
        ReadCase{"BinaryOfAnOddCountFillingTheBuffer", REG_BINARY, Bytes(std::wstring(259, L'x')) + "y", true,
                 std::wstring(259, L'x')},
        ReadCase{"BinaryLongerThanTheBuffer", REG_BINARY, Bytes(std::wstring(261, L'x')), false, L""},
        ReadCase{"Number", REG_DWORD, std::string("\x41\0\0\0", 4), true, L"A"},
        ReadCase{"MultiText", REG_MULTI_SZ, Bytes(std::wstring(L"one") + L'\0' + L"two" + L'\0' + L'\0'), true,
                 L"one"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

class ReadProductValueFailureTest : public testing::Test {
protected:
    ScopedRegistryKey machine_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"};
    GuardedBuffer buffer_;
};

TEST_F(ReadProductValueFailureTest, AMissingKeyIsNotRead) {
    EXPECT_FALSE(ReadProductValue(SOURCE, PRODUCT, buffer_.value));
    EXPECT_TRUE(buffer_.AllZero());
}

TEST_F(ReadProductValueFailureTest, AMissingValueIsNotRead) {
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(FORMAT, PRODUCT), L"Other", L"text"));
    EXPECT_FALSE(ReadProductValue(SOURCE, PRODUCT, buffer_.value));
    EXPECT_TRUE(buffer_.AllZero());
}

// A product text whose key path holds length characters (its parts stay below the
// registry's limit for one key name).
std::wstring ProductOfPathLength(size_t length) {
    size_t rest = length - ProductKeyPath(FORMAT, L"").size() - 402;
    return std::wstring(200, L'p') + L"\\" + std::wstring(200, L'q') + L"\\" + std::wstring(rest, L'r');
}

TEST_F(ReadProductValueFailureTest, AKeyPathThatDoesNotFitIsNotCut) {
    std::wstring product = ProductOfPathLength(512);
    std::wstring path = ProductKeyPath(FORMAT, product);
    ASSERT_EQ(512u, path.size());
    // The key that the path's first 511 characters name exists, with the value.
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, path.substr(0, 511), VALUE_NAME, L"cut"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, path, VALUE_NAME, L"whole"));
    EXPECT_FALSE(ReadProductValue(SOURCE, product.c_str(), buffer_.value));
    EXPECT_TRUE(buffer_.AllZero());
    // A path of 511 characters and its terminator fit.
    std::wstring fitting = ProductOfPathLength(511);
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(FORMAT, fitting), VALUE_NAME, L"fits"));
    EXPECT_TRUE(ReadProductValue(SOURCE, fitting.c_str(), buffer_.value));
    EXPECT_STREQ(L"fits", buffer_.value);
}

TEST_F(ReadProductValueFailureTest, TwoProductTextsReadTwoKeys) {
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(FORMAT, L"Marrowlight One"), VALUE_NAME, L"first"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(FORMAT, L"Marrowlight Two"), VALUE_NAME, L"second"));
    EXPECT_TRUE(ReadProductValue(SOURCE, L"Marrowlight One", buffer_.value));
    EXPECT_STREQ(L"first", buffer_.value);
    EXPECT_TRUE(ReadProductValue(SOURCE, L"Marrowlight Two", buffer_.value));
    EXPECT_STREQ(L"second", buffer_.value);
    EXPECT_FALSE(ReadProductValue(SOURCE, L"Marrowlight Three", buffer_.value));
}

// ---- The three launching tasks ----------------------------------------------------------

enum class Task { CommandList, Program, Companion };

enum class Outcome {
    Done,     // no failure, nothing noted
    NotRead,  // the task's own step, with no error to give
    Refused,  // the shell refused a start: the start's step with its error, returned by a task
              // that starts one path, noted by the list (which goes on)
};

struct TaskCase {
    const char* name;
    Task task;
    bool write;                // false: the product's key is not made at all
    const wchar_t* valueName;  // null: the task's own value name
    DWORD type;
    std::wstring stored;  // {probe} and {folder} stand for the probe's path and its folder
    Outcome outcome;
    std::vector<std::wstring> started;  // parameters of each start, in order
};

std::ostream& operator<<(std::ostream& out, const TaskCase& task) { return out << task.name; }
std::string CaseName(const testing::TestParamInfo<TaskCase>& info) { return info.param.name; }

const profile::StartTask& Description(Task task) {
    switch (task) {
        case Task::CommandList: return profile::COMMAND_LIST_TASK;
        case Task::Program: return profile::PROGRAM_TASK;
        default: return profile::COMPANION_TASK;
    }
}

FollowUpTask TaskOf(Task task) {
    switch (task) {
        case Task::CommandList: return RunRegisteredCommandList;
        case Task::Program: return LaunchRegisteredProgram;
        default: return LaunchCompanionIfPresent;
    }
}

// The step that each task's failure to read its value names, and the one of a refused start.
const char* NotReadStep(Task task) {
    switch (task) {
        case Task::CommandList: return step::COMMAND_LIST;
        case Task::Program: return step::PROGRAM;
        default: return step::COMPANION;
    }
}

const char* RefusedStep(Task task) {
    switch (task) {
        case Task::CommandList: return step::COMMAND;
        case Task::Program: return step::PROGRAM_START;
        default: return step::COMPANION_START;
    }
}

std::wstring StepText(const char* step) { return step ? WideStep(step) : L"(no failure)"; }

class LaunchTaskTest : public testing::TestWithParam<TaskCase> {
protected:
    void SetUp() override { ASSERT_TRUE(probe_.Copied()); }

    ScopedRegistryKey machine_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"};
    ProbeProgram probe_{L"registered-commands"};
};

TEST_P(LaunchTaskTest, StartsWhatTheProductRegistered) {
    const TaskCase& task = GetParam();
    if (task.write) {
        std::wstring stored = probe_.Expanded(task.stored);
        const profile::ProductValue& source = Description(task.task).source;
        ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, ProductKeyPath(source.keyFormat, PRODUCT),
                                  task.valueName ? task.valueName : source.valueName, task.type, stored.data(),
                                  static_cast<DWORD>(stored.size() * sizeof(wchar_t))));
    }
    StepFailure failure = TaskOf(task.task)(TaskFor(PRODUCT));
    std::vector<StepFailure> noted = NotedFailures();
    // A command of the list that the shell refused is noted, and the list goes on; the start of
    // one path is the task's own.
    bool listRefused = task.outcome == Outcome::Refused && task.task == Task::CommandList;
    EXPECT_EQ(listRefused ? 1u : 0u, noted.size());
    if (listRefused) EXPECT_FALSE(failure.Failed());
    StepFailure told = listRefused && !noted.empty() ? noted[0] : failure;
    const char* step = task.outcome == Outcome::NotRead   ? NotReadStep(task.task)
                       : task.outcome == Outcome::Refused ? RefusedStep(task.task)
                                                          : nullptr;
    EXPECT_EQ(StepText(step), StepText(told.step));
    EXPECT_EQ(task.outcome == Outcome::Refused, told.error != 0);
    EXPECT_EQ(task.started, probe_.StartedParameters());
}

// Stored texts, terminator included. A padded one holds 300 blanks more: cut to the buffer,
// it would still name the probe. A binary one holds another text after its first null.
std::wstring Text(const std::wstring& text) { return text + L'\0'; }
std::wstring Padded(const std::wstring& text) { return text + std::wstring(300, L' ') + L'\0'; }
std::wstring Binary(const std::wstring& text) { return text + L'\0' + L"{probe} tail" + L'\0'; }

const std::wstring QUOTED = L"\"{probe}\"";

INSTANTIATE_TEST_SUITE_P(
    CommandList, LaunchTaskTest,
    testing::Values(
        TaskCase{"KeyMissing", Task::CommandList, false, nullptr, REG_SZ, L"", Outcome::NotRead, {}},
        TaskCase{
            "ValueMissing", Task::CommandList, true, L"Other", REG_SZ, Text(QUOTED + L" one"), Outcome::NotRead, {}},
        TaskCase{"ValueTooLong",
                 Task::CommandList,
                 true,
                 nullptr,
                 REG_SZ,
                 Padded(QUOTED + L" one|" + QUOTED + L" two"),
                 Outcome::NotRead,
                 {}},
        TaskCase{"ValueOfAnotherType",
                 Task::CommandList,
                 true,
                 nullptr,
                 REG_BINARY,
                 Binary(QUOTED + L" one"),
                 Outcome::Done,
                 {L"one"}},
        TaskCase{"EmptyText", Task::CommandList, true, nullptr, REG_SZ, Text(L""), Outcome::Done, {}},
        TaskCase{"DelimitersOnly", Task::CommandList, true, nullptr, REG_SZ, Text(L"|||"), Outcome::Done, {}},
        TaskCase{"OneItem", Task::CommandList, true, nullptr, REG_SZ, Text(QUOTED + L" one"), Outcome::Done, {L"one"}},
        TaskCase{"ThreeItemsLeftToRight",
                 Task::CommandList,
                 true,
                 nullptr,
                 REG_SZ,
                 Text(QUOTED + L" one|" + QUOTED + L" two|" + QUOTED + L" three"),
                 Outcome::Done,
                 {L"one", L"two", L"three"}},
        TaskCase{"DelimitersAtTheEndsAndDoubled",
                 Task::CommandList,
                 true,
                 nullptr,
                 REG_SZ,
                 Text(L"||" + QUOTED + L" one||" + QUOTED + L" two|"),
                 Outcome::Done,
                 {L"one", L"two"}},
        TaskCase{"ARefusedLaunchDoesNotStopTheRest",
                 Task::CommandList,
                 true,
                 nullptr,
                 REG_SZ,
                 Text(L"\"{folder}\\missing.exe\" x|" + QUOTED + L" after"),
                 Outcome::Refused,
                 {L"after"}},
        TaskCase{"AnUnsplitItemGetsTheDefaultParameters",
                 Task::CommandList,
                 true,
                 nullptr,
                 REG_SZ,
                 Text(L"{probe}"),
                 Outcome::Done,
                 {profile::COMMAND_DEFAULT_PARAMETERS}}),
    CaseName);

// The two tasks that start one path differ only in their parameters and in the existence
// test of the second.
std::vector<TaskCase> PathCases(Task task, const wchar_t* parameters) {
    const std::vector<std::wstring> started{parameters};
    const std::vector<std::wstring> none;
    bool testsExistence = task == Task::Companion;
    // The shell is handed an empty path, or one of no file, only where no existence test comes first.
    Outcome refused = testsExistence ? Outcome::Done : Outcome::Refused;
    return {
        {"KeyMissing", task, false, nullptr, REG_SZ, L"", Outcome::NotRead, none},
        {"ValueMissing", task, true, L"Other", REG_SZ, Text(L"{probe}"), Outcome::NotRead, none},
        {"ValueTooLong", task, true, nullptr, REG_SZ, Padded(L"{probe}"), Outcome::NotRead, none},
        {"ValueOfAnotherType", task, true, nullptr, REG_BINARY, Binary(L"{probe}"), Outcome::Done, started},
        {"EmptyText", task, true, nullptr, REG_SZ, Text(L""), refused, none},
        {"Path", task, true, nullptr, REG_SZ, Text(L"{probe}"), Outcome::Done, started},
        {"PathOfNoFile", task, true, nullptr, REG_SZ, Text(L"{folder}\\missing.exe"), refused, none},
        // No file bears this name, but the shell completes it to the probe's.
        {"ANameOnlyTheShellCompletes", task, true, nullptr, REG_SZ, Text(L"{folder}\\the probe"), Outcome::Done,
         testsExistence ? none : started},
    };
}

INSTANTIATE_TEST_SUITE_P(Program, LaunchTaskTest,
                         testing::ValuesIn(PathCases(Task::Program, profile::PROGRAM_TASK.parameters)), CaseName);
INSTANTIATE_TEST_SUITE_P(Companion, LaunchTaskTest,
                         testing::ValuesIn(PathCases(Task::Companion, profile::COMPANION_TASK.parameters)), CaseName);

// ---- A list item that cannot be copied ------------------------------------------------

// What the shell is asked to start, watched: the routine table's ShellExecuteExW is a
// stand-in that notes each file asked for and hands the call on to the shell.
class WatchedShell {
public:
    WatchedShell() {
        files_.clear();
        masks_.clear();
        real_ = sys::ShellExecuteExW;
        sys::ShellExecuteExW = Start;
    }
    ~WatchedShell() { sys::ShellExecuteExW = real_; }
    WatchedShell(const WatchedShell&) = delete;
    WatchedShell& operator=(const WatchedShell&) = delete;

    static const std::vector<std::wstring>& Files() { return files_; }
    static const std::vector<ULONG>& Masks() { return masks_; }

private:
    static BOOL WINAPI Start(SHELLEXECUTEINFOW* launch) {
        files_.push_back(launch->lpFile ? launch->lpFile : L"(null)");
        masks_.push_back(launch->fMask);
        return real_(launch);
    }

    static inline std::vector<std::wstring> files_;
    static inline std::vector<ULONG> masks_;
    static inline decltype(&::ShellExecuteExW) real_ = nullptr;
};

class CommandListOutOfMemoryTest : public FailingAllocatorTest {
protected:
    void SetUp() override {
        FailingAllocatorTest::SetUp();
        ASSERT_TRUE(probe_.Copied());
    }

    ScopedRegistryKey machine_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"};
    ProbeProgram probe_{L"command-list-memory"};
};

// The copy of the first item is the first text the task makes: it fails, the rest do not.
TEST_F(CommandListOutOfMemoryTest, AnItemThatCannotBeCopiedStartsNothing) {
    std::wstring list = probe_.Expanded(L"\"{probe}\" one|\"{probe}\" two");
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::COMMAND_LIST_TASK.source.keyFormat, PRODUCT),
                          profile::COMMAND_LIST_TASK.source.valueName, list));
    WatchedShell shell;
    FailNextAllocation();
    EXPECT_FALSE(RunRegisteredCommandList(TaskFor(PRODUCT)).Failed());
    EXPECT_GT(Allocations(), 1);
    // Only the second item goes to the shell; the first is never handed on as an empty file.
    EXPECT_EQ(std::vector<std::wstring>{probe_.Expanded(L"{probe}")}, WatchedShell::Files());
    EXPECT_EQ(std::vector<std::wstring>{L"two"}, probe_.StartedParameters());
}

// ---- Nothing shown ---------------------------------------------------------------------

// Every start of the tasks asks the shell to show nothing of its own: under Wine a missing
// file shows no box through ShellExecuteW anyway, so what each start asks for is checked here.
TEST(TaskStartsTest, EveryStartAsksTheShellToShowNothing) {
    ScopedRegistryKey machine(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick");
    std::wstring folder = MakeScratchFolder(L"task-starts");
    std::wstring missing = folder + L"\\missing.exe";
    std::wstring present = folder + L"\\notes.bwnotype";
    ASSERT_TRUE(WriteBytes(present, "no program opens this"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::COMMAND_LIST_TASK.source.keyFormat, PRODUCT),
                          profile::COMMAND_LIST_TASK.source.valueName, L"\"" + missing + L"\" one|" + present));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::PROGRAM_TASK.source.keyFormat, PRODUCT),
                          profile::PROGRAM_TASK.source.valueName, missing));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::COMPANION_TASK.source.keyFormat, PRODUCT),
                          profile::COMPANION_TASK.source.valueName, present));
    WatchedShell shell;
    RunRegisteredCommandList(TaskFor(PRODUCT));
    LaunchRegisteredProgram(TaskFor(PRODUCT));
    LaunchCompanionIfPresent(TaskFor(PRODUCT));
    EXPECT_EQ((std::vector<std::wstring>{missing, present, missing, present}), WatchedShell::Files());
    for (ULONG mask : WatchedShell::Masks())
        EXPECT_EQ(static_cast<ULONG>(SEE_MASK_FLAG_NO_UI), mask & SEE_MASK_FLAG_NO_UI);
    DeleteTree(folder);
}

}  // namespace

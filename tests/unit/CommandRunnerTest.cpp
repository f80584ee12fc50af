// The command runner: how a command line is split, and what the real shell then starts.
#include <gtest/gtest.h>

#include "2-text/TextHeap.h"
#include "4-tasks/CommandRunner.h"
#include "ProbeProgram.h"
#include "Profile.h"
#include "TaskTesting.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

const wchar_t* const DEFAULT = profile::COMMAND_DEFAULT_PARAMETERS;

struct SplitCase {
    const wchar_t* line;
    const wchar_t* program;
    const wchar_t* parameters;
};

void PrintTo(const SplitCase& split, std::ostream* out) {
    std::wstring line = split.line;
    *out << "line [" << std::string(line.begin(), line.end()) << "]";
}

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheProgramAndItsParameters) {
    RefString program(L"old program");
    RefString parameters(L"old parameters");
    ASSERT_TRUE(SplitCommandLine(RefString(GetParam().line), program, parameters));
    EXPECT_STREQ(GetParam().program, program.Text());
    EXPECT_STREQ(GetParam().parameters, parameters.Text());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    testing::Values(
        // A quoted path with blanks, one blank, a switch.
        SplitCase{L"\"C:\\Program Files\\Brindlewick\\tool.exe\" /quiet", L"C:\\Program Files\\Brindlewick\\tool.exe",
                  L"/quiet"},
        SplitCase{L"'C:\\Program Files\\Brindlewick\\tool.exe' /quiet", L"C:\\Program Files\\Brindlewick\\tool.exe",
                  L"/quiet"},
        // Only the opening character closes: the other quote character stays in the program.
        SplitCase{L"'C:\\a \"b\" c\\tool.exe' /x", L"C:\\a \"b\" c\\tool.exe", L"/x"},
        SplitCase{L"\"C:\\it's here\\tool.exe\" /x", L"C:\\it's here\\tool.exe", L"/x"},
        SplitCase{L"'C:\\tool.exe\" /quiet", L"'C:\\tool.exe\" /quiet", DEFAULT},
        SplitCase{L"\"C:\\tool.exe' /quiet", L"\"C:\\tool.exe' /quiet", DEFAULT},
        // Unmatched, alone, or two in a row.
        SplitCase{L"\"C:\\Program Files\\tool.exe /quiet", L"\"C:\\Program Files\\tool.exe /quiet", DEFAULT},
        SplitCase{L"\"", L"\"", DEFAULT}, SplitCase{L"'", L"'", DEFAULT}, SplitCase{L"\"\"", L"", L""},
        SplitCase{L"''", L"", L""}, SplitCase{L"\"\" /x", L"", L"/x"},
        // A closing quote at the end, or with one character after it: empty, not the default.
        SplitCase{L"\"C:\\tool.exe\"", L"C:\\tool.exe", L""}, SplitCase{L"\"C:\\tool.exe\" ", L"C:\\tool.exe", L""},
        SplitCase{L"\"C:\\tool.exe\"x", L"C:\\tool.exe", L""},
        // The one character after the closing quote is dropped, whatever it is.
        SplitCase{L"\"C:\\tool.exe\"/quiet", L"C:\\tool.exe", L"quiet"},
        SplitCase{L"\"C:\\tool.exe\"   /quiet", L"C:\\tool.exe", L"  /quiet"},
        SplitCase{L"\"C:\\tool.exe\" /quiet  ", L"C:\\tool.exe", L"/quiet  "},
        // Never split at a blank.
        SplitCase{L" \"C:\\tool.exe\" /quiet", L" \"C:\\tool.exe\" /quiet", DEFAULT},
        SplitCase{L"C:\\Program Files\\tool.exe /quiet", L"C:\\Program Files\\tool.exe /quiet", DEFAULT},
        SplitCase{L"", L"", DEFAULT}));

class RunCommandTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(probe_.Copied()); }

    // Whether the shell accepted the start; a refusal is noted, as the command's, with the
    // shell's error, and nothing else is.
    bool Run(const std::wstring& line) {
        bool started = RunCommand(RefString(probe_.Expanded(line).c_str()), TaskFor(nullptr).note);
        EXPECT_EQ(started ? 0u : 1u, NotedFailures().size());
        for (const StepFailure& noted : NotedFailures()) {
            EXPECT_STREQ(step::COMMAND, noted.step);
            EXPECT_NE(0u, noted.error);
        }
        return started;
    }

    ProbeProgram probe_{L"command-runner"};
};

TEST_F(RunCommandTest, StartsTheQuotedProgramWithItsParametersAndDoesNotWait) {
    EXPECT_TRUE(Run(L"\"{probe}\"  two  words "));
    // The probe stays alive until the test ends it: the runner came back while it runs.
    EXPECT_EQ(1u, probe_.Running().size());
    EXPECT_EQ(std::vector<std::wstring>{L" two  words "}, probe_.StartedParameters());
}

TEST_F(RunCommandTest, AnUnsplitLineGoesToTheShellWholeWithTheDefaultParameters) {
    // The unquoted path holds a blank; the shell finds the program all the same.
    EXPECT_TRUE(Run(L"{probe}"));
    EXPECT_EQ(std::vector<std::wstring>{DEFAULT}, probe_.StartedParameters());
}

TEST_F(RunCommandTest, AClosingQuoteAtTheEndPassesNoParameters) {
    EXPECT_TRUE(Run(L"'{probe}'"));
    EXPECT_EQ(std::vector<std::wstring>{L""}, probe_.StartedParameters());
}

class RefusedCommandTest : public RunCommandTest, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(RefusedCommandTest, YieldsFalseAndStartsNothing) {
    EXPECT_FALSE(Run(GetParam()));
    EXPECT_TRUE(probe_.Running().empty());
    EXPECT_TRUE(probe_.Starts().empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedCommandTest,
                         testing::Values(L"\"{folder}\\missing.exe\" /x", L"'{folder}\\missing.exe'",
                                         L"{folder}\\missing.exe", L"\"\"", L"\""));

// While it lives, the text block allocations after the first `granted` fail.
class ScopedOutOfMemory {
public:
    explicit ScopedOutOfMemory(int granted) {
        granted_ = granted;
        previous_ = SetTextBlockAllocator(Allocate);
    }
    ~ScopedOutOfMemory() { SetTextBlockAllocator(previous_); }
    ScopedOutOfMemory(const ScopedOutOfMemory&) = delete;
    ScopedOutOfMemory& operator=(const ScopedOutOfMemory&) = delete;

private:
    static void* Allocate(size_t bytes) { return granted_-- > 0 ? previous_(bytes) : nullptr; }

    static int granted_;
    static TextBlockAllocator previous_;
};
int ScopedOutOfMemory::granted_ = 0;
TextBlockAllocator ScopedOutOfMemory::previous_ = nullptr;

struct MemoryCase {
    const wchar_t* line;
    int granted;  // allocations that succeed before the rest fail
};

std::ostream& operator<<(std::ostream& out, const MemoryCase& memory) { return out << memory.granted << " granted"; }

class RunCommandOutOfMemoryTest : public RunCommandTest, public testing::WithParamInterface<MemoryCase> {};

// A program or parameters text cut short for want of memory would start something else.
TEST_P(RunCommandOutOfMemoryTest, StartsNothingWithATextCutShort) {
    RefString line(probe_.Expanded(GetParam().line).c_str());
    ScopedOutOfMemory outOfMemory(GetParam().granted);
    EXPECT_FALSE(RunCommand(line, TaskFor(nullptr).note));
    // Nothing was handed to the shell, so there is no refusal to tell.
    EXPECT_TRUE(NotedFailures().empty());
    EXPECT_TRUE(probe_.Running().empty());
}

// The split allocates the default parameters, then the program and the parameters of a
// quoted line (these only when they are longer than the default's block): here the default
// parameters, and the parameters of a quoted line, fail.
INSTANTIATE_TEST_SUITE_P(Allocations, RunCommandOutOfMemoryTest,
                         testing::Values(MemoryCase{L"{probe}", 0},
                                         MemoryCase{L"\"{probe}\" /x /longer-than-the-default", 2}));

}  // namespace

// RefString::Format and its buffer operations: the estimating pass as a table, the formats
// whose results outgrow the estimate, and the floating-point conversion's debugger break.
#include <gtest/gtest.h>

#include <string>

#include "2-text/RefString.h"
#include "2-text/TextHeap.h"
#include "Profile.h"
#include "TextBlockTesting.h"

namespace {

int Estimate(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int estimate = EstimateFormatLength(format, arguments);
    va_end(arguments);
    return estimate;
}

struct EstimateCase {
    const char* name;
    int (*estimate)();
    int expected;
};

class EstimateTest : public testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateTest, EstimatesTheLongestResult) { EXPECT_EQ(GetParam().expected, GetParam().estimate()); }

const wchar_t* const NO_WIDE_TEXT = nullptr;
const char* const NO_NARROW_TEXT = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Formats, EstimateTest,
    testing::Values(
        EstimateCase{"NoConversion", [] { return Estimate(L"Software\\Brindlewick"); }, 20},
        EstimateCase{"Empty", [] { return Estimate(L""); }, 0},
        EstimateCase{"DoubledPercentCountsOne", [] { return Estimate(L"100%%"); }, 4},
        EstimateCase{"WideText", [] { return Estimate(L"%s", L"Marrowlight"); }, 11},
        EstimateCase{"NullWideText", [] { return Estimate(L"%s", NO_WIDE_TEXT); }, 6},
        EstimateCase{"EmptyTextCountsOne", [] { return Estimate(L"[%s]", L""); }, 3},
        EstimateCase{"WideMarkedTexts", [] { return Estimate(L"%ls%lS", L"ab", L"cde"); }, 5},
        EstimateCase{"NarrowTexts", [] { return Estimate(L"%S%hs%hS", "ab", "cde", "f"); }, 6},
        EstimateCase{"NullNarrowText", [] { return Estimate(L"%S", NO_NARROW_TEXT); }, 6},
        EstimateCase{"TextWiderThanItself", [] { return Estimate(L"%8s", L"abc"); }, 8},
        EstimateCase{"PrecisionCutsText", [] { return Estimate(L"%.3s", L"abcdef"); }, 3},
        // The result is five characters wide: the estimate falls short here.
        EstimateCase{"WidthAbovePrecision", [] { return Estimate(L"%5.2s", L"abc"); }, 2},
        EstimateCase{"Character", [] { return Estimate(L"%c%lc%hc", L'a', L'b', 'c'); }, 6},
        EstimateCase{"Integer", [] { return Estimate(L"%d", 7); }, 32},
        EstimateCase{"IntegerWidthBelow32", [] { return Estimate(L"%10u", 7u); }, 32},
        EstimateCase{"IntegerWidthAndPrecision", [] { return Estimate(L"%20.20d", 7); }, 40},
        EstimateCase{"IntegerKinds", [] { return Estimate(L"%i%x%X%o%p", 1, 2, 3, 4, nullptr); }, 160},
        EstimateCase{"HashAddsTwo", [] { return Estimate(L"%#x", 255); }, 34},
        EstimateCase{"FlagsAreSkipped", [] { return Estimate(L"%-+ 040d", -5); }, 40},
        // The width comes off the list first; the text after it is the converted argument.
        EstimateCase{"StarWidthBeforeTheArgument", [] { return Estimate(L"%*s|%s", 9, L"ab", L"cdef"); }, 14},
        EstimateCase{"StarPrecision", [] { return Estimate(L"%.*s|%s", 2, L"abcdef", L"gh"); }, 5},
        // 64-bit integers take two argument slots; the text behind is read from the right one.
        EstimateCase{"Int64", [] { return Estimate(L"%I64u|%s", 1ull << 40, L"abc"); }, 36},
        EstimateCase{"Int64MarkedCharacterTakesNothing", [] { return Estimate(L"%I64c%s", L"abcd"); }, 4},
        EstimateCase{"CountTakesAPointer",
                     [] {
                         int n = 0;
                         return Estimate(L"%n%s", &n, L"xyz");
                     },
                     3},
        EstimateCase{"UnknownConversionCountsNothing", [] { return Estimate(L"a%kb"); }, 2},
        EstimateCase{"LoneTrailingPercentCountsNothing", [] { return Estimate(L"abc%"); }, 3},
        EstimateCase{"KeyPath", [] { return Estimate(L"%s\\%s", L"S-1-5-21-0-0-0-1000", L"Software"); }, 28}),
    [](const testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

// ---- Format --------------------------------------------------------------------------

class FormatTest : public FailingAllocatorTest {
protected:
    void TearDown() override {
        FailingAllocatorTest::TearDown();
        // A write past a block shows as a damaged heap.
        EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
    }
    // True when the text fits its block, terminator included.
    static void ExpectWithinBlock(const RefString& s) {
        EXPECT_LE(HeaderOf(s).length, HeaderOf(s).capacity);
        EXPECT_EQ(HeaderOf(s).length, lstrlenW(s.Text()));
    }
};

TEST_F(FormatTest, ReplacesTheTextByTheResult) {
    RefString s(L"old text");
    EXPECT_TRUE(s.Format(L"%s\\%s-%u", L"Software", L"Brindlewick", 42u));
    EXPECT_STREQ(L"Software\\Brindlewick-42", s.Text());
    ExpectWithinBlock(s);
}

TEST_F(FormatTest, SizesTheBlockByTheEstimate) {
    RefString s;
    EXPECT_TRUE(s.Format(L"%d", 5));
    EXPECT_STREQ(L"5", s.Text());
    EXPECT_EQ(1, s.Length());
    EXPECT_EQ(32, HeaderOf(s).capacity);
}

TEST_F(FormatTest, OnASharedStringLeavesTheOtherHolderAlone) {
    RefString a(L"Marrowlight");
    RefString b(a);
    EXPECT_TRUE(b.Format(L"%s %s", L"Brindlewick", a.Text()));
    EXPECT_STREQ(L"Marrowlight", a.Text());
    EXPECT_STREQ(L"Brindlewick Marrowlight", b.Text());
    EXPECT_EQ(1, HeaderOf(a).refCount);
    EXPECT_EQ(1, HeaderOf(b).refCount);
}

TEST_F(FormatTest, MayTakeItsOwnTextAsAnArgument) {
    RefString s(L"abc");
    EXPECT_TRUE(s.Format(L"%s/%s", s.Text(), s.Text()));
    EXPECT_STREQ(L"abc/abc", s.Text());
}

// Formats whose results are longer than their estimates: a block sized by the estimate alone
// would be written past.
struct OutgrowCase {
    const char* name;
    std::wstring format;
    std::wstring argument;
    std::wstring expected;
};

class FormatOutgrowTest : public FormatTest, public testing::WithParamInterface<OutgrowCase> {};

TEST_P(FormatOutgrowTest, NeverWritesPastTheBlock) {
    const OutgrowCase& c = GetParam();
    RefString s;
    EXPECT_TRUE(s.Format(c.format.c_str(), c.argument.c_str(), c.argument.c_str(), c.argument.c_str()));
    EXPECT_EQ(c.expected, std::wstring(s.Text()));
    ExpectWithinBlock(s);
}

std::wstring Repeat(const std::wstring& text, int times) {
    std::wstring result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatOutgrowTest,
                         testing::Values(OutgrowCase{"WidthAbovePrecision", L"%5.2s", L"abc", L"   ab"},
                                         OutgrowCase{"LeftAlignedWidthAbovePrecision", L"%-9.1s|", L"abc",
                                                     L"a        |"},
                                         OutgrowCase{"ThreeOfThem", L"%8.1s%8.1s%8.1s", L"xyz", Repeat(L"       x", 3)},
                                         // 1022 characters, the longest result the platform formatter gives whole, from
                                         // an estimate of 3.
                                         OutgrowCase{"UpToTheFormatterLimit", L"%1020.1s%1.1s%1.1s", L"q",
                                                     std::wstring(1019, L' ') + L"qqq"}),
                         [](const testing::TestParamInfo<OutgrowCase>& info) { return std::string(info.param.name); });

TEST_F(FormatTest, ManyConversionsOutgrowingTheirEstimates) {
    // Seventy conversions of width 9 estimated at one character each.
    std::wstring format = Repeat(L"%9.1s", 70);
    const wchar_t* t = L"m";
    RefString s;
    EXPECT_TRUE(s.Format(format.c_str(), t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t,
                         t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t,
                         t, t, t, t, t, t, t, t, t, t, t, t));
    EXPECT_EQ(Repeat(L"        m", 70), std::wstring(s.Text()));
    ExpectWithinBlock(s);
}

TEST_F(FormatTest, AResultBeyondWhatTheFormatterWritesWholeFailsAndKeepsTheText) {
    RefString s(L"kept");
    // 1023 characters or more come back cut: the text would name something else.
    EXPECT_FALSE(s.Format(L"%1023.1s", L"x"));
    EXPECT_STREQ(L"kept", s.Text());
    EXPECT_FALSE(s.Format(L"%1100.1s", L"x"));
    EXPECT_FALSE(s.Format(L"%2000s", L"x"));
    EXPECT_STREQ(L"kept", s.Text());
    EXPECT_TRUE(s.Format(L"%1022s", L"x"));
    EXPECT_EQ(1022, s.Length());
}

TEST_F(FormatTest, WithoutMemoryFailsAndKeepsTheText) {
    RefString a(L"shared");
    RefString b(a);
    FailNextAllocation(true);
    EXPECT_FALSE(b.Format(L"%s!", L"new"));
    EXPECT_STREQ(L"shared", b.Text());
    EXPECT_EQ(a.Text(), b.Text());
}

TEST_F(FormatTest, ReusesAPrivateBlockThatIsLargeEnough) {
    RefString s;
    ASSERT_TRUE(s.Format(L"%d", 123));
    const wchar_t* block = s.Text();
    int before = Allocations();
    EXPECT_TRUE(s.Format(L"%s", L"Brindlewick"));
    EXPECT_EQ(block, s.Text());
    EXPECT_EQ(before, Allocations());
    EXPECT_STREQ(L"Brindlewick", s.Text());
}

// ---- GetBuffer and ReleaseBuffer -------------------------------------------------------

TEST_F(FormatTest, GetBufferOnASharedStringTakesAPrivateBlockKeepingTheText) {
    RefString a(L"abcdef");
    RefString b(a);
    wchar_t* buffer = b.GetBuffer(10);
    ASSERT_NE(nullptr, buffer);
    EXPECT_NE(a.Text(), buffer);
    EXPECT_STREQ(L"abcdef", buffer);
    EXPECT_EQ(6, b.Length());
    EXPECT_EQ(10, HeaderOf(b).capacity);
    lstrcpyW(buffer, L"0123456789");
    b.ReleaseBuffer(-1);
    EXPECT_STREQ(L"0123456789", b.Text());
    EXPECT_STREQ(L"abcdef", a.Text());
}

TEST_F(FormatTest, GetBufferOfLessThanTheTextKeepsTheWholeText) {
    RefString a(L"abcdef");
    RefString b(a);
    ASSERT_NE(nullptr, b.GetBuffer(2));
    EXPECT_EQ(6, HeaderOf(b).capacity);
    EXPECT_STREQ(L"abcdef", b.Text());
}

TEST_F(FormatTest, GetBufferWithoutMemoryAnswersNullAndKeepsTheText) {
    RefString s(L"abc");
    FailNextAllocation(true);
    EXPECT_EQ(nullptr, s.GetBuffer(100));
    EXPECT_STREQ(L"abc", s.Text());
    EXPECT_EQ(3, s.Length());
}

TEST_F(FormatTest, ReleaseBufferFixesTheLengthWithinTheBlock) {
    RefString s;
    wchar_t* buffer = s.GetBuffer(8);
    ASSERT_NE(nullptr, buffer);
    lstrcpyW(buffer, L"abcdef");
    s.ReleaseBuffer(3);
    EXPECT_STREQ(L"abc", s.Text());
    EXPECT_EQ(3, s.Length());
    // A length beyond the block stops at its end.
    s.ReleaseBuffer(50);
    EXPECT_EQ(8, s.Length());
    // A writer that left no terminator: the text ends at the block's end.
    buffer = s.GetBuffer(8);
    for (int i = 0; i <= 8; ++i) buffer[i] = L'z';
    s.ReleaseBuffer(-1);
    EXPECT_EQ(8, s.Length());
    EXPECT_STREQ(L"zzzzzzzz", s.Text());
}

TEST_F(FormatTest, ReleaseBufferOnASharedStringLeavesTheOtherHolderAlone) {
    RefString a(L"abcdef");
    RefString b(a);
    b.ReleaseBuffer(2);
    EXPECT_STREQ(L"abcdef", a.Text());
    EXPECT_STREQ(L"ab", b.Text());
}

// ---- The floating-point conversion -----------------------------------------------------

// Catches the debugger break in place of a debugger, and reads what reaches the debugger
// output, so that the test program goes on. The exception codes are the platform's.
class DebuggerStandIn {
public:
    DebuggerStandIn() : handler_(AddVectoredExceptionHandler(1, Watch)) {
        breaks = 0;
        output.clear();
    }
    ~DebuggerStandIn() { RemoveVectoredExceptionHandler(handler_); }

    static int breaks;
    static std::wstring output;

private:
    static constexpr DWORD PRINT_NARROW = 0x40010006;  // DBG_PRINTEXCEPTION_C
    static constexpr DWORD PRINT_WIDE = 0x4001000A;    // DBG_PRINTEXCEPTION_WIDE_C

    static LONG CALLBACK Watch(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD& record = *info->ExceptionRecord;
        if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
            ++breaks;
            // Step over the breakpoint instruction where the context still points at it.
            BYTE* at = reinterpret_cast<BYTE*>(info->ContextRecord->Eip);
            if (*at == 0xCC) ++info->ContextRecord->Eip;
            return EXCEPTION_CONTINUE_EXECUTION;
        }
        if (record.ExceptionCode == PRINT_WIDE && record.NumberParameters >= 2 && output.empty()) {
            output = reinterpret_cast<const wchar_t*>(record.ExceptionInformation[1]);
        } else if (record.ExceptionCode == PRINT_NARROW && record.NumberParameters >= 2 && output.empty()) {
            const char* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
            while (*text) output += static_cast<wchar_t>(*text++);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    PVOID handler_;
};
int DebuggerStandIn::breaks = 0;
std::wstring DebuggerStandIn::output;

TEST_F(FormatTest, AFloatingPointConversionWritesItsDiagnosticAndBreaks) {
    DebuggerStandIn debugger;
    RefString s;
    EXPECT_TRUE(s.Format(L"%f", 1.5));
    EXPECT_EQ(1, DebuggerStandIn::breaks);
    EXPECT_EQ(std::wstring(profile::FLOAT_FORMAT_DIAGNOSTIC), DebuggerStandIn::output);
    ExpectWithinBlock(s);
}

TEST_F(FormatTest, EveryFloatingPointConversionBreaksAndTakesNoArgument) {
    DebuggerStandIn debugger;
    // Nothing is taken for the conversions, so the text is read from the first argument.
    EXPECT_EQ(1 + 4, Estimate(L"%e%E%f%g%G|%s", L"abcd"));
    EXPECT_EQ(5, DebuggerStandIn::breaks);
}

}  // namespace

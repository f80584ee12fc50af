// RefString against its promises: sharing, copy-on-write, clamping, and every operation
// that runs out of memory, made to happen for real through the text-block allocator.
#include <gtest/gtest.h>

#include "2-text/RefString.h"
#include "2-text/TextHeap.h"
#include "TextBlockTesting.h"

namespace {

class RefStringTest : public FailingAllocatorTest {};

TEST_F(RefStringTest, EmptyValuesShareOneStaticBlockWhoseCountNeverMoves) {
    RefString empty;
    const RefStringHeader& shared = HeaderOf(empty);
    EXPECT_EQ(0, shared.refCount);
    {
        RefString copy(empty);
        RefString fromNull(static_cast<const wchar_t*>(nullptr));
        RefString fromEmpty(L"");
        EXPECT_EQ(empty.Text(), copy.Text());
        EXPECT_EQ(empty.Text(), fromNull.Text());
        EXPECT_EQ(empty.Text(), fromEmpty.Text());
        copy.Assign(empty);
        copy.Release();
    }
    EXPECT_EQ(0, shared.refCount);
    EXPECT_EQ(0, shared.length);
    EXPECT_EQ(0, shared.capacity);
    EXPECT_EQ(0, Allocations());
}

TEST_F(RefStringTest, CopiesShareUntilOneChanges) {
    RefString a(L"Marrowlight");
    RefString b(a);
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(2, HeaderOf(a).refCount);
    EXPECT_TRUE(b.FoldCase());
    EXPECT_NE(a.Text(), b.Text());
    EXPECT_STREQ(L"Marrowlight", a.Text());
    EXPECT_STREQ(L"marrowlight", b.Text());
    EXPECT_EQ(1, HeaderOf(a).refCount);
    EXPECT_EQ(1, HeaderOf(b).refCount);
}

TEST_F(RefStringTest, BlocksAreSizedExactly) {
    RefString s(L"abcde");
    EXPECT_EQ(5, HeaderOf(s).length);
    EXPECT_EQ(5, HeaderOf(s).capacity);
    EXPECT_TRUE(s.Append(L"f"));
    EXPECT_EQ(6, HeaderOf(s).capacity);
    EXPECT_STREQ(L"abcdef", s.Text());
}

TEST_F(RefStringTest, AssigningTheEmptyValueKeepsAPrivateBlockForLaterAppends) {
    RefString s(L"12345");
    const wchar_t* block = s.Text();
    s.Assign(RefString());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(block, s.Text());
    EXPECT_EQ(5, HeaderOf(s).capacity);
    int before = Allocations();
    EXPECT_TRUE(s.Append(L"vwxyz"));
    EXPECT_EQ(before, Allocations());
    EXPECT_STREQ(L"vwxyz", s.Text());
}

TEST_F(RefStringTest, AssigningTheEmptyValueToASharedStringReleasesIt) {
    RefString a(L"shared");
    RefString b(a);
    b.Assign(RefString());
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(RefString().Text(), b.Text());
    EXPECT_EQ(1, HeaderOf(a).refCount);
}

TEST_F(RefStringTest, AppendingNothingToASharedStringKeepsItShared) {
    RefString a(L"shared");
    RefString b(a);
    int before = Allocations();
    EXPECT_TRUE(b.Append(L""));
    EXPECT_TRUE(b.Append(nullptr));
    EXPECT_EQ(before, Allocations());
    EXPECT_EQ(a.Text(), b.Text());
}

TEST_F(RefStringTest, AppendingToASharedStringLeavesTheOtherHolderAlone) {
    RefString a(L"abc");
    RefString b(a);
    EXPECT_TRUE(b.Append(L"def"));
    EXPECT_STREQ(L"abc", a.Text());
    EXPECT_STREQ(L"abcdef", b.Text());
    EXPECT_EQ(1, HeaderOf(a).refCount);
}

TEST_F(RefStringTest, AssignmentBetweenStringsSharesAndCountsRight) {
    RefString a(L"one");
    RefString b(L"two");
    b.Assign(a);
    EXPECT_EQ(a.Text(), b.Text());
    EXPECT_EQ(2, HeaderOf(a).refCount);
    b.Assign(b);
    EXPECT_EQ(2, HeaderOf(a).refCount);
    {
        RefString c = a;
        EXPECT_EQ(3, HeaderOf(a).refCount);
    }
    EXPECT_EQ(2, HeaderOf(a).refCount);
}

struct MidCase {
    int first;
    int count;  // -100: the one-argument form
    const wchar_t* expected;
};

class RefStringMidTest : public testing::TestWithParam<MidCase> {};

TEST_P(RefStringMidTest, ClampsToTheText) {
    RefString s(L"abcde");
    const MidCase& c = GetParam();
    RefString part = c.count == -100 ? s.Mid(c.first) : s.Mid(c.first, c.count);
    EXPECT_STREQ(c.expected, part.Text());
    if (!part.IsEmpty()) EXPECT_NE(s.Text(), part.Text());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefStringMidTest,
                         testing::Values(MidCase{-3, -100, L"abcde"}, MidCase{5, -100, L""}, MidCase{9, 2, L""},
                                         MidCase{2, 100, L"cde"}, MidCase{0, 5, L"abcde"}, MidCase{1, 2, L"bc"},
                                         MidCase{2, -4, L""}, MidCase{6, -100, L""}, MidCase{-2, 3, L"abc"},
                                         MidCase{1, 0x7FFFFFFF, L"bcde"}));

struct DeleteCase {
    int index;
    int count;
    const wchar_t* expected;
};

class RefStringDeleteTest : public testing::TestWithParam<DeleteCase> {};

TEST_P(RefStringDeleteTest, RemovesWhatIsInsideTheText) {
    RefString s(L"abcde");
    const DeleteCase& c = GetParam();
    EXPECT_TRUE(s.Delete(c.index, c.count));
    EXPECT_STREQ(c.expected, s.Text());
    EXPECT_EQ(lstrlenW(c.expected), s.Length());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefStringDeleteTest,
                         testing::Values(DeleteCase{-2, 3, L"de"}, DeleteCase{2, 0, L"abcde"},
                                         DeleteCase{5, 1, L"abcde"}, DeleteCase{3, 100, L"abc"},
                                         DeleteCase{1, 2, L"ade"}, DeleteCase{0, 5, L""}, DeleteCase{2, -1, L"abcde"}));

TEST_F(RefStringTest, DeleteOnASharedStringLeavesTheOtherHolderAlone) {
    RefString a(L"abcde");
    RefString b(a);
    EXPECT_TRUE(b.Delete(1, 3));
    EXPECT_STREQ(L"abcde", a.Text());
    EXPECT_STREQ(L"ae", b.Text());
}

TEST_F(RefStringTest, SearchesFindFirstOccurrencesOnly) {
    RefString s(L"a-b-c");
    EXPECT_EQ(1, s.FindChar(L'-', 0));
    EXPECT_EQ(3, s.FindChar(L'-', 2));
    EXPECT_EQ(-1, s.FindChar(L'a', 1));
    EXPECT_EQ(-1, s.FindChar(L'c', s.Length()));
    EXPECT_EQ(-1, s.FindChar(L'a', -1));
    EXPECT_EQ(-1, RefString().FindChar(L'\0', 0));
    EXPECT_EQ(-1, s.FindChar(L'\0', 0));
    EXPECT_EQ(0, s.Find(L""));
    EXPECT_EQ(2, s.Find(L"b-"));
    EXPECT_EQ(-1, s.Find(L"B"));
    EXPECT_EQ(0, s.CharAt(s.Length()));
    EXPECT_EQ(L'b', s.CharAt(2));
}

TEST_F(RefStringTest, DiffersFromIsOrdinalAndCaseSensitive) {
    RefString s(L"Setup");
    EXPECT_FALSE(s.DiffersFrom(L"Setup"));
    EXPECT_TRUE(s.DiffersFrom(L"setup"));
    EXPECT_TRUE(s.DiffersFrom(L"Setup "));
    EXPECT_FALSE(RefString().DiffersFrom(L""));
}

TEST_F(RefStringTest, FoldCaseLowersLettersOnlyAndKeepsTheLength) {
    RefString s(L"C:\\Program Files\\SETUP-BwRelay.EXE \u00C4");
    EXPECT_TRUE(s.FoldCase());
    EXPECT_STREQ(L"c:\\program files\\setup-bwrelay.exe \u00E4", s.Text());
    RefString empty;
    EXPECT_TRUE(empty.FoldCase());
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(RefStringTest, AssignOfACountTakesThatManyCharactersInABlockOfTheirOwn) {
    const wchar_t* text = L"\"C:\\Tools\\run.exe\" /x";
    RefString s(L"old");
    ASSERT_TRUE(s.Assign(text + 1, 16));
    EXPECT_STREQ(L"C:\\Tools\\run.exe", s.Text());
    EXPECT_EQ(16, HeaderOf(s).capacity);
    ASSERT_TRUE(s.Assign(text, 0));
    EXPECT_TRUE(s.IsEmpty());
}

// ---- Out of memory, every operation ----

TEST_F(RefStringTest, ConstructionWithoutMemoryGivesTheEmptyValue) {
    FailNextAllocation();
    RefString s(L"text");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(RefString().Text(), s.Text());
}

TEST_F(RefStringTest, AssignWithoutMemoryLeavesTheStringEmpty) {
    RefString s(L"abc");
    FailNextAllocation();
    EXPECT_FALSE(s.Assign(L"longer text"));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ(L"", s.Text());
}

TEST_F(RefStringTest, AssignOfACountWithoutMemoryLeavesTheStringEmpty) {
    RefString s(L"abc");
    FailNextAllocation();
    EXPECT_FALSE(s.Assign(L"longer text", 6));
    EXPECT_TRUE(s.IsEmpty());
}

TEST_F(RefStringTest, AppendWithoutMemoryKeepsTheOldText) {
    RefString s(L"abc");
    FailNextAllocation();
    EXPECT_FALSE(s.Append(L"def"));
    EXPECT_STREQ(L"abc", s.Text());
    RefString shared(s);
    FailNextAllocation();
    EXPECT_FALSE(shared.Append(L"x"));
    EXPECT_STREQ(L"abc", shared.Text());
    EXPECT_EQ(s.Text(), shared.Text());
}

TEST_F(RefStringTest, MidWithoutMemoryIsEmpty) {
    RefString s(L"abcde");
    FailNextAllocation();
    EXPECT_TRUE(s.Mid(1, 3).IsEmpty());
    EXPECT_STREQ(L"abcde", s.Text());
}

TEST_F(RefStringTest, FoldCaseWithoutMemoryForThePrivateCopyLeavesTheStringEmpty) {
    RefString a(L"ABC");
    RefString b(a);
    FailNextAllocation();
    EXPECT_FALSE(b.FoldCase());
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_STREQ(L"ABC", a.Text());
    EXPECT_EQ(1, HeaderOf(a).refCount);
}

TEST_F(RefStringTest, DeleteWithoutMemoryForThePrivateCopyMovesNothing) {
    RefString a(L"abcde");
    RefString b(a);
    FailNextAllocation();
    EXPECT_FALSE(b.Delete(1, 2));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_STREQ(L"abcde", a.Text());
}

TEST_F(RefStringTest, CopyOfTheEmptyValueNeedsNoMemory) {
    FailNextAllocation(true);
    RefString empty;
    RefString copy(empty);
    EXPECT_TRUE(copy.Assign(L""));
    EXPECT_TRUE(copy.Assign(L"abc", 0));
    EXPECT_TRUE(copy.Append(L""));
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(0, RefString(L"abc").Mid(1, 0).Length());
}

}  // namespace

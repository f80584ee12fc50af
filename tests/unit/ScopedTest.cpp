// The holder template: what it gives back, when, and how often, where it moves; with traits
// that count, and with real kernel handles and memory.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include "1-platform/Scoped.h"

namespace {

// Each value is a counter of its own, counted up each time it is given back.
struct CountingTraits : NullIsNone<int*> {
    static void Close(int* closes) { ++*closes; }
};
using Counted = Scoped<CountingTraits>;

// Traits that carry their routine, as one looked up at run time is carried.
struct CarriedTraits : NullIsNone<int*> {
    void (*close)(int*);
    void Close(int* closes) const { close(closes); }
};
void CloseByTwo(int* closes) { *closes += 2; }

// True while handle names an open kernel object of this process.
bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(ScopedTest, GivesBackWhatItHoldsOnceWhenItGoes) {
    int closes = 0;
    { Counted owner(&closes); }
    EXPECT_EQ(1, closes);
}

TEST(ScopedTest, AnEmptyHolderGivesBackNothing) {
    Counted owner;
    EXPECT_FALSE(owner.IsValid());
    EXPECT_EQ(nullptr, owner.Get());
    owner.Reset();
    EXPECT_EQ(nullptr, owner.Release());
}

TEST(ScopedTest, ResetGivesBackTheOldValueAndHoldsTheNewOne) {
    int first = 0, second = 0;
    {
        Counted owner(&first);
        owner.Reset(&second);
        EXPECT_EQ(1, first);
        EXPECT_EQ(0, second);
        EXPECT_EQ(&second, owner.Get());
        owner.Reset();
        EXPECT_EQ(1, second);
        EXPECT_FALSE(owner.IsValid());
    }
    // Nothing was held at the end: neither is given back again.
    EXPECT_EQ(1, first);
    EXPECT_EQ(1, second);
}

TEST(ScopedTest, ReleaseHandsTheValueOverWithoutGivingItBack) {
    int closes = 0;
    int* handed = nullptr;
    {
        Counted owner(&closes);
        handed = owner.Release();
        EXPECT_FALSE(owner.IsValid());
    }
    EXPECT_EQ(&closes, handed);
    EXPECT_EQ(0, closes);
}

TEST(ScopedTest, PutGivesBackTheHeldValueAndTakesWhatIsWrittenThrough) {
    int first = 0, second = 0;
    {
        Counted owner(&first);
        int** slot = owner.Put();
        EXPECT_EQ(1, first);
        EXPECT_FALSE(owner.IsValid());
        *slot = &second;
        EXPECT_EQ(&second, owner.Get());
    }
    EXPECT_EQ(1, first);
    EXPECT_EQ(1, second);
}

TEST(ScopedTest, TraitsThatCarryTheirRoutineUseIt) {
    int closes = 0;
    {
        CarriedTraits traits;
        traits.close = CloseByTwo;
        Scoped<CarriedTraits> owner(&closes, traits);
    }
    EXPECT_EQ(2, closes);
}

// What a producer returns: the value it made, given back once, by whoever holds it last.
Counted MakeCounted(int* closes) {
    Counted made(closes);
    return made;
}

TEST(ScopedTest, AMoveHandsTheValueOverAndLeavesTheSourceEmpty) {
    int closes = 0;
    {
        Counted source(&closes);
        Counted moved(static_cast<Counted&&>(source));
        EXPECT_FALSE(source.IsValid());
        EXPECT_EQ(&closes, moved.Get());
        EXPECT_EQ(0, closes);
    }
    EXPECT_EQ(1, closes);
    {
        Counted returned = MakeCounted(&closes);
        EXPECT_EQ(&closes, returned.Get());
        EXPECT_EQ(1, closes);
    }
    EXPECT_EQ(2, closes);
}

TEST(ScopedTest, AMoveAssignmentGivesBackWhatTheTargetHeld) {
    int old = 0, taken = 0;
    {
        Counted target(&old);
        Counted source(&taken);
        target = static_cast<Counted&&>(source);
        EXPECT_EQ(1, old);
        EXPECT_EQ(0, taken);
        EXPECT_FALSE(source.IsValid());
        EXPECT_EQ(&taken, target.Get());
        // An empty source empties the target.
        Counted empty;
        target = static_cast<Counted&&>(empty);
        EXPECT_EQ(1, taken);
        EXPECT_FALSE(target.IsValid());
    }
    EXPECT_EQ(1, old);
    EXPECT_EQ(1, taken);
}

TEST(ScopedTest, TraitsMoveWithTheirValue) {
    // Each value is given back by the routine it was made with, wherever it went.
    int byTwo = 0, byOne = 0;
    {
        CarriedTraits twice;
        twice.close = CloseByTwo;
        CarriedTraits once;
        once.close = [](int* closes) { ++*closes; };
        Scoped<CarriedTraits> target(&byOne, once);
        Scoped<CarriedTraits> source(&byTwo, twice);
        target = static_cast<Scoped<CarriedTraits>&&>(source);
        EXPECT_EQ(1, byOne);
        Scoped<CarriedTraits> moved(static_cast<Scoped<CarriedTraits>&&>(target));
    }
    EXPECT_EQ(1, byOne);
    EXPECT_EQ(2, byTwo);
}

TEST(ScopedTest, AMovedKernelHandleIsClosedOnce) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    {
        KernelHandle first(event);
        KernelHandle second(static_cast<KernelHandle&&>(first));
        EXPECT_EQ(nullptr, first.Get());
        EXPECT_TRUE(IsOpen(event));
    }
    EXPECT_FALSE(IsOpen(event));
    // A moved-from file handle is left with its own none value.
    FileHandle file(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.IsValid());
    FileHandle taken(static_cast<FileHandle&&>(file));
    EXPECT_EQ(INVALID_HANDLE_VALUE, file.Get());
    EXPECT_TRUE(taken.IsValid());
}

TEST(ScopedTest, StatelessTraitsCostNothing) {
    EXPECT_EQ(sizeof(HANDLE), sizeof(KernelHandle));
    EXPECT_EQ(sizeof(void*), sizeof(VirtualMemory));
}

TEST(ScopedTest, AKernelHandleIsClosedOnEveryWayOut) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    { KernelHandle owner(event); }
    EXPECT_FALSE(IsOpen(event));

    HANDLE replaced = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, replaced);
    ASSERT_NE(nullptr, kept);
    {
        KernelHandle owner(replaced);
        owner.Reset(kept);
        EXPECT_FALSE(IsOpen(replaced));
        EXPECT_TRUE(IsOpen(kept));
        HANDLE released = owner.Release();
        EXPECT_EQ(kept, released);
    }
    EXPECT_TRUE(IsOpen(kept));
    CloseHandle(kept);
}

TEST(ScopedTest, BothNoneValuesOfAHandleCountAsNone) {
    // A failed CreateFileW answers INVALID_HANDLE_VALUE, a failed OpenProcess null: whichever
    // a holder holds, it holds nothing and closes nothing.
    KernelHandle invalid(INVALID_HANDLE_VALUE);
    FileHandle null(nullptr);
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_FALSE(null.IsValid());
    FileHandle file;
    EXPECT_EQ(INVALID_HANDLE_VALUE, file.Get());
}

TEST(ScopedTest, AFailedCallThroughPutLeavesTheHolderEmpty) {
    FileHandle file(
        CreateFileW(L"C:\\carrier-scoped-test-missing\\none", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file.IsValid());
    LocalMemory block;
    // The conversion writes nothing usable for a text that is no descriptor.
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"not a descriptor", SDDL_REVISION_1, block.Put(),
                                                                      nullptr));
    EXPECT_FALSE(block.IsValid());
}

TEST(GrowArrayTest, KeepsTheUsedItemsAndDoublesFromTheFirstCapacity) {
    OwnedArray<int> items;
    int capacity = 0;
    ASSERT_TRUE(GrowArray(items, 0, capacity, 1, 4));
    EXPECT_EQ(4, capacity);
    for (int i = 0; i < 4; ++i) items.Get()[i] = i + 10;
    int* before = items.Get();
    // Room that is there already changes nothing.
    ASSERT_TRUE(GrowArray(items, 4, capacity, 4, 4));
    EXPECT_EQ(before, items.Get());
    ASSERT_TRUE(GrowArray(items, 4, capacity, 17, 4));
    EXPECT_EQ(32, capacity);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i + 10, items.Get()[i]);
}

}  // namespace

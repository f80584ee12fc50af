// Watching RefString's text blocks in tests: their headers, and an allocator that runs out of
// memory on a chosen call, for real, through the text-block allocator's seam.
#pragma once

#include <gtest/gtest.h>

#include "2-text/RefString.h"
#include "2-text/TextHeap.h"

// The header of a string's block, to watch counts and capacities.
inline const RefStringHeader& HeaderOf(const RefString& s) {
    return *reinterpret_cast<const RefStringHeader*>(reinterpret_cast<const BYTE*>(s.Text()) - sizeof(RefStringHeader));
}

// Counts allocations and fails the one chosen (1-based), or every one after a start.
struct FailingAllocator {
    static inline int calls = 0;
    static inline int failOn = 0;          // 0: never
    static inline bool failAfter = false;  // fail every call from failOn on
    static inline TextBlockAllocator previous = nullptr;

    static void* Allocate(size_t bytes) {
        ++calls;
        if (failOn != 0 && (calls == failOn || (failAfter && calls > failOn))) return nullptr;
        return previous(bytes);
    }
};

// A fixture whose text blocks come through FailingAllocator, counted from zero in each test.
class FailingAllocatorTest : public testing::Test {
protected:
    void SetUp() override {
        FailingAllocator::calls = 0;
        FailingAllocator::failOn = 0;
        FailingAllocator::failAfter = false;
        FailingAllocator::previous = SetTextBlockAllocator(FailingAllocator::Allocate);
    }
    void TearDown() override { SetTextBlockAllocator(FailingAllocator::previous); }

    // From now on, the next allocation fails (and, with always, every later one).
    static void FailNextAllocation(bool always = false) {
        FailingAllocator::failOn = FailingAllocator::calls + 1;
        FailingAllocator::failAfter = always;
    }
    static int Allocations() { return FailingAllocator::calls; }
};

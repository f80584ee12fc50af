// The heap that RefString's text blocks come from, with a seam for tests that need the
// allocator to run out of memory on a chosen call.
#pragma once

#include <stddef.h>

// One block of the given size, or null when the heap is out of memory.
void* AllocateTextBlock(size_t bytes);
// Gives back a block from AllocateTextBlock.
void FreeTextBlock(void* block);

// Replaces the allocator behind AllocateTextBlock and returns the one it replaced. A
// replacement answers null to signal out of memory, or hands the request to the previous one.
using TextBlockAllocator = void* (*)(size_t bytes);
TextBlockAllocator SetTextBlockAllocator(TextBlockAllocator allocator);

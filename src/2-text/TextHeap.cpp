#include "2-text/TextHeap.h"

#include <windows.h>

namespace {

void* HeapTextBlock(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

TextBlockAllocator currentAllocator = HeapTextBlock;

}  // namespace

void* AllocateTextBlock(size_t bytes) { return currentAllocator(bytes); }

void FreeTextBlock(void* block) { HeapFree(GetProcessHeap(), 0, block); }

TextBlockAllocator SetTextBlockAllocator(TextBlockAllocator allocator) {
    TextBlockAllocator previous = currentAllocator;
    currentAllocator = allocator ? allocator : HeapTextBlock;
    return previous;
}

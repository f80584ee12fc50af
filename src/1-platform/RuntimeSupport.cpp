// The few language-runtime pieces the bootstrapper needs, on the process heap, so that no
// part of the C++ library (and none of its exception machinery) is linked into the stub.
#include <windows.h>

#include <new>

void* operator new(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1); }
void* operator new[](size_t bytes) { return operator new(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return operator new(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return operator new(bytes); }
void operator delete(void* block) noexcept {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }

extern "C" void __cxa_pure_virtual() { ExitProcess(static_cast<UINT>(-1)); }

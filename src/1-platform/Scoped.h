// Scoped: the one holder of every resource that must be given back (handles, keys, modules,
// memory blocks, mapped views), and the traits of the platform's own kinds. Exactly one holder
// gives each resource back, on every path.
#pragma once

#include <windows.h>

#include <new>

// Holds one value of Traits::Type and gives it back with Traits::Close when it goes. The
// traits give the type, the "none" value, which values count as held (IsHeld) and the
// routine that gives one back. Traits may carry state, as a routine looked up at run time:
// a holder is then made with its traits. Never copied, since a resource has one holder; moved,
// so that a producer can return what it made: the moved-from holder is left empty.
template <typename Traits>
class Scoped : private Traits {
public:
    using Type = typename Traits::Type;

    Scoped() : value_(Traits::None()) {}
    explicit Scoped(Type value, const Traits& traits = Traits()) : Traits(traits), value_(value) {}
    ~Scoped() { Reset(); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    Scoped(Scoped&& other) noexcept : Traits(static_cast<Traits&&>(other)), value_(other.Release()) {}
    // Gives back what this holds (with its own traits), then takes other's value and traits.
    Scoped& operator=(Scoped&& other) noexcept {
        if (this != &other) {
            Type taken = other.Release();
            Reset();
            Traits::operator=(static_cast<Traits&&>(other));
            value_ = taken;
        }
        return *this;
    }

    // True when a value is held.
    bool IsValid() const { return Traits::IsHeld(value_); }
    Type Get() const { return value_; }

    // Gives back the held value, if any, and takes value in its place.
    void Reset(Type value = Traits::None()) {
        Type held = value_;
        value_ = value;
        if (Traits::IsHeld(held)) Traits::Close(held);
    }
    // Hands the held value to the caller, who gives it back; the holder is left empty.
    Type Release() {
        Type held = value_;
        value_ = Traits::None();
        return held;
    }
    // Gives back the held value and answers where a routine can write the new one (an
    // out-parameter); the holder holds whatever is written there.
    Type* Put() {
        Reset();
        return &value_;
    }

private:
    Type value_;
};

// Traits of a resource whose "none" is a null pointer.
template <typename T>
struct NullIsNone {
    using Type = T;
    static Type None() { return nullptr; }
    static bool IsHeld(Type value) { return value != nullptr; }
};

// Kernel handles: the platform answers null or INVALID_HANDLE_VALUE for none, by routine, so
// both count as none whichever of them a holder is left with.
struct HandleIsHeld {
    using Type = HANDLE;
    static bool IsHeld(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
};

struct KernelHandleTraits : HandleIsHeld {
    static Type None() { return nullptr; }
    static void Close(Type handle) { CloseHandle(handle); }
};
struct FileHandleTraits : HandleIsHeld {
    static Type None() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { CloseHandle(handle); }
};
struct FindHandleTraits : HandleIsHeld {
    static Type None() { return INVALID_HANDLE_VALUE; }
    static void Close(Type handle) { FindClose(handle); }
};
struct ModuleTraits : NullIsNone<HMODULE> {
    static void Close(HMODULE module) { FreeLibrary(module); }
};
struct LocalMemoryTraits : NullIsNone<void*> {
    static void Close(void* block) { LocalFree(block); }
};
struct VirtualMemoryTraits : NullIsNone<void*> {
    static void Close(void* block) { VirtualFree(block, 0, MEM_RELEASE); }
};
struct MappedViewTraits : NullIsNone<void*> {
    static void Close(void* view) { UnmapViewOfFile(view); }
};
template <typename T>
struct ObjectTraits : NullIsNone<T*> {
    static void Close(T* object) { delete object; }
};
template <typename T>
struct ArrayTraits : NullIsNone<T*> {
    static void Close(T* items) { delete[] items; }
};

// A process, thread, token or snapshot handle: null when absent.
using KernelHandle = Scoped<KernelHandleTraits>;
// A file handle: INVALID_HANDLE_VALUE when absent.
using FileHandle = Scoped<FileHandleTraits>;
// A FindFirstFileW search handle: INVALID_HANDLE_VALUE when absent.
using FindHandle = Scoped<FindHandleTraits>;
// A loaded library.
using ModuleHandle = Scoped<ModuleTraits>;
// A block that the platform allocated with LocalAlloc for its caller to free.
using LocalMemory = Scoped<LocalMemoryTraits>;
// Pages of VirtualAlloc.
using VirtualMemory = Scoped<VirtualMemoryTraits>;
// A view of MapViewOfFile.
using MappedView = Scoped<MappedViewTraits>;
// An object from new, and an array from new[] (both on the process heap).
template <typename T>
using OwnedObject = Scoped<ObjectTraits<T>>;
template <typename T>
using OwnedArray = Scoped<ArrayTraits<T>>;

// Makes room for needed items in items, whose capacity (0 while it holds none) grows by
// doubling from first; the used items are copied over. False, with items and capacity as
// they were, when the memory cannot be had.
template <typename T, typename Count>
bool GrowArray(OwnedArray<T>& items, Count used, Count& capacity, Count needed, Count first) {
    if (needed <= capacity) return true;
    Count grown = capacity ? capacity * 2 : first;
    while (grown < needed) grown *= 2;
    T* larger = new (std::nothrow) T[grown];
    if (!larger) return false;
    if (used > 0) CopyMemory(larger, items.Get(), used * sizeof(T));
    items.Reset(larger);
    capacity = grown;
    return true;
}

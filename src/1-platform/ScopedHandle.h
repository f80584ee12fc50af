// Scoped owners of kernel handles: one owner closes each handle, on every path.
#pragma once

#include <windows.h>

// Owns one handle whose "none" value and close routine the traits give.
template <typename Traits>
class ScopedHandle {
public:
    ScopedHandle() : handle_(Traits::None()) {}
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() { Close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    // True when a handle is held (null and INVALID_HANDLE_VALUE both count as none).
    bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

    // Closes the held handle, if any, and takes the new one.
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }

    void Close() {
        if (IsValid()) Traits::Close(handle_);
        handle_ = Traits::None();
    }

private:
    HANDLE handle_;
};

struct KernelHandleTraits {
    static HANDLE None() { return nullptr; }
    static void Close(HANDLE handle) { CloseHandle(handle); }
};

struct FileHandleTraits {
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { CloseHandle(handle); }
};

struct FindHandleTraits {
    static HANDLE None() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { FindClose(handle); }
};

// A process, thread, token or snapshot handle: null when absent.
using KernelHandle = ScopedHandle<KernelHandleTraits>;
// A file handle: INVALID_HANDLE_VALUE when absent.
using FileHandle = ScopedHandle<FileHandleTraits>;
// A FindFirstFileW search handle: INVALID_HANDLE_VALUE when absent.
using FindHandle = ScopedHandle<FindHandleTraits>;

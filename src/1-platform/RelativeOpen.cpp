#include "1-platform/RelativeOpen.h"

#include <winternl.h>

#include "1-platform/SystemLibrary.h"

namespace {

using NtCreateFileRoutine = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                         ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorRoutine = ULONG(NTAPI*)(LONG);

constexpr LONG STATUS_UNAVAILABLE = static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED

}  // namespace

LONG OpenRelative(HANDLE folder, const wchar_t* name, bool asFolder, ACCESS_MASK access, ULONG sharing,
                  ULONG disposition, PSECURITY_DESCRIPTOR security, HANDLE& opened) {
    opened = INVALID_HANDLE_VALUE;
    SystemLibrary ntdll(L"ntdll.dll");
    NtCreateFileRoutine createFile = nullptr;
    int length = lstrlenW(name);
    // An empty name would open the folder itself.
    if (length == 0 || length > 0x7FFF || !ntdll.Find("NtCreateFile", createFile)) return STATUS_UNAVAILABLE;
    UNICODE_STRING text;
    text.Length = text.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
    text.Buffer = const_cast<PWSTR>(name);
    OBJECT_ATTRIBUTES attributes = {sizeof(attributes), folder, &text, OBJ_CASE_INSENSITIVE, security, nullptr};
    IO_STATUS_BLOCK io;
    HANDLE handle = nullptr;
    ULONG options = (asFolder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) | FILE_SYNCHRONOUS_IO_NONALERT;
    LONG status = createFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, sharing,
                             disposition, options, nullptr, 0);
    if (status >= 0) opened = handle;
    // As CreateFileW would: the caller reads why from the thread's last error.
    StatusToErrorRoutine toError = nullptr;
    if (status < 0 && ntdll.Find("RtlNtStatusToDosError", toError)) SetLastError(toError(status));
    return status;
}

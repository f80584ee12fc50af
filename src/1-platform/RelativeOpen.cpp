#include "1-platform/RelativeOpen.h"

#include <winternl.h>

#include "1-platform/SystemLibrary.h"

namespace {

using NtCreateFileRoutine = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                         ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
// NtSetInformationFile and NtQueryVolumeInformationFile alike.
using FileInformationRoutine = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using StatusToErrorRoutine = ULONG(NTAPI*)(LONG);

constexpr LONG STATUS_UNAVAILABLE = static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
constexpr ULONG FILE_DISPOSITION_CLASS = 13;                        // FileDispositionInformation
constexpr ULONG FS_DEVICE_CLASS = 4;                                // FileFsDeviceInformation
constexpr ULONG REMOTE_DEVICE = 0x10;                               // FILE_REMOTE_DEVICE

// The system's error number for a kernel status.
DWORD ErrorOf(const SystemLibrary& ntdll, LONG status) {
    StatusToErrorRoutine toError = nullptr;
    return ntdll.Find("RtlNtStatusToDosError", toError) ? toError(status) : ERROR_PROC_NOT_FOUND;
}

// One information call of ntdll's on file: the kernel's status.
LONG CallFileInformation(const SystemLibrary& ntdll, const char* routine, HANDLE file, void* data, ULONG size,
                         ULONG infoClass) {
    FileInformationRoutine call = nullptr;
    IO_STATUS_BLOCK io;
    return ntdll.Find(routine, call) ? call(file, &io, data, size, infoClass) : STATUS_UNAVAILABLE;
}

}  // namespace

FileHandle OpenRelative(HANDLE folder, const wchar_t* name, bool asFolder, ACCESS_MASK access, ULONG sharing,
                        ULONG disposition, PSECURITY_DESCRIPTOR security, LONG& status) {
    SystemLibrary ntdll(L"ntdll.dll");
    NtCreateFileRoutine createFile = nullptr;
    int length = lstrlenW(name);
    status = STATUS_UNAVAILABLE;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // An empty name would open the folder itself.
    if (length > 0 && length <= 0x7FFF && ntdll.Find("NtCreateFile", createFile)) {
        UNICODE_STRING text;
        text.Length = text.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
        text.Buffer = const_cast<PWSTR>(name);
        OBJECT_ATTRIBUTES attributes = {sizeof(attributes), folder, &text, OBJ_CASE_INSENSITIVE, security, nullptr};
        IO_STATUS_BLOCK io;
        ULONG options = (asFolder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) | FILE_SYNCHRONOUS_IO_NONALERT;
        status = createFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, sharing,
                            disposition, options, nullptr, 0);
    }
    if (status >= 0) return FileHandle(handle);
    // As CreateFileW would: the caller reads why from the thread's last error, on every failure.
    SetLastError(ErrorOf(ntdll, status));
    return FileHandle();
}

DWORD SetDeleteOnClose(HANDLE file, bool remove) {
    SystemLibrary ntdll(L"ntdll.dll");
    BOOLEAN disposition = remove;
    LONG status = CallFileInformation(ntdll, "NtSetInformationFile", file, &disposition, sizeof(disposition),
                                      FILE_DISPOSITION_CLASS);
    return status < 0 ? ErrorOf(ntdll, status) : ERROR_SUCCESS;
}

bool IsOnRemoteVolume(HANDLE file) {
    SystemLibrary ntdll(L"ntdll.dll");
    struct {
        ULONG type;
        ULONG characteristics;
    } device = {};
    // A volume that cannot say counts as remote: only one known to be local may serve.
    return CallFileInformation(ntdll, "NtQueryVolumeInformationFile", file, &device, sizeof(device),
                               FS_DEVICE_CLASS) < 0 ||
           (device.characteristics & REMOTE_DEVICE) != 0;
}

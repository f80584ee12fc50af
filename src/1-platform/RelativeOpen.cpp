#include "1-platform/RelativeOpen.h"

#include <stddef.h>
#include <winternl.h>

#include "1-platform/SystemLibrary.h"

namespace {

using NtCreateFileRoutine = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                         ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
// NtSetInformationFile, NtQueryInformationFile and NtQueryVolumeInformationFile alike.
using FileInformationRoutine = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using DirectoryQueryRoutine = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG, BOOLEAN,
                                           PUNICODE_STRING, BOOLEAN);
using StatusToErrorRoutine = ULONG(NTAPI*)(LONG);
using VolumeInformationRoutine = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPWSTR, DWORD);

constexpr LONG STATUS_UNAVAILABLE = static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
constexpr ULONG FILE_DISPOSITION_CLASS = 13;                        // FileDispositionInformation
constexpr ULONG FS_DEVICE_CLASS = 4;                                // FileFsDeviceInformation
constexpr ULONG REMOTE_DEVICE = 0x10;                               // FILE_REMOTE_DEVICE
constexpr ULONG INTERNAL_CLASS = 6;                                 // FileInternalInformation
constexpr ULONG ID_BOTH_DIRECTORY_CLASS = 37;                       // FileIdBothDirectoryInformation

// A 64-bit field of the kernel's structures, as two halves: a 64-bit integer on the stack
// would make the function that holds it align its frame to 8 bytes, code that comparing two
// file ids does not need.
struct Quad {
    ULONG low;
    ULONG high;
};

// The first fields of FILE_ID_BOTH_DIR_INFORMATION, up to its file id; its name follows.
struct DirectoryEntry {
    ULONG next;
    ULONG index;
    Quad times[4];
    Quad endOfFile;
    Quad allocation;
    ULONG attributes;
    ULONG nameLength;
    ULONG eaSize;
    CCHAR shortNameLength;
    WCHAR shortName[12];
    Quad fileId;
};
static_assert(offsetof(DirectoryEntry, fileId) == 96 && sizeof(DirectoryEntry) == 104,
              "FILE_ID_BOTH_DIR_INFORMATION's layout up to its name");

// The system's error number for a kernel status.
DWORD ErrorOf(HMODULE ntdll, LONG status) {
    StatusToErrorRoutine toError = nullptr;
    return LookupRoutine(ntdll, "RtlNtStatusToDosError", toError) ? toError(status) : ERROR_PROC_NOT_FOUND;
}

// One information call of ntdll's on file: the kernel's status.
LONG CallFileInformation(HMODULE ntdll, const char* routine, HANDLE file, void* data, ULONG size, ULONG infoClass) {
    FileInformationRoutine call = nullptr;
    IO_STATUS_BLOCK io;
    return LookupRoutine(ntdll, routine, call) ? call(file, &io, data, size, infoClass) : STATUS_UNAVAILABLE;
}

}  // namespace

FileHandle OpenRelative(HANDLE folder, const wchar_t* name, bool asFolder, ACCESS_MASK access, ULONG sharing,
                        ULONG disposition, PSECURITY_DESCRIPTOR security, LONG& status, bool atName) {
    HMODULE ntdll = NtdllLibrary();
    NtCreateFileRoutine createFile = nullptr;
    int length = lstrlenW(name);
    status = STATUS_UNAVAILABLE;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // An empty name would open the folder itself.
    if (length > 0 && length <= 0x7FFF && LookupRoutine(ntdll, "NtCreateFile", createFile)) {
        UNICODE_STRING text;
        text.Length = text.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
        text.Buffer = const_cast<PWSTR>(name);
        OBJECT_ATTRIBUTES attributes = {sizeof(attributes), folder, &text, OBJ_CASE_INSENSITIVE, security, nullptr};
        IO_STATUS_BLOCK io;
        ULONG options = (asFolder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) | FILE_SYNCHRONOUS_IO_NONALERT |
                        (atName ? FILE_OPEN_REPARSE_POINT : 0);
        status = createFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, sharing,
                            disposition, options, nullptr, 0);
    }
    if (status >= 0) return FileHandle(handle);
    // As CreateFileW would: the caller reads why from the thread's last error, on every failure.
    SetLastError(ErrorOf(ntdll, status));
    return FileHandle();
}

DWORD SetDeleteOnClose(HANDLE file, bool remove) {
    HMODULE ntdll = NtdllLibrary();
    BOOLEAN disposition = remove;
    LONG status = CallFileInformation(ntdll, "NtSetInformationFile", file, &disposition, sizeof(disposition),
                                      FILE_DISPOSITION_CLASS);
    return status < 0 ? ErrorOf(ntdll, status) : ERROR_SUCCESS;
}

DWORD CheckProtectingVolume(HANDLE file) {
    HMODULE ntdll = NtdllLibrary();
    struct {
        ULONG type;
        ULONG characteristics;
    } device = {};
    // A volume that cannot say is refused: only one known to be local, and to keep ACLs, serves.
    if (CallFileInformation(ntdll, "NtQueryVolumeInformationFile", file, &device, sizeof(device), FS_DEVICE_CLASS) <
            0 ||
        (device.characteristics & REMOTE_DEVICE) != 0) {
        return ERROR_REM_NOT_LIST;
    }
    // Vista and later; XP and 2003 lack the routine, and labels too: there the volume's ACLs
    // are not asked for, so that a FAT32 system volume, still found there, serves as before.
    VolumeInformationRoutine volumeInformation = nullptr;
    DWORD flags = 0;
    if (LookupRoutine(KernelLibrary(), "GetVolumeInformationByHandleW", volumeInformation) &&
        (!volumeInformation(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
         !(flags & FILE_PERSISTENT_ACLS))) {
        return VOLUME_WITHOUT_ACLS;
    }
    return ERROR_SUCCESS;
}

DWORD CheckPlainEntry(HANDLE folder, const wchar_t* name, HANDLE opened) {
    HMODULE ntdll = NtdllLibrary();
    DirectoryQueryRoutine query = nullptr;
    // Room for the longest name a component may have.
    union {
        DirectoryEntry entry;
        BYTE bytes[sizeof(DirectoryEntry) + MAX_PATH * sizeof(wchar_t)];
    } found = {};
    Quad heldId = {};
    UNICODE_STRING text;
    text.Length = text.MaximumLength = static_cast<USHORT>(lstrlenW(name) * sizeof(wchar_t));
    text.Buffer = const_cast<PWSTR>(name);
    IO_STATUS_BLOCK io;
    LONG status = STATUS_UNAVAILABLE;
    if (LookupRoutine(ntdll, "NtQueryDirectoryFile", query)) {
        status = query(folder, nullptr, nullptr, nullptr, &io, &found, sizeof(found), ID_BOTH_DIRECTORY_CLASS, TRUE,
                       &text, TRUE);
    }
    if (status >= 0) {
        status = CallFileInformation(ntdll, "NtQueryInformationFile", opened, &heldId, sizeof(heldId), INTERNAL_CLASS);
    }
    if (status < 0) return ErrorOf(ntdll, status);
    // A junction, a symbolic link or a mount point: its target is where the open led.
    if (found.entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ERROR_REPARSE_ATTRIBUTE_CONFLICT;
    // Another entry than the one opened has taken the name meanwhile.
    if (found.entry.fileId.low != heldId.low || found.entry.fileId.high != heldId.high) return ERROR_FILE_INVALID;
    return ERROR_SUCCESS;
}

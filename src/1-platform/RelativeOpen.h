// Opening and creating by a name within a folder that is already open, through the kernel's
// NtCreateFile: the name is looked up in that very folder, whatever has been done meanwhile
// to the path that led to it.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"

// The dispositions that the callers use (NtCreateFile's FILE_OPEN, FILE_CREATE, FILE_OPEN_IF
// and FILE_OVERWRITE_IF, CreateFileW's OPEN_EXISTING, CREATE_NEW, OPEN_ALWAYS and CREATE_ALWAYS).
constexpr ULONG RELATIVE_OPEN_EXISTING = 1;
constexpr ULONG RELATIVE_CREATE_NEW = 2;
constexpr ULONG RELATIVE_OPEN_ALWAYS = 3;
constexpr ULONG RELATIVE_CREATE_ALWAYS = 5;
// The status of a creation whose name is taken (STATUS_OBJECT_NAME_COLLISION).
constexpr LONG RELATIVE_NAME_TAKEN = static_cast<LONG>(0xC0000035);
// The status of an open that another handle's sharing refuses (STATUS_SHARING_VIOLATION).
constexpr LONG RELATIVE_SHARING_VIOLATION = static_cast<LONG>(0xC0000043);

// Opens or creates name (one component) in folder, as a folder or a file, with access,
// sharing and disposition; for synchronous use, never inherited, created with security (null:
// what the folder passes on). Returns the opened handle, empty on failure; status is the
// kernel's (0 on success, negative on failure, a failure too when NtCreateFile cannot be
// had), and on failure the thread's last error tells why, as the system's error number. With
// atName, a link at name is opened itself, never followed: nothing is made where it leads.
FileHandle OpenRelative(HANDLE folder, const wchar_t* name, bool asFolder, ACCESS_MASK access, ULONG sharing,
                        ULONG disposition, PSECURITY_DESCRIPTOR security, LONG& status, bool atName = false);

// Marks file (open with DELETE access) to be deleted once its last handle is closed, or with
// remove false takes that mark off again; through NtSetInformationFile, which every NT
// system has. While marked, no new open of the file succeeds. ERROR_SUCCESS, or the system's
// error number.
DWORD SetDeleteOnClose(HANDLE file, bool remove);

// The system's error number for a volume that keeps no ACLs (ERROR_FILE_SYSTEM_LIMITATION).
constexpr DWORD VOLUME_WITHOUT_ACLS = 665;

// Whether the volume that file (or folder) lies on keeps a folder's protection as this machine
// sets it: ERROR_REM_NOT_LIST on a remote one (a share, or a drive mapped to one), where the
// server decides; VOLUME_WITHOUT_ACLS on one without persistent ACLs (FAT, exFAT),
// which keeps no DACL and no label; ERROR_SUCCESS otherwise. A volume that cannot say is
// refused. Where the system cannot tell a volume's ACLs (no GetVolumeInformationByHandleW:
// XP and 2003, which have no labels either) only the remote volume is refused.
DWORD CheckProtectingVolume(HANDLE file);

// Whether the entry name (no wildcards) of folder is a plain one, and the very file or
// folder that opened holds: ERROR_REPARSE_ATTRIBUTE_CONFLICT when it is a reparse point (a
// junction, a symbolic link, a mount point: opened holds its target), ERROR_FILE_INVALID when
// its file id is another, ERROR_SUCCESS, or the system's error. Held without sharing deletion,
// the checked entry stays the one held. folder must be opened for listing and never listed
// before: the system keeps the first name a handle is asked for.
DWORD CheckPlainEntry(HANDLE folder, const wchar_t* name, HANDLE opened);

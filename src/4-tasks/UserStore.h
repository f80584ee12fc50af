// The per-user entry store: where it lives, and the generation number that decides which
// entry settings are written.
#pragma once

#include <windows.h>

#include "3-registry/RegKey.h"
#include "2-text/RefString.h"

// Capacities, terminator included, of an entry's name (the registry allows 255 characters)
// and of its identity text as it is read.
constexpr DWORD ENTRY_NAME_CAPACITY = 256;
constexpr DWORD ENTRY_IDENTITY_CAPACITY = 255;

// A key of the store, as a root and a path below it.
struct UserKeyLocation {
    HKEY root;
    RefString path;
};

// Where relativePath (the store's path, or an entry's) lies: below HKEY_CURRENT_USER, or,
// on Windows 6 and later when the session's user is not the account this process runs as,
// below that user's key of HKEY_USERS. The path is empty when it could not be formed.
UserKeyLocation LocateUserKey(const RefString& relativePath);

// Opens relativePath where LocateUserKey puts it; never opens a root key itself in place of
// a path that could not be formed.
LONG OpenUserKey(const RefString& relativePath, REGSAM access, RegKey& key);

// The name of the store's entry at index, ended inside name. 0 when name holds one, else
// the enumeration's status (ERROR_NO_MORE_ITEMS past the last entry).
LONG EntryNameAt(RegKey& store, DWORD index, wchar_t (&name)[ENTRY_NAME_CAPACITY]);

// The leading number of the product runtime's version text, 0 when none can be read.
int ReadGenerationNumber();

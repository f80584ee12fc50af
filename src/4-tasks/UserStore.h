// The per-user entry store: where it lives, and the generation number that decides which
// entry settings are written.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"
#include "2-text/RefString.h"
#include "3-registry/RegKey.h"

// Capacity of a store path: a user's SID text, the store's path and an entry's name (at most
// 255 characters, as every key name), terminator included.
constexpr int STORE_PATH_CAPACITY = 512;

// Capacities, terminator included, of an entry's name (the registry allows 255 characters)
// and of its identity text as it is read.
constexpr DWORD ENTRY_NAME_CAPACITY = 256;
constexpr DWORD ENTRY_IDENTITY_CAPACITY = 255;

// A key of the store, as a root and a path below it.
struct UserKeyLocation {
    HKEY root;
    RefString path;
};

// The hive that holds the store: HKEY_CURRENT_USER, or, below HKEY_USERS, the key that the
// session user's SID text names (an empty text when that user's SID was not found).
struct UserHive {
    HKEY root;
    RefString identifier;
};

// The store's hive for this process: on Windows 6 and later, when the session's user is not
// the account this process runs as, that user's key of HKEY_USERS; else HKEY_CURRENT_USER.
// Asks the session on every call: a task locates the hive once for all its entries.
UserHive LocateUserHive();

// Where relativePath (the store's path, or an entry's) lies in hive. The path is empty when
// it could not be formed.
UserKeyLocation LocateInHive(const UserHive& hive, const RefString& relativePath);

// Opens relativePath in hive; never opens a root key itself in place of a path that could
// not be formed.
LONG OpenInHive(const UserHive& hive, const RefString& relativePath, REGSAM access, RegKey& key);

// The name of the store's entry at index, ended inside name. 0 when name holds one;
// ERROR_MORE_DATA, and name empty, for a name too long for any entry's (the registry allows
// 255 characters, but some systems take longer ones), which names no entry; else the
// enumeration's status (ERROR_NO_MORE_ITEMS past the last entry).
LONG EntryNameAt(RegKey& store, DWORD index, wchar_t (&name)[ENTRY_NAME_CAPACITY]);

// The names of a store's entries, all taken before any entry is worked on: a walk by index
// would skip the entry behind one that another program removes meanwhile.
class EntryNames {
public:
    EntryNames() : used_(0), capacity_(0) {}

    // Takes the name of every entry of store, in the store's order, in place of any taken
    // before; a name too long for an entry's is passed over. 0 when every index was read;
    // otherwise the first other status (ERROR_OUTOFMEMORY when the names do not fit in
    // memory), with the names before it kept.
    LONG Take(RegKey& store);
    // The first name, and the one after name; null when there is none.
    const wchar_t* First() const { return used_ > 0 ? text_.Get() : nullptr; }
    const wchar_t* Next(const wchar_t* name) const;

private:
    bool Add(const wchar_t* name, DWORD length);

    OwnedArray<wchar_t> text_;  // the names back to back, each with its terminator
    DWORD used_;
    DWORD capacity_;
};

// Opens the store in the hive of LocateUserHive for reading and writing and takes the names of
// its entries (EntryNames::Take, whose status goes to listed); false when the store cannot be
// opened.
bool OpenStoreNames(RegKey& store, EntryNames& names, LONG& listed);

// The product runtime's generation: the leading number of its version text, 0 when none can
// be read.
int ReadRuntimeGeneration();

// The runtime's generation as one task sees it: read when first asked for, then kept for the
// task.
class RuntimeGeneration {
public:
    RuntimeGeneration() : number_(0), read_(false) {}
    int Number() {
        if (!read_) number_ = ReadRuntimeGeneration();
        read_ = true;
        return number_;
    }

private:
    int number_;
    bool read_;
};

#include "4-tasks/UserStore.h"

#include <new>
#include "1-platform/CRuntime.h"

#include "1-platform/WindowsVersion.h"
#include "2-text/BoundedFormat.h"
#include "3-sessions/SessionUser.h"
#include "Profile.h"

UserHive LocateUserHive() {
    UserHive hive = {HKEY_CURRENT_USER, RefString()};
    if (!IsVistaOrLater()) return hive;
    bool differs = false;
    SessionUserDiffers(differs);
    if (!differs) return hive;
    // An identifier that was not found still forms a path: opening it fails later.
    FindSessionUserSid(hive.identifier);
    hive.root = HKEY_USERS;
    return hive;
}

UserKeyLocation LocateInHive(const UserHive& hive, const RefString& relativePath) {
    UserKeyLocation location = {hive.root, relativePath};
    if (hive.root != HKEY_USERS) return location;
    wchar_t joined[STORE_PATH_CAPACITY];
    static_assert(FormatTakes<const wchar_t*, const wchar_t*>(profile::USER_HIVE_JOIN_FORMAT), "a SID and a path");
    if (!FormatInto(joined, profile::USER_HIVE_JOIN_FORMAT, hive.identifier.Text(), relativePath.Text())) {
        location.path.Release();
        return location;
    }
    // Out of memory leaves the path empty, which its users take as no key.
    static_cast<void>(location.path.Assign(joined));
    return location;
}

LONG OpenInHive(const UserHive& hive, const RefString& relativePath, REGSAM access, RegKey& key) {
    UserKeyLocation location = LocateInHive(hive, relativePath);
    if (location.path.IsEmpty()) return ERROR_OUTOFMEMORY;
    return key.Open(location.root, location.path.Text(), access);
}

LONG EntryNameAt(RegKey& store, DWORD index, wchar_t (&name)[ENTRY_NAME_CAPACITY]) {
    DWORD length = ENTRY_NAME_CAPACITY;
    LONG status = store.EnumKey(index, name, length, nullptr);
    // A name that does not fit is not written at all: the buffer holds whatever it held.
    if (status == ERROR_MORE_DATA) name[0] = L'\0';
    if (status != ERROR_SUCCESS) return status;
    name[length < ENTRY_NAME_CAPACITY ? length : ENTRY_NAME_CAPACITY - 1] = L'\0';
    return ERROR_SUCCESS;
}

LONG EntryNames::Take(RegKey& store) {
    used_ = 0;
    for (DWORD index = 0;; ++index) {
        wchar_t name[ENTRY_NAME_CAPACITY];
        LONG status = EntryNameAt(store, index, name);
        if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return status;
        if (!Add(name, static_cast<DWORD>(lstrlenW(name)))) return ERROR_OUTOFMEMORY;
    }
}

const wchar_t* EntryNames::Next(const wchar_t* name) const {
    const wchar_t* next = name + lstrlenW(name) + 1;
    return next < text_.Get() + used_ ? next : nullptr;
}

bool EntryNames::Add(const wchar_t* name, DWORD length) {
    // Room for sixteen names of the longest kind at first.
    if (!GrowArray(text_, used_, capacity_, used_ + length + 1, 16 * ENTRY_NAME_CAPACITY)) return false;
    CopyMemory(text_.Get() + used_, name, (length + 1) * sizeof(wchar_t));
    used_ += length + 1;
    return true;
}

bool OpenStoreNames(RegKey& store, EntryNames& names, LONG& listed) {
    if (OpenInHive(LocateUserHive(), RefString(profile::USER_ENTRIES_PATH), KEY_READ | KEY_WRITE, store) !=
        ERROR_SUCCESS) {
        return false;
    }
    listed = names.Take(store);
    return true;
}

namespace {

// The standard base-10 conversion: blanks, a sign, digits; the nearest limit beyond the range.
int LeadingNumber(const wchar_t* text) { return static_cast<int>(wcstol(text, nullptr, 10)); }

// The leading number of a text value of the held key; read tells whether it could be read.
int ReadNumberText(RegKey& key, const wchar_t* valueName, bool& read) {
    wchar_t text[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    read = key.QueryText(valueName, text, length) == ERROR_SUCCESS;
    return read ? LeadingNumber(text) : 0;
}

// Opens, for reading, the runtime's key below HKEY_LOCAL_MACHINE that keyFormat names once
// formatted with the vendor's key.
LONG OpenRuntimeKey(const wchar_t* keyFormat, RegKey& key) {
    static_assert(FormatTakes<const wchar_t*>(profile::GEN_PRIMARY_KEY) &&
                      FormatTakes<const wchar_t*>(profile::GEN_ALTERNATE_KEY) &&
                      FormatTakes<const wchar_t*>(profile::GEN_FALLBACK_KEY),
                  "a runtime key is formatted from the vendor's key");
    wchar_t keyPath[MAX_PATH];
    if (!FormatInto(keyPath, keyFormat, profile::VENDOR_MACHINE_KEY)) return ERROR_BUFFER_OVERFLOW;
    return key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_READ);
}

}  // namespace

int ReadRuntimeGeneration() {
    RegKey key;
    bool read = false;
    if (OpenRuntimeKey(profile::GEN_PRIMARY_KEY, key) == ERROR_SUCCESS) {
        int number = ReadNumberText(key, profile::GEN_PRIMARY_VALUE, read);
        if (read) return number;
        // The primary key is there but its value is not: the alternate decides.
        key.Close();
        if (OpenRuntimeKey(profile::GEN_ALTERNATE_KEY, key) != ERROR_SUCCESS) return 0;
        return ReadNumberText(key, profile::GEN_ALTERNATE_VALUE, read);
    }
    if (OpenRuntimeKey(profile::GEN_FALLBACK_KEY, key) != ERROR_SUCCESS) return 0;
    return ReadNumberText(key, profile::GEN_FALLBACK_VALUE, read);
}

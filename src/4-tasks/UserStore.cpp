#include "4-tasks/UserStore.h"

#include <wchar.h>

#include "Profile.h"
#include "1-platform/Generation.h"
#include "3-sessions/SessionUser.h"

UserKeyLocation LocateUserKey(const RefString& relativePath) {
    UserKeyLocation location = {HKEY_CURRENT_USER, relativePath};
    if (!IsVistaOrLater()) return location;
    bool differs = false;
    SessionUserDiffers(differs);
    if (!differs) return location;
    // An identifier that was not found still forms a path: opening it fails later.
    RefString identifier;
    FindSessionUserSid(identifier);
    RefString joined;
    if (!joined.Format(profile::USER_HIVE_JOIN_FORMAT, identifier.Text(), relativePath.Text())) joined.Release();
    location.root = HKEY_USERS;
    location.path = joined;
    return location;
}

LONG OpenUserKey(const RefString& relativePath, REGSAM access, RegKey& key) {
    UserKeyLocation location = LocateUserKey(relativePath);
    if (location.path.IsEmpty()) return ERROR_OUTOFMEMORY;
    return key.Open(location.root, location.path.Text(), access);
}

LONG EntryNameAt(RegKey& store, DWORD index, wchar_t (&name)[ENTRY_NAME_CAPACITY]) {
    DWORD length = ENTRY_NAME_CAPACITY;
    LONG status = store.EnumKey(index, name, length, nullptr);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return status;
    name[length < ENTRY_NAME_CAPACITY ? length : ENTRY_NAME_CAPACITY - 1] = L'\0';
    return ERROR_SUCCESS;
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

}  // namespace

int ReadGenerationNumber() {
    RegKey key;
    bool read = false;
    if (key.Open(HKEY_LOCAL_MACHINE, profile::GEN_PRIMARY_KEY, KEY_READ) == ERROR_SUCCESS) {
        int number = ReadNumberText(key, profile::GEN_PRIMARY_VALUE, read);
        if (read) return number;
        // The primary key is there but its value is not: the alternate decides.
        key.Close();
        if (key.Open(HKEY_LOCAL_MACHINE, profile::GEN_ALTERNATE_KEY, KEY_READ) != ERROR_SUCCESS) return 0;
        return ReadNumberText(key, profile::GEN_ALTERNATE_VALUE, read);
    }
    if (key.Open(HKEY_LOCAL_MACHINE, profile::GEN_FALLBACK_KEY, KEY_READ) != ERROR_SUCCESS) return 0;
    return ReadNumberText(key, profile::GEN_FALLBACK_VALUE, read);
}

// RegKey: the owner of one open registry key. Every operation returns the platform's status
// as it came (0 for success), or ERROR_INVALID_DATA for a value of the wrong type or shape.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"
#include "1-platform/SystemRoutines.h"

// Registry keys, closed with the bound RegCloseKey.
struct RegistryKeyTraits : NullIsNone<HKEY> {
    static void Close(HKEY key) { sys::RegCloseKey(key); }
};

// Holds at most one open key and closes it on destruction. A failed Open or Create leaves the
// holder exactly as it was; a successful one replaces the held key only after the new key is
// open, so the held key may be the parent of its own replacement. Never copied nor moved: a
// key has one holder.
class RegKey {
public:
    RegKey() {}

    // Closes the held key, if any; 0 when none was held.
    LONG Close();
    // Opens an existing key below parent. After success the status is that of closing the
    // previous key (0 when there was none).
    LONG Open(HKEY parent, const wchar_t* path, REGSAM access);
    // Creates the key (and every missing key above it) or opens it when it exists;
    // disposition, when given, receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
    LONG Create(HKEY parent, const wchar_t* path, wchar_t* className, DWORD options, REGSAM access,
                SECURITY_ATTRIBUTES* security, DWORD* disposition);
    // The held key, null when empty; for use as another holder's parent.
    HKEY Handle() const { return handle_.Get(); }

    // Name of the subkey at index; length is the buffer's capacity in characters on entry
    // (terminator included) and the name's length on success. ERROR_MORE_DATA for a name
    // longer than the buffer, ERROR_NO_MORE_ITEMS past the last subkey.
    LONG EnumKey(DWORD index, wchar_t* name, DWORD& length, FILETIME* lastWriteTime) const;
    // A value's bytes as stored, whatever its type: size is the buffer's capacity in bytes on
    // entry and the stored size afterwards; type, when given, receives the value's type.
    LONG QueryValue(const wchar_t* valueName, DWORD* type, void* data, DWORD& size) const;
    // A REG_DWORD value of four bytes; ERROR_INVALID_DATA for another type or size. value
    // is written only on success.
    LONG QueryDword(const wchar_t* valueName, DWORD& value) const;
    // A REG_SZ or REG_EXPAND_SZ value as stored (nothing expanded). length is the buffer's
    // capacity in characters on entry, and the characters delivered, terminator included, on
    // success (0 for a value stored with no bytes); 0 on every failure. A text without its
    // terminator, or of an odd byte count, is ERROR_INVALID_DATA. The buffer always holds a
    // terminated text afterwards: an empty one on failure. A null buffer asks for the size.
    LONG QueryText(const wchar_t* valueName, wchar_t* buffer, DWORD& length) const;

    // Writes one value: type, data and size in bytes go to the registry as given (so a text's
    // terminator is stored only when size counts it).
    LONG SetValue(const wchar_t* valueName, DWORD type, const void* data, DWORD size);
    LONG SetDword(const wchar_t* valueName, DWORD value);
    // Writes text with its terminator; ERROR_INVALID_DATA, writing nothing, for a null text.
    LONG SetText(const wchar_t* valueName, const wchar_t* text, DWORD type);

private:
    // Closes the held key and takes newHandle.
    LONG Adopt(HKEY newHandle);

    Scoped<RegistryKeyTraits> handle_;
};

// A key to write values to: created (with any missing keys above it) or opened for reading
// and writing on construction, closed on destruction. When neither is possible it holds no
// key and every write fails; each write answers only yes or no.
class RegKeyWriter : private RegKey {
public:
    RegKeyWriter(HKEY root, const wchar_t* path) {
        // A new key and an existing one serve alike; a failure leaves the holder empty.
        Create(root, path, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, nullptr);
    }

    // True when the value was written (see RegKey::SetValue).
    bool SetValue(const wchar_t* valueName, DWORD type, const void* data, DWORD size) {
        return RegKey::SetValue(valueName, type, data, size) == ERROR_SUCCESS;
    }
};

// RegKey: the owner of one open registry key. Every operation returns the platform's status
// as it came (0 for success), or ERROR_INVALID_DATA for a value of the wrong type or shape.
#pragma once

#include <windows.h>

// Holds at most one open key and closes it on destruction. A failed Open or Create leaves the
// holder exactly as it was; a successful one replaces the held key only after the new key is
// open, so the held key may be the parent of its own replacement. Never copied nor moved: a
// key has one holder.
class RegKey {
public:
    RegKey() : handle_(nullptr), viewBits_(0) {}
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    RegKey(RegKey&&) = delete;
    RegKey& operator=(RegKey&&) = delete;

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
    HKEY Handle() const { return handle_; }

    // Name of the subkey at index; length is the buffer's capacity in characters on entry
    // (terminator included) and the name's length on success. ERROR_MORE_DATA for a name
    // longer than the buffer, ERROR_NO_MORE_ITEMS past the last subkey.
    LONG EnumKey(DWORD index, wchar_t* name, DWORD& length, FILETIME* lastWriteTime);
    // A REG_DWORD value of four bytes; ERROR_INVALID_DATA for another type or size. value
    // is written only on success.
    LONG QueryDword(const wchar_t* valueName, DWORD& value);
    // A REG_SZ or REG_EXPAND_SZ value as stored (nothing expanded). length is the buffer's
    // capacity in characters on entry, and the characters delivered, terminator included, on
    // success (0 for a value stored with no bytes); 0 on every failure. A text without its
    // terminator, or of an odd byte count, is ERROR_INVALID_DATA. The buffer always holds a
    // terminated text afterwards: an empty one on failure. A null buffer asks for the size.
    LONG QueryText(const wchar_t* valueName, wchar_t* buffer, DWORD& length);
    LONG SetDword(const wchar_t* valueName, DWORD value);
    // Writes text with its terminator; ERROR_INVALID_DATA, writing nothing, for a null text.
    LONG SetText(const wchar_t* valueName, const wchar_t* text, DWORD type);

private:
    // Closes the held key and takes newHandle, opened with access.
    LONG Adopt(HKEY newHandle, REGSAM access);

    HKEY handle_;
    // The view bits (KEY_WOW64_64KEY, KEY_WOW64_32KEY) of the held key's access; 0 when empty.
    DWORD viewBits_;
};

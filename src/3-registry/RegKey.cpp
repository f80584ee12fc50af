#include "3-registry/RegKey.h"

LONG RegKey::Close() {
    // Closed here rather than by the owner: the caller is told how the close went.
    HKEY held = handle_.Release();
    return held ? sys::RegCloseKey(held) : ERROR_SUCCESS;
}

LONG RegKey::Adopt(HKEY newHandle) {
    LONG status = Close();
    handle_.Reset(newHandle);
    return status;
}

LONG RegKey::Open(HKEY parent, const wchar_t* path, REGSAM access) {
    HKEY newHandle = nullptr;
    LONG status = sys::RegOpenKeyExW(parent, path, 0, access, &newHandle);
    if (status == ERROR_SUCCESS) status = Adopt(newHandle);
    return status;
}

LONG RegKey::Create(HKEY parent, const wchar_t* path, wchar_t* className, DWORD options, REGSAM access,
                    SECURITY_ATTRIBUTES* security, DWORD* disposition) {
    HKEY newHandle = nullptr;
    DWORD created = 0;
    LONG status = sys::RegCreateKeyExW(parent, path, 0, className, options, access, security, &newHandle, &created);
    if (status == ERROR_SUCCESS) {
        if (disposition) *disposition = created;
        status = Adopt(newHandle);
    }
    return status;
}

LONG RegKey::EnumKey(DWORD index, wchar_t* name, DWORD& length, FILETIME* lastWriteTime) const {
    FILETIME discarded;
    return sys::RegEnumKeyExW(handle_.Get(), index, name, &length, nullptr, nullptr, nullptr,
                              lastWriteTime ? lastWriteTime : &discarded);
}

LONG RegKey::QueryValue(const wchar_t* valueName, DWORD* type, void* data, DWORD& size) const {
    return sys::RegQueryValueExW(handle_.Get(), valueName, nullptr, type, static_cast<BYTE*>(data), &size);
}

LONG RegKey::QueryDword(const wchar_t* valueName, DWORD& value) const {
    // Read aside: a value of the wrong type or size must not leave part of itself behind.
    DWORD read = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof(read);
    LONG status = QueryValue(valueName, &type, &read, size);
    // A number stored in more than four bytes does not fit; in fewer it is cut short.
    if (type == REG_DWORD && (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && size != sizeof(read)))) {
        return ERROR_INVALID_DATA;
    }
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_DWORD) return ERROR_INVALID_DATA;
    value = read;
    return ERROR_SUCCESS;
}

LONG RegKey::QueryText(const wchar_t* valueName, wchar_t* buffer, DWORD& length) const {
    DWORD capacity = length;
    DWORD bytes = capacity * sizeof(wchar_t);
    length = 0;
    DWORD type = REG_NONE;
    LONG status = QueryValue(valueName, &type, buffer, bytes);
    if (status == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) status = ERROR_INVALID_DATA;
    if (status == ERROR_SUCCESS && buffer && bytes != 0 &&
        (bytes % sizeof(wchar_t) != 0 || buffer[bytes / sizeof(wchar_t) - 1] != L'\0')) {
        status = ERROR_INVALID_DATA;
    }
    if (buffer && capacity > 0) {
        // Callers read the buffer even when the read failed, and the platform may have left a
        // part of the value there, unterminated: a failed read leaves an empty text.
        if (status != ERROR_SUCCESS || bytes == 0) buffer[0] = L'\0';
    }
    if (status != ERROR_SUCCESS) return status;
    length = bytes / sizeof(wchar_t);
    return ERROR_SUCCESS;
}

LONG RegKey::SetValue(const wchar_t* valueName, DWORD type, const void* data, DWORD size) {
    return sys::RegSetValueExW(handle_.Get(), valueName, 0, type, static_cast<const BYTE*>(data), size);
}

// One call for every number written: inlined, each write would carry the value's copy, its
// type and its size.
__attribute__((noinline)) LONG RegKey::SetDword(const wchar_t* valueName, DWORD value) {
    return SetValue(valueName, REG_DWORD, &value, sizeof(DWORD));
}

LONG RegKey::SetText(const wchar_t* valueName, const wchar_t* text, DWORD type) {
    if (!text) return ERROR_INVALID_DATA;
    return SetValue(valueName, type, text, (lstrlenW(text) + 1) * sizeof(wchar_t));
}

#include "3-registry/RegKey.h"

#include "1-platform/SystemRoutines.h"

namespace {

constexpr REGSAM VIEW_BITS = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

}  // namespace

LONG RegKey::Close() {
    LONG status = ERROR_SUCCESS;
    if (handle_) {
        status = sys::RegCloseKey(handle_);
        handle_ = nullptr;
    }
    viewBits_ = 0;
    return status;
}

LONG RegKey::Adopt(HKEY newHandle, REGSAM access) {
    LONG status = Close();
    handle_ = newHandle;
    viewBits_ = access & VIEW_BITS;
    return status;
}

LONG RegKey::Open(HKEY parent, const wchar_t* path, REGSAM access) {
    HKEY newHandle = nullptr;
    LONG status = sys::RegOpenKeyExW(parent, path, 0, access, &newHandle);
    if (status == ERROR_SUCCESS) status = Adopt(newHandle, access);
    return status;
}

LONG RegKey::Create(HKEY parent, const wchar_t* path, wchar_t* className, DWORD options, REGSAM access,
                    SECURITY_ATTRIBUTES* security, DWORD* disposition) {
    HKEY newHandle = nullptr;
    DWORD created = 0;
    LONG status =
        sys::RegCreateKeyExW(parent, path, 0, className, options, access, security, &newHandle, &created);
    if (status == ERROR_SUCCESS) {
        if (disposition) *disposition = created;
        status = Adopt(newHandle, access);
    }
    return status;
}

LONG RegKey::EnumKey(DWORD index, wchar_t* name, DWORD& length, FILETIME* lastWriteTime) {
    FILETIME discarded;
    return sys::RegEnumKeyExW(handle_, index, name, &length, nullptr, nullptr, nullptr,
                              lastWriteTime ? lastWriteTime : &discarded);
}

LONG RegKey::QueryDword(const wchar_t* valueName, DWORD& value) {
    // Read aside: a value of the wrong type or size must not leave part of itself behind.
    DWORD read = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof(read);
    LONG status = sys::RegQueryValueExW(handle_, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size);
    // A number stored in more than four bytes does not fit; in fewer it is cut short.
    if (type == REG_DWORD && (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && size != sizeof(read)))) {
        return ERROR_INVALID_DATA;
    }
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_DWORD) return ERROR_INVALID_DATA;
    value = read;
    return ERROR_SUCCESS;
}

LONG RegKey::QueryText(const wchar_t* valueName, wchar_t* buffer, DWORD& length) {
    DWORD capacity = length;
    DWORD bytes = capacity * sizeof(wchar_t);
    length = 0;
    DWORD type = REG_NONE;
    LONG status = sys::RegQueryValueExW(handle_, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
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

LONG RegKey::SetDword(const wchar_t* valueName, DWORD value) {
    return sys::RegSetValueExW(handle_, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof(DWORD));
}

LONG RegKey::SetText(const wchar_t* valueName, const wchar_t* text, DWORD type) {
    if (!text) return ERROR_INVALID_DATA;
    return sys::RegSetValueExW(handle_, valueName, 0, type, reinterpret_cast<const BYTE*>(text),
                               (lstrlenW(text) + 1) * sizeof(wchar_t));
}

// Writing and reading raw registry values for the tests, straight through the platform.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Profile.h"

namespace testsupport {

// A product key path: the key-path format with its two %s replaced by the vendor's key and
// the product text.
inline std::wstring ProductKeyPath(const wchar_t* format, const std::wstring& product) {
    std::wstring path = format;
    for (const std::wstring& text : {std::wstring(profile::VENDOR_MACHINE_KEY), product}) {
        size_t at = path.find(L"%s");
        if (at != std::wstring::npos) path.replace(at, 2, text);
    }
    return path;
}

// A key path of a format that takes the vendor's key alone (the runtime's keys).
inline std::wstring VendorKeyPath(const wchar_t* format) { return ProductKeyPath(format, L""); }

// A location text of the per-user store's entries, from its host's name.
inline std::wstring LocationOf(const wchar_t* host) {
    std::wstring text = profile::LOCATION_FORMAT;
    text.replace(text.find(L"%s"), 2, host);
    return text;
}

// Creates the key (and the keys above it) and writes one value of any type and size.
inline bool WriteRawValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data,
                          DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0) return false;
    LONG status = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return status == 0;
}

// Writes text as REG_SZ, its terminator included.
inline bool WriteText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    return WriteRawValue(root, path, name, REG_SZ, text.c_str(),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

struct StoredValue {
    bool present = false;
    DWORD type = REG_NONE;
    std::string bytes;

    // The bytes as UTF-16 units, all of them (a terminator included, if stored).
    std::wstring Units() const {
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    }
};

inline StoredValue ReadStoredValue(HKEY root, const std::wstring& path, const wchar_t* name) {
    StoredValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != 0) return value;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size) == 0) {
        value.bytes.resize(size);
        if (RegQueryValueExW(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(&value.bytes[0]), &size) == 0) {
            value.present = true;
            value.bytes.resize(size);
        }
    }
    RegCloseKey(key);
    return value;
}

inline bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != 0) return false;
    RegCloseKey(key);
    return true;
}

// The names of the subkeys of a key, in the registry's enumeration order.
inline std::vector<std::wstring> Subkeys(HKEY root, const std::wstring& path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != 0) return names;
    // Room beyond the registry's 255 characters: Wine takes longer names.
    wchar_t name[512];
    for (DWORD i = 0;; ++i) {
        DWORD length = 512;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

}  // namespace testsupport

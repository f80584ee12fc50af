// The product's keys in the machine-wide hive, and reading their values as text.
#pragma once

#include <windows.h>

#include "3-registry/RegKey.h"

// Capacity of a product key path formatted from a key-path format, terminator included.
constexpr int PRODUCT_KEY_PATH_CAPACITY = 512;

// Opens, for queries, the key below HKEY_LOCAL_MACHINE that keyPathFormat names once
// formatted with the vendor's key and productText, with no registry-view flag. A path that would not fit its
// buffer is never cut, and opens nothing.
LONG OpenProductKey(const wchar_t* keyPathFormat, const wchar_t* productText, RegKey& key);

// Reads value valueName of the held key as text into buffer, whatever its type: its bytes
// up to the first null character, a text that always ends inside buffer. False, and buffer
// cleared, when the value is missing or its text does not fit with its terminator.
bool ReadValueAsText(const RegKey& key, const wchar_t* valueName, wchar_t* buffer, DWORD capacity);

template <DWORD N>
[[nodiscard]] bool ReadValueAsText(const RegKey& key, const wchar_t* valueName, wchar_t (&buffer)[N]) {
    return ReadValueAsText(key, valueName, buffer, N);
}

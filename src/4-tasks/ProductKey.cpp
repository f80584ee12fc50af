#include "4-tasks/ProductKey.h"

#include "2-text/BoundedFormat.h"
#include "Profile.h"

LONG OpenProductKey(const wchar_t* keyPathFormat, const wchar_t* productText, RegKey& key) {
    wchar_t keyPath[PRODUCT_KEY_PATH_CAPACITY];
    if (!FormatInto(keyPath, keyPathFormat, productText)) return ERROR_BUFFER_OVERFLOW;
    return key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_QUERY_VALUE);
}

bool ReadValueAsText(const RegKey& key, const wchar_t* valueName, wchar_t* buffer, DWORD capacity) {
    ZeroMemory(buffer, capacity * sizeof(wchar_t));
    DWORD size = capacity * sizeof(wchar_t);
    LONG status = key.QueryValue(valueName, nullptr, buffer, size);
    // The value's type is not asked for: its bytes are taken as text. A stray last byte of
    // an odd count is half a character, not a character.
    if (status == ERROR_SUCCESS && size % 2 != 0) reinterpret_cast<BYTE*>(buffer)[size - 1] = 0;
    // A text that fills the whole buffer without a terminator did not fit.
    bool endsInside = false;
    for (DWORD i = 0; i < capacity && !endsInside; ++i) endsInside = buffer[i] == L'\0';
    if (status != ERROR_SUCCESS || !endsInside) {
        ZeroMemory(buffer, capacity * sizeof(wchar_t));
        return false;
    }
    return true;
}

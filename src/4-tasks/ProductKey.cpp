#include "4-tasks/ProductKey.h"

#include "2-text/BoundedFormat.h"
#include "Profile.h"

namespace {

constexpr bool TakesVendorAndProduct(const wchar_t* format) {
    return FormatTakes<const wchar_t*, const wchar_t*>(format);
}
static_assert(TakesVendorAndProduct(profile::COMMAND_LIST_TASK.source.keyFormat) &&
                  TakesVendorAndProduct(profile::PROGRAM_TASK.source.keyFormat) &&
                  TakesVendorAndProduct(profile::COMPANION_TASK.source.keyFormat) &&
                  TakesVendorAndProduct(profile::USER_VALUES_KEY_FORMAT) &&
                  TakesVendorAndProduct(profile::PRODUCT_ENTRY_TASK.registrationKeyFormat) &&
                  TakesVendorAndProduct(profile::PRODUCT_ENTRY_TASK.settingsKeyFormat),
              "a product key is formatted from the vendor's key and the product text");

}  // namespace

LONG OpenProductKey(const wchar_t* keyPathFormat, const wchar_t* productText, RegKey& key) {
    wchar_t keyPath[PRODUCT_KEY_PATH_CAPACITY];
    if (!FormatInto(keyPath, keyPathFormat, profile::VENDOR_MACHINE_KEY, productText)) return ERROR_BUFFER_OVERFLOW;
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

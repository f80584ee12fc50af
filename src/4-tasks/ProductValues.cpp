#include "4-tasks/ProductValues.h"

#include <windows.h>

#include "3-registry/RegKey.h"
#include "4-tasks/RegisteredCommands.h"
#include "Profile.h"

namespace {

bool CopyProductValue(const wchar_t* sourceFormat, const wchar_t* sourceName, const wchar_t* productText,
                      const wchar_t* destinationPath, const wchar_t* destinationName) {
    wchar_t text[MAX_PATH];
    if (!ReadProductValue(sourceFormat, sourceName, productText, text)) return false;
    // An empty text would overwrite what an earlier run stored: nothing is created or written.
    int length = lstrlenW(text);
    if (length == 0) return false;
    RegKeyWriter destination(HKEY_CURRENT_USER, destinationPath);
    return destination.SetValue(destinationName, REG_SZ, text, static_cast<DWORD>((length + 1) * sizeof(wchar_t)));
}

}  // namespace

bool CopyNamedProductValue(const wchar_t* productText, const wchar_t* valueName) {
    return CopyProductValue(profile::NAMED_VALUE_KEY_FORMAT, profile::NAMED_VALUE_SOURCE_NAME, productText,
                            profile::NAMED_VALUE_DESTINATION_PATH, valueName);
}

bool CopyFixedProductValue(const wchar_t* productText) {
    return CopyProductValue(profile::FIXED_VALUE_KEY_FORMAT, profile::FIXED_VALUE_SOURCE_NAME, productText,
                            profile::FIXED_VALUE_DESTINATION_PATH, profile::FIXED_VALUE_DESTINATION_NAME);
}

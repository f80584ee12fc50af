#include "3-registry/RegKeyWriter.h"

#include "1-platform/SystemRoutines.h"

RegKeyWriter::RegKeyWriter(HKEY root, const wchar_t* path) : handle_(nullptr) {
    HKEY created = nullptr;
    DWORD disposition = 0;
    // A new key and an existing one serve alike.
    if (sys::RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &created,
                             &disposition) == ERROR_SUCCESS) {
        handle_ = created;
    }
}

RegKeyWriter::~RegKeyWriter() {
    if (handle_) sys::RegCloseKey(handle_);
}

bool RegKeyWriter::SetValue(const wchar_t* valueName, DWORD type, const void* data, DWORD size) {
    if (!handle_) return false;
    return sys::RegSetValueExW(handle_, valueName, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

// A key to write values to: created (with any missing keys above it) or opened on
// construction, closed on destruction.
#pragma once

#include <windows.h>

class RegKeyWriter {
public:
    // Creates or opens path below root for reading and writing. When neither is possible the
    // writer holds no key and every write fails.
    RegKeyWriter(HKEY root, const wchar_t* path);
    ~RegKeyWriter();
    RegKeyWriter(const RegKeyWriter&) = delete;
    RegKeyWriter& operator=(const RegKeyWriter&) = delete;

    // Writes one value: type, data and size in bytes go to the registry as given (so a text's
    // terminator is stored only when size counts it). True when the value was written.
    bool SetValue(const wchar_t* valueName, DWORD type, const void* data, DWORD size);

private:
    HKEY handle_;
};

// The image's own bytes in its file: where bytes of the mapped image lie in the file it was
// mapped from, so that they can be read from there in pieces instead of through the mapped
// image (whose every page would join the process's working set).
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"

// The file offset of the size bytes at data, which lie in module's image, found through the
// image's section table; false when they do not lie whole in one section's file data.
bool FindFileOffset(HMODULE module, const BYTE* data, DWORD size, DWORD& offset);

// True when file (open for reading) is the very file that module's image was mapped from.
bool IsImageFile(HMODULE module, HANDLE file);

// Opens module's own file for reading, shared for reading only, positioned at the size bytes
// at data. Empty when it cannot be opened there or is not the file the image came from
// (renamed away, another put in its place).
FileHandle OpenImageBytes(HMODULE module, const BYTE* data, DWORD size);

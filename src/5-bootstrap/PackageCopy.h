// Copying the package into its file through one fixed buffer, with its digest on the same pass.
#pragma once

#include <windows.h>

#include "5-bootstrap/PackageFile.h"

// Bytes of the one buffer that the package is copied through. Measured under Wine, 256 KiB
// to 1 MiB copied equally fast (64 KiB a little slower, 2 MiB and more slower): the smallest
// of those keeps the memory the copy needs least.
constexpr DWORD PACKAGE_COPY_BUFFER_BYTES = 256 * 1024;

// Writes the package's bytes to target at its file position: read from source where source
// (positioned at them) reads, taken from the mapped resource where it is invalid or a read
// fails or comes up short (the same bytes either way). digest receives the Adler-32 of the
// bytes written. False when a write failed or came up short.
bool CopyPackage(HANDLE target, const PackageBytes& package, HANDLE source, DWORD& digest);

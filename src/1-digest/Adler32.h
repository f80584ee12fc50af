// The package's digest: Adler-32 as zlib defines it, computed over the bytes as they are
// written. It catches a package damaged after wrapping (a broken download, a bad disk); it is
// no defence against someone who changes the package on purpose and the digest with it.
#pragma once

#include <windows.h>

// The digest of no bytes, where every computation starts.
constexpr DWORD ADLER32_START = 1;

// Continues the digest adler over count more bytes; the same answer however the bytes are
// split between calls. Takes the fastest path that the processor and the system offer.
DWORD UpdateAdler32(DWORD adler, const BYTE* bytes, DWORD count);

// The paths behind UpdateAdler32, for the tests that hold them to the same answers. The
// plain one runs everywhere; the vector one (SSSE3) only where HasVectorAdler32 says, the
// wide one (AVX2) only where HasWideAdler32 says.
DWORD UpdateAdler32Plain(DWORD adler, const BYTE* bytes, DWORD count);
DWORD UpdateAdler32Vector(DWORD adler, const BYTE* bytes, DWORD count);
DWORD UpdateAdler32Wide(DWORD adler, const BYTE* bytes, DWORD count);
bool HasVectorAdler32();
bool HasWideAdler32();

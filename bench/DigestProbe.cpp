// Times the bootstrapper's package digest over 256 MiB in a fresh process, fed one buffer at
// a time as the extraction feeds it, and ends with the microseconds it took.
#include <windows.h>

#include "1-digest/Adler32.h"

namespace {

const DWORD BUFFER_BYTES = 1 << 20;
const DWORD BUFFERS = 256;

// The digest's one call: the running Adler-32 value continued over count bytes.
DWORD Continue(DWORD running, const BYTE* bytes, DWORD count) { return UpdateAdler32(running, bytes, count); }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    BYTE* buffer = static_cast<BYTE*>(VirtualAlloc(nullptr, BUFFER_BYTES, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!buffer) return -1;
    // Bytes of no pattern, as a package's are.
    DWORD state = 0x2545F491u;
    for (DWORD i = 0; i < BUFFER_BYTES; ++i) {
        state = state * 1103515245u + 12345u;
        buffer[i] = static_cast<BYTE>(state >> 16);
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    DWORD digest = 1;
    for (DWORD i = 0; i < BUFFERS; ++i) digest = Continue(digest, buffer, BUFFER_BYTES);
    QueryPerformanceCounter(&end);
    // Kept, so that the work cannot be left out.
    volatile DWORD kept = digest;
    (void)kept;
    DWORD micros = static_cast<DWORD>((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
    return static_cast<int>(micros & 0x7FFFFFFF);
}

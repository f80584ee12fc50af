#include "5-bootstrap/PackageCopy.h"

#include "1-digest/Adler32.h"

namespace {

// The copy buffer: pages of its own, the same for every package size, so that neither the
// memory the copy needs nor its working set grows with the package.
void* AllocateCopyBuffer() {
    return VirtualAlloc(nullptr, PACKAGE_COPY_BUFFER_BYTES, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

}  // namespace

bool CopyPackage(HANDLE target, const PackageBytes& package, HANDLE source, DWORD& digest) {
    VirtualMemory buffer(AllocateCopyBuffer());
    // Without a buffer, or once a read fails, the rest comes from the mapped resource.
    bool reading = source != INVALID_HANDLE_VALUE && source != nullptr && buffer.IsValid();
    DWORD adler = ADLER32_START;
    for (DWORD done = 0; done < package.size;) {
        DWORD count = package.size - done;
        if (count > PACKAGE_COPY_BUFFER_BYTES) count = PACKAGE_COPY_BUFFER_BYTES;
        const BYTE* bytes = package.data + done;
        if (reading) {
            DWORD read = 0;
            reading = ReadFile(source, buffer.Get(), count, &read, nullptr) && read == count;
            if (reading) bytes = static_cast<const BYTE*>(buffer.Get());
        }
        // The digest is of the very bytes that go to the file.
        adler = UpdateAdler32(adler, bytes, count);
        DWORD written = 0;
        if (!WriteFile(target, bytes, count, &written, nullptr) || written != count) return false;
        done += count;
    }
    digest = adler;
    return true;
}
